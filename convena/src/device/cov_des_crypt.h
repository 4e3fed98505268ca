#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "device/hresult.h"
#include "device/named_mutex.h"

namespace ovdev {

// Seals the records of the id store and gives the digest that guards the record file. A sealed
// record is MD5(plain) followed by AES-128-CBC (zero IV, record key of the device settings) of
// the whole blocks and a tail scrambled by chained XOR. This is the store's format, not a
// protection: the key is a shared setting and the id travels in clear anyway.
class COVDesCrypt {
 public:
  static constexpr const char* kMutexName = "AES Encrypt Synronous";

  COVDesCrypt();
  virtual ~COVDesCrypt();
  COVDesCrypt(const COVDesCrypt&) = delete;
  COVDesCrypt& operator=(const COVDesCrypt&) = delete;

  // E_INVALIDARG when `data` or `out` is null (nothing written); else S_OK with the digest.
  HRESULT Md5(const void* data, size_t length, uint8_t* out);

  // Enciphers or deciphers whole blocks under the record key, holding the named mutex.
  // False (and no output) when the lock or the cipher fails or `length` is not whole blocks.
  bool CipherBlocks(bool encrypt, const uint8_t* in, size_t length, uint8_t* out);

  // The digest lock, also held by the record file while it computes its digest.
  std::mutex& digest_lock() { return digest_lock_; }

 private:
  NamedMutex mutex_;
  std::mutex digest_lock_;
};

// Seals `length` bytes: length + 16 bytes, or nothing on failure (null data included).
std::optional<std::string> EncodeRecordPayload(const void* data, size_t length);
inline std::optional<std::string> EncodeRecordPayload(const std::string& plain) {
  return EncodeRecordPayload(plain.data(), plain.size());
}

// Opens a sealed id: the 64 plain bytes after the 16-byte digest. Nothing when the record is
// shorter than 80 bytes, the cipher fails, or the digest does not match the opened bytes.
std::optional<std::string> DecodeIdPayload(const std::string& sealed);

}  // namespace ovdev
