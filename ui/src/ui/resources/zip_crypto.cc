#include "ui/resources/zip_crypto.h"

#include <zlib.h>

#include <climits>

namespace ui {
namespace {

// One byte through the CRC-32 register, without the pre- and post-inversion of crc32().
uint32_t Crc32Step(uint32_t crc, uint8_t byte) {
  return static_cast<uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

// Raw deflate into exactly `size` bytes; false for bad data or another length.
bool InflateRaw(const std::vector<uint8_t>& data, size_t offset, uint64_t size,
                std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(size), 0);
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data.data() + offset);
  stream.avail_in = static_cast<uInt>(data.size() - offset);
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  int status = inflate(&stream, Z_FINISH);
  bool whole = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

TraditionalZipDecrypter::TraditionalZipDecrypter(const std::string& password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

void TraditionalZipDecrypter::UpdateKeys(uint8_t plain) {
  keys_[0] = Crc32Step(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = Crc32Step(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t TraditionalZipDecrypter::DecryptByte(uint8_t cipher) {
  // Unsigned 32-bit: the 16-bit product must not be promoted to a signed int.
  uint32_t temp = static_cast<uint16_t>(keys_[2] | 2);
  uint8_t plain = cipher ^ static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
  UpdateKeys(plain);
  return plain;
}

ZipCryptoResult DecryptZipEntry(const std::vector<uint8_t>& raw, const std::string& password,
                                uint8_t check_byte, int method, uint64_t size, uint32_t crc,
                                std::vector<uint8_t>* out) {
  if (raw.size() < TraditionalZipDecrypter::kHeaderSize || raw.size() > UINT_MAX)
    return ZipCryptoResult::kCorrupt;
  TraditionalZipDecrypter decrypter(password);
  std::vector<uint8_t> plain(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) plain[i] = decrypter.DecryptByte(raw[i]);
  if (plain[TraditionalZipDecrypter::kHeaderSize - 1] != check_byte)
    return ZipCryptoResult::kBadPassword;
  const size_t data = TraditionalZipDecrypter::kHeaderSize;
  if (method == 0) {
    if (plain.size() - data != size) return ZipCryptoResult::kCorrupt;
    out->assign(plain.begin() + static_cast<std::ptrdiff_t>(data), plain.end());
  } else if (method == Z_DEFLATED) {
    // One byte in 256 of wrong passwords passes the check byte: the data then does not inflate
    // or fails its CRC, which is a password failure as well.
    if (!InflateRaw(plain, data, size, out)) return ZipCryptoResult::kBadPassword;
  } else {
    return ZipCryptoResult::kCorrupt;
  }
  if (crc32(0L, out->data(), static_cast<uInt>(out->size())) != crc)
    return ZipCryptoResult::kBadPassword;
  return ZipCryptoResult::kOk;
}

}  // namespace ui
