/*
 * Gathers hex, digest, formatting and UTF conversion helpers over the base library. The digest
 * functions write into a caller's buffer and signal bad arguments by their return value, while the
 * others return strings. Both StringPrintf() forms pass their arguments on to
 * base::StringAppendV().
 */
#include "extension/string_util.h"

#include <cstdarg>
#include <cstring>

#include "base/md5.h"
#include "base/sha1.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "common/hex.h"

namespace obase {

std::string BinaryToHexString(const void* data, size_t length) {
  return common::HexEncode(data, length);
}

std::string BinaryToHexString(const std::string& binary) {
  return BinaryToHexString(binary.data(), binary.size());
}

int GetMD5HexDigest(const void* data, uint32_t length, char* output) {
  if (output == nullptr || (data == nullptr && length != 0)) return -1;
  base::MD5Digest digest;
  base::MD5Sum(data, length, &digest);
  output[32] = '\0';
  // The temporary string lives until the end of this statement, so copying straight from its
  // buffer is valid.
  std::memcpy(output, base::MD5DigestToBase16(digest).data(), 32);
  return 0;
}

int GetSHA1HexDigest(const void* data, size_t length, char* output) {
  if (output == nullptr || (data == nullptr && length != 0)) return 1;
  output[40] = '\0';
  uint8_t digest[base::kSHA1Length];
  base::SHA1HashBytes(static_cast<const uint8_t*>(data), length, digest);
  // 20 digest bytes become 40 hex digits, filling output[0] to output[39] ahead of the zero byte
  // set above.
  std::memcpy(output, BinaryToHexString(digest, sizeof(digest)).data(), 40);
  return 0;
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  base::StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

std::string StringPrintf(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // StringAppendV() appends, so old text must go first; for that reason no argument may point into
  // `dst`.
  dst->clear();
  base::StringAppendV(dst, format, ap);
  va_end(ap);
  return *dst;
}

std::string UTF16ToUTF8(const base::string16& wide) { return base::UTF16ToUTF8(wide); }

base::string16 UTF8ToUTF16(const std::string& utf8) { return base::UTF8ToUTF16(utf8); }

}  // namespace obase
