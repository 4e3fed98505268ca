/*
 * Checks how device records are sealed: the 16-byte MD5 of the plain text, then the text's whole
 * 16-byte blocks under AES-128-CBC, then a tail of fewer than 16 bytes that is only scrambled.
 * Several expectations are built with Md5Context, so they mean something only while its own tests
 * pass. Opening an id needs the same record key from the device settings and a matching digest, or
 * it gives no value.
 */
#include <gtest/gtest.h>

#include "device/cov_des_crypt.h"
#include "device/md5_context.h"
#include "device_test_support.h"
#include "testing/program_lookup.h"

namespace ovdev {
namespace {

// Two digits for each byte, high half first. The loop variable is unsigned so that 0xE9 gives the
// indexes 14 and 9; as a signed char it would shift to a negative index.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

using DeviceCipher = ovdev_test::DeviceTest;

TEST(DeviceMd5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Context::TextOf(c.text), c.digest) << c.text;
}

TEST(DeviceMd5, FinishIsIdempotentAndIgnoresLaterUpdates) {
  Md5Context md5;
  md5.Update("ab", 2);
  md5.Update("c", 1);
  const Md5Context::Digest first = md5.Finish();
  // The digest is already finished: had these four bytes counted, the text below would be that of
  // "abcmore" and not of "abc".
  md5.Update("more", 4);
  EXPECT_EQ(md5.Finish(), first);
  EXPECT_EQ(md5.Text(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(DeviceCipher, Md5RejectsNullPointersAndWritesNothing) {
  COVDesCrypt crypt;
  uint8_t out[16];
  std::memset(out, 0x5A, sizeof(out));
  EXPECT_EQ(crypt.Md5(nullptr, 3, out), E_INVALIDARG);
  for (uint8_t b : out) EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(crypt.Md5("abc", 3, nullptr), E_INVALIDARG);
  EXPECT_EQ(crypt.Md5("abc", 3, out), S_OK);
  EXPECT_EQ(HexDigest(out), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(DeviceCipher, SealingShortTextsScramblesTheTailOnly) {
  auto abc = EncodeRecordPayload(std::string("abc"));
  ASSERT_TRUE(abc);
  // After the digest, the tail 61 62 63 becomes 03 01 60: 61^62 = 03, 62^63 = 01 and 63^03 = 60,
  // where 03 is the value the first byte now has.
  EXPECT_EQ(Hex(*abc),
            "900150983cd24fb0d6963f7d28e17f72"
            "030160");

  auto one = EncodeRecordPayload(std::string("Q"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 17u);
  EXPECT_EQ(one->substr(16), "Q");
  EXPECT_EQ(one->substr(0, 16),
            std::string(reinterpret_cast<const char*>(Md5Context::Of("Q", 1).data()), 16));
  // No AES step, so the lock folder is never needed.
  EXPECT_FALSE(std::filesystem::exists(temp_.Child("locks/AES Encrypt Synronous.lock")));
  EXPECT_FALSE(EncodeRecordPayload(nullptr, 4));
}

TEST_F(DeviceCipher, SealingWholeBlocksUsesAes128CbcWithZeroIv) {
  const std::string sixteen = "0123456789abcdef";
  auto sealed = EncodeRecordPayload(sixteen);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), 32u);
  EXPECT_EQ(
      sealed->substr(0, 16),
      std::string(reinterpret_cast<const char*>(Md5Context::Of(sixteen.data(), 16).data()), 16));
  // This shows only that the block changed; that the change is AES-128-CBC is settled by the
  // comparison with openssl below.
  EXPECT_NE(sealed->substr(16), sixteen);

  // 17 bytes: the same first block and the 17th byte unchanged (R = 1).
  auto seventeen = EncodeRecordPayload(sixteen + "Z");
  ASSERT_TRUE(seventeen);
  ASSERT_EQ(seventeen->size(), 33u);
  EXPECT_EQ(seventeen->substr(16, 16), sealed->substr(16));
  EXPECT_EQ(seventeen->substr(32), "Z");
  EXPECT_TRUE(std::filesystem::exists(temp_.Child("locks/AES Encrypt Synronous.lock")));
}

TEST_F(DeviceCipher, AesMatchesTheOpensslCommandLine) {
  // Independent check of the cipher and the default key through the `openssl` tool.
  if (ov_testing::FindProgram("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  // Two whole blocks leave no scrambled tail, which openssl could not reproduce, and the second
  // block also depends on the first through the CBC chaining.
  const std::string plain = "0123456789abcdef0123456789ABCDEF";
  auto sealed = EncodeRecordPayload(plain);
  ASSERT_TRUE(sealed);
  const std::string in = temp_.Child("plain.bin");
  const std::string out = temp_.Child("cipher.bin");
  ovdev_test::WriteTreeFile(in, plain);
  std::string key_hex;
  for (uint8_t b : DefaultRecordKey()) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", b);
    key_hex += two;
  }
  // Sealing adds no padding block, hence -nopad: 32 bytes give 32, while openssl's default padding
  // would give 48.
  const std::string command = "openssl enc -aes-128-cbc -nopad -K " + key_hex +
                              " -iv 00000000000000000000000000000000 -in '" + in + "' -out '" +
                              out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ov_testing::FileContents(out), sealed->substr(16));
}

TEST_F(DeviceCipher, SixtyFourByteIdRoundTrips) {
  // Two 32-digit digests make 64 characters, four whole blocks, so the sealed size is 16 + 64 =
  // 80.
  const std::string id = Md5Context::TextOf("x") + Md5Context::TextOf("y");
  ASSERT_EQ(id.size(), 64u);
  auto sealed = EncodeRecordPayload(id);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 80u);
  auto opened = DecodeIdPayload(*sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, id);
}

TEST_F(DeviceCipher, OpeningChecksTheDigestAndTheLength) {
  const std::string id(64, 'e');
  auto sealed = EncodeRecordPayload(id);
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(DecodeIdPayload(sealed->substr(0, 79)));
  std::string bad_digest = *sealed;
  bad_digest[3] ^= 1;
  EXPECT_FALSE(DecodeIdPayload(bad_digest));
  std::string bad_cipher = *sealed;
  // Byte 40 is byte 24 of the cipher text, in its second block. Decrypting garbles that block and
  // flips one bit in the third, so the digest no longer matches.
  bad_cipher[40] ^= 1;
  EXPECT_FALSE(DecodeIdPayload(bad_cipher));
}

TEST_F(DeviceCipher, RecordKeyIsASetting) {
  const std::string id(64, 'a');
  auto with_default = EncodeRecordPayload(id);
  DeviceSettings settings = GetDeviceSettings();
  settings.record_key[0] ^= 0xFF;
  SetDeviceSettings(settings);
  auto with_other = EncodeRecordPayload(id);
  ASSERT_TRUE(with_default && with_other);
  // The first 16 bytes are the digest of the plain text and do not depend on the key, so only the
  // rest can differ.
  EXPECT_NE(with_default->substr(16), with_other->substr(16));
  // A store sealed under another key does not open.
  EXPECT_FALSE(DecodeIdPayload(*with_default));
  EXPECT_TRUE(DecodeIdPayload(*with_other));
}

TEST(DeviceSettingsTest, KeyFromEnvironmentAndDefaults) {
  setenv("OV_DEVICE_RECORD_KEY", "000102030405060708090a0b0c0d0e0f", 1);
  DeviceSettings settings = DeviceSettingsFromEnvironment();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(settings.record_key[i], i);
  setenv("OV_DEVICE_RECORD_KEY", "not hex", 1);
  EXPECT_EQ(DeviceSettingsFromEnvironment().record_key, DefaultRecordKey());
  unsetenv("OV_DEVICE_RECORD_KEY");
  setenv("OV_MACHINE_ROOT", "/fake", 1);
  EXPECT_EQ(DeviceSettingsFromEnvironment().machine_root, "/fake");
  unsetenv("OV_MACHINE_ROOT");
  EXPECT_EQ(DeviceSettingsFromEnvironment().machine_root, "/");
}

}  // namespace
}  // namespace ovdev
