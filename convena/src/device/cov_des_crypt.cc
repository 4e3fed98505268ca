/*
 * Seals and opens record payloads laid out as a 16-byte MD5 digest followed by the scrambled data.
 * EncodeRecordPayload digests the plain bytes, scrambles the tail itself and passes the whole
 * blocks to CipherBlocks; DecodeIdPayload runs the cipher backwards and accepts the result only if
 * its digest matches. Both build their own COVDesCrypt, so concurrent calls meet at the named
 * mutex, not at a shared object.
 */
#include "device/cov_des_crypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "device/device_settings.h"
#include "device/md5_context.h"

namespace ovdev {
namespace {

constexpr size_t kBlock = 16;
constexpr size_t kIdLength = 64;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool RunAes128Cbc(bool encrypt, const std::array<uint8_t, 16>& key, const uint8_t* in,
                  size_t length, uint8_t* out) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  const uint8_t iv[kBlock] = {};
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) !=
      1) {
    return false;
  }
  // Without padding the output is exactly as long as the input; with it, 64 bytes would encipher
  // to 80 and could overrun a buffer sized for the data alone.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) return false;
  if (EVP_CipherFinal_ex(ctx.get(), out + written, &final_written) != 1) return false;
  return static_cast<size_t>(written + final_written) == length;
}

}  // namespace

COVDesCrypt::COVDesCrypt() : mutex_(kMutexName) {}

COVDesCrypt::~COVDesCrypt() = default;

HRESULT COVDesCrypt::Md5(const void* data, size_t length, uint8_t* out) {
  if (!data || !out) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(digest_lock_);
  Md5Context::Digest digest = Md5Context::Of(data, length);
  std::memcpy(out, digest.data(), digest.size());
  return S_OK;
}

bool COVDesCrypt::CipherBlocks(bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
  if (length % kBlock != 0) return false;
  std::array<uint8_t, 16> key = GetDeviceSettings().record_key;
  bool ok = false;
  {
    NamedMutexLock lock(mutex_);
    if (lock.locked()) ok = RunAes128Cbc(encrypt, key, in, length, out);
  }
  // Reached on success and failure alike. A plain memset of a dying local may be optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

std::optional<std::string> EncodeRecordPayload(const void* data, size_t length) {
  COVDesCrypt crypt;
  uint8_t digest[16];
  if (crypt.Md5(data, length, digest) != S_OK) return std::nullopt;
  const auto* plain = static_cast<const uint8_t*>(data);
  // For 68 bytes, 64 go to the cipher and 4 form the tail, giving 84 sealed bytes.
  const size_t whole = length / kBlock * kBlock;
  const size_t tail = length - whole;

  std::string sealed(16 + length, '\0');
  auto* out = reinterpret_cast<uint8_t*>(&sealed[0]);
  std::memcpy(out, digest, 16);
  if (tail > 0) {
    const uint8_t* c = plain + whole;
    uint8_t* t = out + 16 + whole;
    // A tail a, b, c becomes a^b, b^c, c^a^b. XORing the last byte with the first gives c back,
    // then b and a follow. A single byte is copied unchanged.
    for (size_t i = 0; i + 1 < tail; ++i) t[i] = c[i] ^ c[i + 1];
    t[tail - 1] = tail == 1 ? c[0] : static_cast<uint8_t>(c[tail - 1] ^ t[0]);
  }
  if (whole > 0 && !crypt.CipherBlocks(true, plain, whole, out + 16)) return std::nullopt;
  return sealed;
}

std::optional<std::string> DecodeIdPayload(const std::string& sealed) {
  // An id is four whole blocks, so there is no tail to undo; bytes past the first 80 are ignored.
  if (sealed.size() < 16 + kIdLength) return std::nullopt;
  COVDesCrypt crypt;
  std::string plain(kIdLength, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(sealed.data()) + 16;
  if (!crypt.CipherBlocks(false, in, kIdLength, reinterpret_cast<uint8_t*>(&plain[0]))) {
    return std::nullopt;
  }
  // The stored digest is the only thing that ties the opened bytes to what was sealed.
  uint8_t digest[16];
  crypt.Md5(plain.data(), plain.size(), digest);
  if (std::memcmp(digest, sealed.data(), 16) != 0) return std::nullopt;
  return plain;
}

}  // namespace ovdev
