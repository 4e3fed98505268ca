// The traditional PKWARE encryption of zip entries ("ZipCrypto", what `zip -P` writes), which
// Debian's minizip is built without: the three-key stream cipher over the entry's raw data,
// then stored or deflated content checked against its CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class TraditionalZipDecrypter {
 public:
  static constexpr size_t kHeaderSize = 12;

  explicit TraditionalZipDecrypter(const std::string& password);
  uint8_t DecryptByte(uint8_t cipher);

 private:
  void UpdateKeys(uint8_t plain);

  uint32_t keys_[3];
};

enum class ZipCryptoResult { kOk, kBadPassword, kCorrupt };

// Decrypts `raw` (the 12-byte encryption header and the encrypted data) with `password`, checks
// the header's last byte against `check_byte`, then stores (method 0) or inflates (method 8) the
// data into `out`, which must come out exactly `size` bytes with CRC-32 `crc`.
ZipCryptoResult DecryptZipEntry(const std::vector<uint8_t>& raw, const std::string& password,
                                uint8_t check_byte, int method, uint64_t size, uint32_t crc,
                                std::vector<uint8_t>* out);

}  // namespace ui
