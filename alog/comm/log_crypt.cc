/*
 * Stores the block's text length byte by byte, so a header reads the same whatever the machine's
 * byte order.
 */
#include "log_crypt.h"

#include <cstring>

namespace {

uint32_t ReadLE32(const char* p) {
  // Unsigned bytes keep a value of 0x80 or more from being sign-extended into the higher bytes; 2C
  // 01 00 00 reads as 0x2C + 0x100 = 300.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void WriteLE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

LogCrypt::LogCrypt(const std::string& /*pubkey*/) {}

void LogCrypt::SetHeaderInfo(char* header, uint8_t magic) {
  header[0] = static_cast<char>(magic);
  seq_ = 0;
  header[1] = 0;
  header[2] = 0;
  WriteLE32(header + 3, 0);
  header[7] = '\n';
}

uint32_t LogCrypt::GetLogLen(const char* header) {
  const auto* b = reinterpret_cast<const unsigned char*>(header);
  seq_ = static_cast<uint16_t>(b[1] | b[2] << 8);
  return ReadLE32(header + 3);
}

void LogCrypt::UpdateLogLen(char* header, uint32_t add_len) {
  WriteLE32(header + 3, ReadLE32(header + 3) + add_len);
}
