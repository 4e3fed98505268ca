/*
 * Does the actual encryption and hashing on top of OpenSSL's EVP calls. An id is turned into an
 * algorithm name and fetched from a private library context; an id without a name gives a null
 * algorithm, and the methods built on it refuse to work. Keys of any length are first brought to
 * the cipher's key length by NormalizeKey. Block ciphers start a fresh context for each call and
 * read the stored key and IV then, while the stream cipher starts its context when the key is set
 * and carries its position from one call to the next.
 */
#include "crypto/encrypt_methods.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "extension/string_util.h"

namespace obase {
namespace internal {

namespace {

// A library context of the kit's own with the default and the legacy provider. It lives until
// the process ends; the default context of the host is never touched.
OSSL_LIB_CTX* KitLibraryContext() {
  // The initializer of a function-local static runs once, even when several threads arrive
  // together.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
    if (created) {
      // Needed beside "legacy": once a provider is loaded explicitly, OpenSSL no longer adds the
      // default one by itself, and AES, SM4, MD5 and SHA1 would not be found. If a provider fails
      // to load, fetching its algorithms gives null.
      OSSL_PROVIDER_load(created, "default");
      OSSL_PROVIDER_load(created, "legacy");
    }
    return created;
  }();
  return context;
}

// Names as OpenSSL's fetch call expects them; null for an id that is not a cipher here.
const char* CipherName(int id) {
  switch (id) {
    case ENCRYPT_RC4:
      return "RC4";
    case ENCRYPT_RC2_ECB:
      return "RC2-ECB";
    case ENCRYPT_CAST5_ECB:
      return "CAST5-ECB";
    case ENCRYPT_AES_128_ECB:
      return "AES-128-ECB";
    case ENCRYPT_AES_192_ECB:
      return "AES-192-ECB";
    case ENCRYPT_AES_256_ECB:
      return "AES-256-ECB";
    case ENCRYPT_DES_ECB:
      return "DES-ECB";
    case ENCRYPT_AES_128_CBC:
      return "AES-128-CBC";
    case ENCRYPT_AES_256_CBC:
      return "AES-256-CBC";
    case ENCRYPT_SM4_ECB:
      return "SM4-ECB";
    default:
      return nullptr;
  }
}

// Ids 103, 105 and 106 fall to the default, so FetchDigest gives null and HashMethod::Encrypt
// returns false for them.
const char* DigestName(int id) {
  switch (id) {
    case ENCRYPT_HASH_MD4:
      return "MD4";
    case ENCRYPT_HASH_MD5:
      return "MD5";
    case ENCRYPT_HASH_SHA1:
      return "SHA1";
    default:
      return nullptr;
  }
}

std::string Md5Hex(const void* data, size_t size) {
  // 32 hex digits and the terminating zero.
  char hex[33] = {};
  GetMD5HexDigest(data, static_cast<uint32_t>(size), hex);
  return std::string(hex, 32);
}

const unsigned char* Bytes(const void* data) { return static_cast<const unsigned char*>(data); }

// Inputs are fed in pieces an `int` length can always hold.
int ChunkSize(int block_size, bool encrypt) {
  // Whole blocks that fit in 256 bytes, one fewer when decrypting. A 16-byte block gives 256 for
  // encryption and 240 for decryption; an 8-byte block gives 256 and 248.
  if (block_size < 1) return 256;
  const int blocks = 256 / block_size;
  return block_size * (encrypt ? blocks : blocks - 1);
}

constexpr int kMaxSeedAttempts = 64;

}  // namespace

// Fetched ciphers and digests carry a reference that has to be given back with the matching free
// call, as does a context.
void CipherDeleter::operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
void CipherContextDeleter::operator()(EVP_CIPHER_CTX* context) const {
  EVP_CIPHER_CTX_free(context);
}
void DigestDeleter::operator()(EVP_MD* digest) const { EVP_MD_free(digest); }

CipherPtr FetchCipher(int id) {
  const char* name = CipherName(id);
  if (!name) return nullptr;
  return CipherPtr(EVP_CIPHER_fetch(KitLibraryContext(), name, nullptr));
}

DigestPtr FetchDigest(int id) {
  const char* name = DigestName(id);
  if (!name) return nullptr;
  return DigestPtr(EVP_MD_fetch(KitLibraryContext(), name, nullptr));
}

// Both sides must derive the key in exactly this way, so a change here makes existing data
// unreadable.
std::string NormalizeKey(const std::string& key, size_t key_length) {
  std::string normalized = key;
  // Short keys are replaced by the 32 hex digits of their MD5, even when they already fit: an
  // 8-character DES key is hashed too, and the first 8 digits are used.
  if (normalized.size() <= 15) normalized = Md5Hex(normalized.data(), normalized.size());
  // Up to 16 bytes no stretching is needed, because the text has at least 16 characters by now.
  // For AES-256 a 20-character key is below 32, so it is hex-encoded before the cut; a 5-character
  // key already became 32 digits and is used whole.
  if (key_length > 16) {
    while (normalized.size() < key_length) normalized = BinaryToHexString(normalized);
  }
  if (normalized.size() > key_length) normalized.resize(key_length);
  return normalized;
}

bool CreateRandomKeyText(std::string& key) {
  // Mixing in the time and rand() adds nothing real, but a generator that cannot be seeded must
  // not hold the caller forever.
  int attempts = 0;
  do {
    // Allows 64 rounds of seeding; the next one gives up and leaves `key` untouched.
    if (attempts++ >= kMaxSeedAttempts) return false;
    char seed[32];
    // Two 32-bit values make at most 16 hex digits, well within the 32-byte buffer.
    const int length =
        std::snprintf(seed, sizeof(seed), "%X%X", static_cast<unsigned>(std::time(nullptr)),
                      static_cast<unsigned>(std::rand()));
    // The last argument is the entropy estimate in bytes, counting half a byte for each hex digit.
    RAND_add(seed, length, length / 2.0);
  } while (RAND_status() != 1);
  unsigned char random[32];
  if (RAND_bytes(random, sizeof(random)) != 1) return false;
  // The key is text of 32 hex digits, so NormalizeKey does not hash it again: AES-128 takes the
  // first 16 digits, AES-256 all 32.
  key = Md5Hex(random, sizeof(random));
  return true;
}

// --- MethodBase ---

bool MethodBase::Encrypt(const std::string& input, std::string& output) {
  // Input and output being one string needs the in-place overload, since an implementation may
  // clear `output` before it reads the input.
  if (&input == &output) return Encrypt(output);
  return Encrypt(input.data(), input.size(), output);
}

bool MethodBase::Encrypt(std::string& text) {
  // The copy keeps the input alive while `text` is overwritten as the output.
  const std::string copy = text;
  return Encrypt(copy.data(), copy.size(), text);
}

bool MethodBase::Decrypt(const std::string& input, std::string& output) {
  if (&input == &output) return Decrypt(output);
  return Decrypt(input.data(), input.size(), output);
}

bool MethodBase::Decrypt(std::string& text) {
  const std::string copy = text;
  return Decrypt(copy.data(), copy.size(), text);
}

// --- DummyMethod ---

bool DummyMethod::Encrypt(const void* data, size_t size, std::string& output) {
  output.assign(static_cast<const char*>(data), size);
  return true;
}

bool DummyMethod::Decrypt(const void* data, size_t size, std::string& output) {
  output.assign(static_cast<const char*>(data), size);
  return true;
}

bool DummyMethod::CreateKey(std::string& encrypt_key, std::string& decrypt_key) {
  // The same fixed text for both directions; the pass-through above does not use a key.
  encrypt_key = "vbq";
  decrypt_key = "vbq";
  return true;
}

// --- HashMethod ---

HashMethod::HashMethod(int id) : MethodBase(id), digest_(FetchDigest(id)) {}
HashMethod::~HashMethod() = default;

bool HashMethod::Encrypt(const void* data, size_t size, std::string& output) {
  // Returns before `output` is touched; later failures leave it empty.
  if (!digest_) return false;
  output.clear();
  // The smart pointer frees the context on each of the early returns below.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context) return false;
  EVP_MD_CTX_reset(context.get());
  if (EVP_DigestInit_ex(context.get(), digest_.get(), nullptr) != 1) return false;
  if (EVP_DigestUpdate(context.get(), data, size) != 1) return false;
  const int digest_size = EVP_MD_get_size(digest_.get());
  if (digest_size <= 0) return false;
  std::vector<unsigned char> digest(static_cast<size_t>(digest_size));
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &written) != 1) return false;
  // The raw digest is stored: 16 bytes for MD4 and MD5, 20 for SHA1.
  output.append(reinterpret_cast<const char*>(digest.data()), written);
  return true;
}

// --- CipherMethod ---

CipherMethod::CipherMethod(int id) : MethodBase(id), cipher_(FetchCipher(id)) {}
CipherMethod::~CipherMethod() = default;

bool CipherMethod::SetIV(const std::string& iv) {
  // The length is checked at use by IVUsable. Block ciphers read the IV on each call, but the
  // stream cipher reads it when its key is set, so there the IV has to come first.
  iv_ = iv;
  return true;
}

bool CipherMethod::SetPadding(bool apply, int padding) {
  // While apply_padding_ is false, Run leaves OpenSSL's default, which is padding on. With padding
  // off, the data must fill whole blocks or the final step fails.
  apply_padding_ = apply;
  padding_ = padding != 0;
  return true;
}

bool CipherMethod::StoreKey(const std::string& key) {
  if (!cipher_) return false;
  // The normalized key replaces the earlier one, and a single key_ serves both directions of a
  // block cipher.
  key_ = NormalizeKey(key, static_cast<size_t>(EVP_CIPHER_get_key_length(cipher_.get())));
  key_set_ = true;
  return true;
}

const unsigned char* CipherMethod::IVBytes() const {
  // A null pointer tells the init call that no IV is supplied.
  return iv_.empty() ? nullptr : Bytes(iv_.data());
}

bool CipherMethod::IVUsable() const {
  const int iv_length = cipher_ ? EVP_CIPHER_get_iv_length(cipher_.get()) : 0;
  // No IV at all is accepted, and so is a longer one, of which the cipher reads the front. For
  // AES-CBC, which needs 16 bytes, 8 are refused and 20 pass; ECB needs none, so any length
  // passes. The max keeps a negative length from turning into a huge size_t.
  return iv_.empty() || iv_.size() >= static_cast<size_t>(std::max(iv_length, 0));
}

bool CipherMethod::CreateKey(std::string& encrypt_key, std::string& decrypt_key) {
  std::string key;
  if (!CreateRandomKeyText(key)) return false;
  encrypt_key = key;
  decrypt_key = key;
  return true;
}

// --- SymmetryKeyMethod ---

bool SymmetryKeyMethod::Encrypt(const void* data, size_t size, std::string& output) {
  return Run(true, data, size, output);
}

bool SymmetryKeyMethod::Decrypt(const void* data, size_t size, std::string& output) {
  return Run(false, data, size, output);
}

bool SymmetryKeyMethod::Run(bool encrypt, const void* data, size_t size, std::string& output) {
  output.clear();
  // Without a key or with a short IV the cipher would read past the texts.
  if (!cipher_ || !key_set_ || !IVUsable()) return false;
  // A new context for each call makes calls independent: a failed one leaves nothing behind for
  // the next.
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (!context) return false;
  const unsigned char* key = Bytes(key_.data());
  const int init = encrypt
                       ? EVP_EncryptInit_ex(context.get(), cipher_.get(), nullptr, key, IVBytes())
                       : EVP_DecryptInit_ex(context.get(), cipher_.get(), nullptr, key, IVBytes());
  if (init != 1) return false;
  // Comes after the init call because OpenSSL expects the context to be set up before its padding
  // is changed.
  if (apply_padding_) EVP_CIPHER_CTX_set_padding(context.get(), padding_ ? 1 : 0);

  const int block_size = EVP_CIPHER_CTX_get_block_size(context.get());
  const size_t chunk = static_cast<size_t>(ChunkSize(block_size, encrypt));
  // An update may return up to a block more than it was given, from bytes held back earlier. AES
  // encryption gets 256 + 16 + 32 = 304 bytes.
  std::vector<unsigned char> buffer(chunk + static_cast<size_t>(std::max(block_size, 1)) + 32);
  const unsigned char* in = Bytes(data);
  // With AES and padding, 300 bytes go in as 256 and 44. The updates return 256 and 32 bytes, 12
  // stay held back, and the final step adds a block of 16, for 304 in all. Empty input skips the
  // loop, yet encryption still yields one padding block.
  for (size_t done = 0; done < size;) {
    const int piece = static_cast<int>(std::min(chunk, size - done));
    int written = 0;
    const int ok =
        encrypt ? EVP_EncryptUpdate(context.get(), buffer.data(), &written, in + done, piece)
                : EVP_DecryptUpdate(context.get(), buffer.data(), &written, in + done, piece);
    if (ok != 1) return false;
    output.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written));
    done += static_cast<size_t>(piece);
  }
  int written = 0;
  const int final_ok = encrypt ? EVP_EncryptFinal_ex(context.get(), buffer.data(), &written)
                               : EVP_DecryptFinal_ex(context.get(), buffer.data(), &written);
  // Decryption checks the padding here, after earlier pieces were appended, so `output` may hold
  // partial data when the result is false.
  if (final_ok != 1) return false;
  output.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written));
  return true;
}

// --- StreamMethod ---

bool StreamMethod::SetEncryptKey(const std::string& key) { return SetUp(true, key); }
bool StreamMethod::SetDecryptKey(const std::string& key) { return SetUp(false, key); }

bool StreamMethod::SetUp(bool encrypt, const std::string& key) {
  // The key is copied into the direction's context below, so setting the other direction's key
  // later does not disturb this one.
  if (!StoreKey(key)) return false;
  Direction& direction = encrypt ? encrypt_ : decrypt_;
  if (!direction.context) {
    direction.context.reset(EVP_CIPHER_CTX_new());
    if (!direction.context) return false;
  } else if (direction.ready) {
    EVP_CIPHER_CTX_reset(direction.context.get());
    // Cleared before the IV check, so that if this set-up fails the direction is not left marked
    // ready with its old key gone.
    direction.ready = false;
  }
  if (!IVUsable()) return false;
  const unsigned char* key_bytes = Bytes(key_.data());
  const int init = encrypt ? EVP_EncryptInit_ex(direction.context.get(), cipher_.get(), nullptr,
                                                key_bytes, IVBytes())
                           : EVP_DecryptInit_ex(direction.context.get(), cipher_.get(), nullptr,
                                                key_bytes, IVBytes());
  direction.ready = init == 1;
  return direction.ready;
}

// `in` and `out` may be the same buffer. The context is not started again between calls, so each
// call continues the key stream where the last one stopped; decryption must see the bytes in the
// order they were encrypted, until SetUp starts afresh.
void StreamMethod::Transform(Direction& direction, bool encrypt, const unsigned char* in,
                             size_t size, unsigned char* out) {
  if (size == 0 || !direction.ready) return;
  // Pieces keep each length within an `int`; the key stream runs on across them.
  constexpr size_t kPiece = 1 << 30;
  // 2.5 GiB go through as pieces of 1, 1 and 0.5 GiB. A stream cipher returns as many bytes as it
  // gets, so one offset serves both buffers.
  for (size_t done = 0; done < size;) {
    const int piece = static_cast<int>(std::min(kPiece, size - done));
    int written = 0;
    if (encrypt) {
      EVP_EncryptUpdate(direction.context.get(), out + done, &written, in + done, piece);
    } else {
      EVP_DecryptUpdate(direction.context.get(), out + done, &written, in + done, piece);
    }
    done += static_cast<size_t>(piece);
  }
  // A stream cipher holds nothing back, so the final step has no bytes to add; the local buffer
  // keeps it away from `out`.
  unsigned char tail[EVP_MAX_BLOCK_LENGTH];
  int tail_written = 0;
  if (encrypt) {
    EVP_EncryptFinal_ex(direction.context.get(), tail, &tail_written);
  } else {
    EVP_DecryptFinal_ex(direction.context.get(), tail, &tail_written);
  }
}

bool StreamMethod::Encrypt(const void* data, size_t size, std::string& output) {
  const std::string input(static_cast<const char*>(data), size);  // `data` may lie in `output`
  // Grows here so there is room to write, and is cut to exactly `size` afterwards: a 10-byte
  // output with 4 bytes of input ends up 4 bytes long.
  if (output.size() < size) output.resize(size);
  Transform(encrypt_, true, Bytes(input.data()), size,
            reinterpret_cast<unsigned char*>(&output[0]));
  output.resize(size);
  return true;
}

bool StreamMethod::Encrypt(std::string& text) {
  // No copy is needed, as each byte is replaced by one byte at the same place.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&text[0]);
  Transform(encrypt_, true, bytes, text.size(), bytes);
  return true;
}

bool StreamMethod::Decrypt(const void* data, size_t size, std::string& output) {
  // Copied for the same reason as in Encrypt: resizing `output` could move or overwrite the input.
  const std::string input(static_cast<const char*>(data), size);
  if (output.size() < size) output.resize(size);
  Transform(decrypt_, false, Bytes(input.data()), size,
            reinterpret_cast<unsigned char*>(&output[0]));
  output.resize(size);
  return true;
}

bool StreamMethod::Decrypt(std::string& text) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&text[0]);
  // decrypt_ has its own context and position, so encrypting and decrypting may alternate on one
  // object without shifting each other's key stream.
  Transform(decrypt_, false, bytes, text.size(), bytes);
  return true;
}

}  // namespace internal
}  // namespace obase
