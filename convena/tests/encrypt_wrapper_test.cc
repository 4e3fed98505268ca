/*
 * Exercises Encrypt_Impl as callers use it: choose a method by number with SetMethod, set a key,
 * IV or padding where the method takes them, then call Encrypt or Decrypt. Results are checked
 * against published vectors, against OracleCipher, which runs OpenSSL directly, or by a round
 * trip. The hex helpers turn the vectors' text into bytes and back. Settings and stream positions
 * live in the wrapper object, so each test builds its own, and the order of calls inside a test
 * matters. Failure cases also check what must stay as it was: the output string, the current
 * method, the list of registered methods.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/encrypt_impl.h"
#include "crypto/encrypt_methods.h"
#include "http_test_support.h"

namespace {

using obase::Encrypt_Impl;

// Takes two digits at a time, so "0102" gives the bytes 1 and 2; a trailing odd digit is dropped.
// Empty text gives an empty string, which the ECB vectors use for their missing IV. std::stoi
// throws if a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Gives lower-case digits, so expected values compared with it must be lower case too.
std::string ToHex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The bytes are read as unsigned char because they index kHex: 0x9a gives 9 and 10, hence "9a",
  // while a signed char would turn it into a negative index.
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// A cipher run through a library context of the test's own, as an independent oracle.
std::string OracleCipher(const char* name, const std::string& key, const std::string& iv,
                         const std::string& input, bool padding) {
  // Built once, on the first call, and kept until the process ends. Loading a provider explicitly
  // turns off OpenSSL's automatic fallback to the default one, so both are loaded by name:
  // "default" has AES and SM4, "legacy" has RC2, CAST5, DES and RC4.
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(created, "default");
    OSSL_PROVIDER_load(created, "legacy");
    return created;
  }();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(context, name, nullptr);
  EXPECT_NE(cipher, nullptr) << name;
  // EXPECT_NE does not stop the function, so a cipher that cannot be fetched ends here; the empty
  // result then fails the caller's comparison.
  if (!cipher) return "";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // No key length is passed, so OpenSSL reads the cipher's default length from `key`, which must
  // hold at least that many bytes. ECB and RC4 pass an empty `iv`, which becomes null.
  EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
  // Padding can add up to one block, 16 bytes at most for the ciphers used here, so 64 spare bytes
  // are enough.
  std::string out(input.size() + 64, '\0');
  int written = 0, tail = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &written,
                    reinterpret_cast<const unsigned char*>(input.data()),
                    static_cast<int>(input.size()));
  // The last block goes right behind what the update wrote. For 43 bytes of AES input with
  // padding, the update writes 32 and this call 16, so the result is cut to 48.
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[written]), &tail);
  out.resize(static_cast<size_t>(written + tail));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return out;
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores.
struct DigestCase {
  const char* name;
  int method;
  std::string input;
  std::string hex;
};

class EncryptDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(EncryptDigestTest, MatchesPublishedVector) {
  const DigestCase& c = GetParam();
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(c.method));
  // Text already in the output must be replaced by the digest, not kept in front of it.
  std::string digest = "left over";
  ASSERT_TRUE(encrypt.Encrypt(c.input, digest));
  EXPECT_EQ(ToHex(digest), c.hex);
  // The byte form and the in-place form give the same digest.
  std::string bytes;
  ASSERT_TRUE(encrypt.Encrypt(c.input.data(), c.input.size(), bytes));
  EXPECT_EQ(bytes, digest);
  std::string in_place = c.input;
  ASSERT_TRUE(encrypt.Encrypt(in_place));
  EXPECT_EQ(in_place, digest);
}

// RFC 1320 (MD4), RFC 1321 (MD5), FIPS 180 (SHA-1).
INSTANTIATE_TEST_SUITE_P(
    Vectors, EncryptDigestTest,
    ::testing::Values(
        DigestCase{"Md4OfNothing", 101, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        DigestCase{"Md4OfAbc", 101, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        DigestCase{"Md4OfMessageDigest", 101, "message digest", "d9130a8164549fe818874806e1c7014b"},
        DigestCase{"Md5OfNothing", 102, "", "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{"Md5OfAbc", 102, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{"Md5OfMessageDigest", 102, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        DigestCase{"Sha1OfAbc", 104, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{"Sha1OfTwoBlocks", 104,
                   "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "84983e441c3bd26ebaae4aa1f95129e5e54670f1"}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// MD4 comes from OpenSSL's legacy provider. Loading that into the default library context would
// change what every other user of OpenSSL in the process can fetch, so the wrapper must keep it
// elsewhere. The digest is computed first, so that whatever the wrapper loads is already loaded
// when the default context (the null argument) is inspected.
TEST(EncryptWrapperTest, LegacyProviderStaysOutOfTheDefaultContext) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(101));
  std::string digest;
  ASSERT_TRUE(encrypt.Encrypt(std::string("abc"), digest));
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  EXPECT_EQ(md4, nullptr);
  // Freeing null does nothing, so this is right in the expected case and avoids a leak if the
  // fetch did succeed.
  EVP_MD_free(md4);
}

// `encrypts` is read only for an accepted id. Methods 103, 105 and 106 can be selected, yet their
// Encrypt returns false and leaves the output alone.
struct SetMethodCase {
  int id;
  bool accepted;
  bool encrypts;
};

class EncryptSetMethodTest : public ::testing::TestWithParam<SetMethodCase> {};

TEST_P(EncryptSetMethodTest, AcceptsExactlyTheSupportedMethods) {
  const SetMethodCase& c = GetParam();
  Encrypt_Impl encrypt;
  // Starting from a known method makes a refusal visible: after the refused id 7 the type must
  // still be 102.
  ASSERT_TRUE(encrypt.SetMethod(102));
  EXPECT_EQ(encrypt.SetMethod(c.id), c.accepted);
  // A refused id leaves the current method as it was.
  EXPECT_EQ(encrypt.GetMethodType(), c.accepted ? c.id : 102);
  if (c.accepted) {
    std::string out = "untouched";
    EXPECT_EQ(encrypt.Encrypt(std::string("abc"), out), c.encrypts);
    if (!c.encrypts) {
      EXPECT_EQ(out, "untouched");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncryptSetMethodTest,
    ::testing::Values(SetMethodCase{0, true, true}, SetMethodCase{7, false, false},
                      SetMethodCase{100, false, false}, SetMethodCase{103, true, false},
                      SetMethodCase{105, true, false}, SetMethodCase{106, true, false},
                      SetMethodCase{300, false, false}, SetMethodCase{-1, false, false},
                      SetMethodCase{22, false, false}),
    [](const ::testing::TestParamInfo<SetMethodCase>& info) {
      // Test names cannot contain a minus sign, so -1 becomes "MethodMinus1".
      const int id = info.param.id;
      return "Method" + (id < 0 ? "Minus" + std::to_string(-id) : std::to_string(id));
    });

// GetMethodType gives 0 here, which is also the id of the pass-through method. The type alone
// therefore does not tell whether a method was chosen; the calls do, since Encrypt fails here but
// copies its input after SetMethod(0).
TEST(EncryptWrapperTest, WithoutMethodEverythingFails) {
  Encrypt_Impl encrypt;
  std::string out = "x", key1, key2;
  EXPECT_EQ(encrypt.GetMethodType(), 0);
  EXPECT_FALSE(encrypt.SetEncryptKey("k"));
  EXPECT_FALSE(encrypt.SetEncryptIV("iv"));
  EXPECT_FALSE(encrypt.SetEncryptPadding(true, 0));
  EXPECT_FALSE(encrypt.Encrypt(std::string("abc"), out));
  EXPECT_FALSE(encrypt.Decrypt(std::string("abc"), out));
  EXPECT_FALSE(encrypt.CreateKey(key1, key2));
  EXPECT_FALSE(encrypt.ReservedOperation(nullptr));
  EXPECT_EQ(out, "x");
}

TEST(EncryptWrapperTest, RegistersMethodsInIdOrderAndReusesThem) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(1));
  ASSERT_TRUE(encrypt.SetEncryptKey("0123456789abcdef"));
  std::string first;
  // A stream cipher XORs its input with the key stream, so zero bytes come out as the key stream
  // itself: `first` holds its bytes 0 to 7.
  encrypt.Encrypt(std::string(8, '\0'), first);
  ASSERT_TRUE(encrypt.SetMethod(102));
  ASSERT_TRUE(encrypt.SetMethod(0));
  // The 99 shows that GetMethods appends to the vector without clearing it. The ids follow in
  // rising order, 0, 1, 102, although they were selected as 1, 102, 0.
  std::vector<int> ids = {99};
  encrypt.GetMethods(ids);
  EXPECT_EQ(ids, (std::vector<int>{99, 0, 1, 102}));
  EXPECT_EQ(encrypt.GetMethodType(), 0);

  // Selecting the stream method again gives the registered one: its key stream runs on.
  ASSERT_TRUE(encrypt.SetMethod(1));
  std::string second;
  encrypt.Encrypt(std::string(8, '\0'), second);
  EXPECT_NE(first, second);

  EXPECT_TRUE(encrypt.UnregisterMethod(1));
  // 55 was never registered: removing an absent id counts as success.
  EXPECT_TRUE(encrypt.UnregisterMethod(55));
  ids.clear();
  encrypt.GetMethods(ids);
  EXPECT_EQ(ids, (std::vector<int>{0, 102}));
  EXPECT_EQ(encrypt.GetMethodType(), 1);  // unregistering keeps the current method
  EXPECT_FALSE(encrypt.RegisterMethod(nullptr));
}

TEST(EncryptWrapperTest, DigestsDoNotDecryptOrMakeKeys) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(102));
  std::string out = "untouched", key1 = "a", key2 = "b";
  EXPECT_FALSE(encrypt.Decrypt(std::string("abc"), out));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(encrypt.CreateKey(key1, key2));
  EXPECT_EQ(key1, "a");
  // A digest has no use for a key but still accepts one, so true from SetEncryptKey does not mean
  // that the method is keyed.
  EXPECT_TRUE(encrypt.SetEncryptKey("anything"));
}

TEST(EncryptWrapperTest, PassThroughCopiesAndMakesTheFixedKey) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(0));
  std::string out;
  // The explicit length keeps the zero byte and what follows it; built from the bare literal the
  // string would end after "a". The copy must go by size, not by terminator.
  ASSERT_TRUE(encrypt.Encrypt(std::string("a\0b", 3), out));
  EXPECT_EQ(out, std::string("a\0b", 3));
  ASSERT_TRUE(encrypt.Decrypt(std::string("xyz"), out));
  EXPECT_EQ(out, "xyz");
  std::string text = "same";
  ASSERT_TRUE(encrypt.Encrypt(text));
  EXPECT_EQ(text, "same");
  std::string key1, key2;
  ASSERT_TRUE(encrypt.CreateKey(key1, key2));
  EXPECT_EQ(key1, "vbq");
  EXPECT_EQ(key2, "vbq");
}

// NIST SP 800-38A, F.1.1, F.2.1 and F.2.5 (first block, padding off).
struct BlockVector {
  const char* name;
  int method;
  std::string key_hex;
  std::string iv_hex;
  std::string plain_hex;
  std::string cipher_hex;
};

class EncryptBlockVectorTest : public ::testing::TestWithParam<BlockVector> {};

TEST_P(EncryptBlockVectorTest, MatchesAndRoundTrips) {
  const BlockVector& v = GetParam();
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(v.method));
  // These keys have exactly the cipher's key length, 16 or 32 bytes, and so must reach it
  // unchanged for the published result to come out.
  ASSERT_TRUE(encrypt.SetEncryptKey(FromHex(v.key_hex)));
  // For the ECB vectors this sets an empty IV, which the setter must accept.
  ASSERT_TRUE(encrypt.SetEncryptIV(FromHex(v.iv_hex)));
  // The 0 turns padding off. With padding, the 16-byte plain text would grow to 32 bytes and no
  // longer match the one-block vector.
  ASSERT_TRUE(encrypt.SetEncryptPadding(true, 0));
  std::string cipher;
  ASSERT_TRUE(encrypt.Encrypt(FromHex(v.plain_hex), cipher));
  EXPECT_EQ(ToHex(cipher), v.cipher_hex);
  std::string plain;
  // No decrypt key is set: for block methods Decrypt works with the key, IV and padding given
  // through the SetEncrypt calls. The stream method is tested with SetDecryptKey instead.
  ASSERT_TRUE(encrypt.Decrypt(cipher, plain));
  EXPECT_EQ(ToHex(plain), v.plain_hex);
}

INSTANTIATE_TEST_SUITE_P(
    Nist, EncryptBlockVectorTest,
    ::testing::Values(
        BlockVector{"Aes128Ecb", 14, "2b7e151628aed2a6abf7158809cf4f3c", "",
                    "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
        BlockVector{"Aes128Cbc", 19, "2b7e151628aed2a6abf7158809cf4f3c",
                    "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
                    "7649abac8119b246cee98e9b12e9197d"},
        BlockVector{"Aes256Cbc", 20,
                    "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                    "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
                    "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
        BlockVector{"Aes256Ecb", 16,
                    "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "",
                    "6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"}),
    [](const ::testing::TestParamInfo<BlockVector>& info) { return std::string(info.param.name); });

TEST(EncryptWrapperTest, CbcPadsToWholeBlocks) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(19));
  ASSERT_TRUE(encrypt.SetEncryptKey("0123456789abcdef"));
  ASSERT_TRUE(encrypt.SetEncryptIV("fedcba9876543210"));
  std::string text(300, 'q');
  // Replaces the filler with values that wrap at 256, so the text contains zero bytes and bytes
  // above 127.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  std::string cipher, plain;
  ASSERT_TRUE(encrypt.Encrypt(text, cipher));
  // 300 bytes are 18 whole blocks and 12 bytes over; 4 bytes of padding make 304.
  EXPECT_EQ(cipher.size(), 304u);
  EXPECT_EQ(cipher,
            OracleCipher("AES-128-CBC", "0123456789abcdef", "fedcba9876543210", text, true));
  ASSERT_TRUE(encrypt.Decrypt(cipher, plain));
  EXPECT_EQ(plain, text);

  std::string empty_cipher;
  ASSERT_TRUE(encrypt.Encrypt(std::string(), empty_cipher));
  // Padding is added even when the input already ends on a block boundary, so empty text becomes
  // one full block.
  EXPECT_EQ(empty_cipher.size(), 16u);

  // From here on padding is off, with key and IV kept: 32 bytes stay 32, and 30 bytes, not a
  // multiple of 16, must be refused.
  ASSERT_TRUE(encrypt.SetEncryptPadding(true, 0));
  ASSERT_TRUE(encrypt.Encrypt(std::string(32, 'a'), cipher));
  EXPECT_EQ(cipher.size(), 32u);
  EXPECT_FALSE(encrypt.Encrypt(std::string(30, 'a'), cipher));
}

// The string must be able to change size in place: 52 bytes are padded to 64 by Encrypt, and
// Decrypt cuts them back to 52.
TEST(EncryptWrapperTest, InPlaceBlockRoundTrip) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(14));
  ASSERT_TRUE(encrypt.SetEncryptKey("a key of sixteen"));
  std::string text = "a text that is longer than a single block of sixteen";
  const std::string original = text;
  ASSERT_TRUE(encrypt.Encrypt(text));
  EXPECT_NE(text, original);
  ASSERT_TRUE(encrypt.Decrypt(text));
  EXPECT_EQ(text, original);
}

TEST(EncryptWrapperTest, BlockMethodRefusesMissingKeyAndShortIv) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(19));
  std::string out;
  EXPECT_FALSE(encrypt.Encrypt(std::string("abc"), out));  // no key yet
  ASSERT_TRUE(encrypt.SetEncryptKey("0123456789abcdef"));
  // The setter takes an IV of any length tried here; one too short for the cipher is refused only
  // when Encrypt or Decrypt runs.
  ASSERT_TRUE(encrypt.SetEncryptIV("short"));
  EXPECT_FALSE(encrypt.Encrypt(std::string("abc"), out));
  // The input is one whole block, so its length is no reason for the refusal.
  EXPECT_FALSE(encrypt.Decrypt(std::string(16, 'x'), out));
  // A good IV is enough to recover: the key set earlier is still in place.
  ASSERT_TRUE(encrypt.SetEncryptIV("0123456789abcdef"));
  EXPECT_TRUE(encrypt.Encrypt(std::string("abc"), out));
}

struct NormalizeCase {
  std::string key;
  size_t length;
  std::string expected;
};

// The table shows how a key is fitted to `length`. One that is long enough is cut to its first
// bytes. A shorter one of under 16 bytes is replaced by the hex text of its MD5, and one of 16 or
// more by its own hex text: the 20 letters give 40 digits, cut to 32. If the MD5 text is still too
// short, as its 32 characters are for 64, it is hex-encoded once more. Changing any of this makes
// data encrypted under such keys unreadable.
TEST(EncryptWrapperTest, NormalizesKeys) {
  const std::string twenty = "abcdefghijklmnopqrst";
  const NormalizeCase cases[] = {
      {"abcde", 16, ovroom_test::OpensslMd5Hex("abcde").substr(0, 16)},
      {"", 16, ovroom_test::OpensslMd5Hex("").substr(0, 16)},
      {"abcde", 24, ovroom_test::OpensslMd5Hex("abcde").substr(0, 24)},
      {"abcde", 8, ovroom_test::OpensslMd5Hex("abcde").substr(0, 8)},
      {"exactly16bytes!!", 16, "exactly16bytes!!"},
      {"sixteen bytes and more", 16, "sixteen bytes an"},
      {twenty, 32, ToHex(twenty).substr(0, 32)},
      {"fifteen bytes!!", 64, ToHex(ovroom_test::OpensslMd5Hex("fifteen bytes!!")).substr(0, 64)},
  };
  for (const NormalizeCase& c : cases)
    EXPECT_EQ(obase::internal::NormalizeKey(c.key, c.length), c.expected)
        << c.key << "/" << c.length;
}

// `key_length` is the length the method is expected to ask NormalizeKey for, such as 24 for
// AES-192, whose 18-byte key here is therefore stretched.
struct LegacyCase {
  int method;
  const char* name;
  std::string key;
  size_t key_length;
};

TEST(EncryptWrapperTest, BlockCiphersUseTheNormalizedKey) {
  const LegacyCase cases[] = {
      {10, "RC2-ECB", "rc2 key", 16},   {13, "CAST5-ECB", "cast key", 16},
      {14, "AES-128-ECB", "abcde", 16}, {15, "AES-192-ECB", "a longer key text!", 24},
      {17, "DES-ECB", "12345678", 8},   {21, "SM4-ECB", "sm4 key", 16},
  };
  // 43 bytes fill no whole number of blocks, of 8 or of 16 bytes, so each cipher has to pad, to 48
  // in both cases.
  const std::string text = "a plain text of some forty-three characters";
  for (const LegacyCase& c : cases) {
    Encrypt_Impl encrypt;
    ASSERT_TRUE(encrypt.SetMethod(c.method)) << c.name;
    ASSERT_TRUE(encrypt.SetEncryptKey(c.key));
    std::string cipher, plain;
    ASSERT_TRUE(encrypt.Encrypt(text, cipher)) << c.name;
    // The oracle gets the normalized key while the wrapper got the raw one, so they agree only if
    // the wrapper normalizes to the same length. ECB needs no IV, hence the empty string.
    EXPECT_EQ(cipher, OracleCipher(c.name, obase::internal::NormalizeKey(c.key, c.key_length), "",
                                   text, true))
        << c.name;
    ASSERT_TRUE(encrypt.Decrypt(cipher, plain)) << c.name;
    EXPECT_EQ(plain, text) << c.name;
  }
}

TEST(EncryptWrapperTest, Rc4MatchesRfc6229AndRunsOn) {
  const std::string key = FromHex("0102030405060708090a0b0c0d0e0f10");
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(1));
  ASSERT_TRUE(encrypt.SetEncryptKey(key));
  std::string first, second;
  ASSERT_TRUE(encrypt.Encrypt(std::string(16, '\0'), first));
  EXPECT_EQ(ToHex(first), "9ac7cc9a609d1ef7b2932899cde41b97");
  ASSERT_TRUE(encrypt.Encrypt(std::string(16, '\0'), second));
  EXPECT_NE(first, second);
  // Two calls of 16 bytes must equal one oracle run over 32, so the second call continues at key
  // stream byte 16 and does not start over.
  EXPECT_EQ(first + second, OracleCipher("RC4", key, "", std::string(32, '\0'), true));

  // Setting the key again restarts the key stream.
  ASSERT_TRUE(encrypt.SetEncryptKey(key));
  std::string again;
  ASSERT_TRUE(encrypt.Encrypt(std::string(16, '\0'), again));
  EXPECT_EQ(again, first);

  // Decryption has its own context.
  ASSERT_TRUE(encrypt.SetDecryptKey(key));
  // Both pieces are decrypted in one call, though they were encrypted in two: only the position in
  // the stream counts, not how the data was divided.
  std::string in_place = first + second;
  ASSERT_TRUE(encrypt.Decrypt(in_place));
  EXPECT_EQ(in_place, std::string(32, '\0'));
}

// Unlike a block method, the stream method reports success without a key. The output is only
// brought to the input's 5 bytes: "ab" stays, three zero bytes follow, and nothing of "hello" is
// copied. True from Encrypt is thus no proof that anything was encrypted.
TEST(EncryptWrapperTest, StreamWithoutKeyOnlyResizes) {
  Encrypt_Impl encrypt;
  ASSERT_TRUE(encrypt.SetMethod(1));
  std::string out = "ab";
  ASSERT_TRUE(encrypt.Encrypt(std::string("hello"), out));
  EXPECT_EQ(out, std::string("ab\0\0\0", 5));
}

// Both outputs receive the same key, 32 lower-case hex digits, whatever the method. Method 14
// normalizes keys to 16 bytes, so by the truncation rule it uses only the first 16 of those
// digits.
TEST(EncryptWrapperTest, CreateKeyGivesHexText) {
  for (int method : {1, 14, 19}) {
    Encrypt_Impl encrypt;
    ASSERT_TRUE(encrypt.SetMethod(method));
    std::string key1, key2;
    ASSERT_TRUE(encrypt.CreateKey(key1, key2));
    EXPECT_EQ(key1, key2);
    ASSERT_EQ(key1.size(), 32u);
    EXPECT_EQ(key1.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string other1, other2;
    ASSERT_TRUE(encrypt.CreateKey(other1, other2));
    // A second call must give a new key, unlike the pass-through method with its constant one.
    EXPECT_NE(other1, key1);
  }
}

}  // namespace
