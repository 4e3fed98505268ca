#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings/string16.h"

namespace obase {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string BinaryToHexString(const std::string& binary);
std::string BinaryToHexString(const void* data, size_t length);

// Writes the MD5 digest of the data as 32 lower-case hex digits and a zero byte into `output`
// (at least 33 bytes). Returns 0, or -1 (writing nothing) when the output is null or the data is
// null with a non-zero length.
int GetMD5HexDigest(const void* data, uint32_t length, char* output);

// Writes the SHA-1 digest as 40 lower-case hex digits and a zero byte into `output` (at least 41
// bytes). Returns 0, or 1 (writing nothing) when the output is null or the data is null with a
// non-zero length.
int GetSHA1HexDigest(const void* data, size_t length, char* output);

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Clears `dst`, formats into it and returns a copy of it.
std::string StringPrintf(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

std::string UTF16ToUTF8(const base::string16& wide);
base::string16 UTF8ToUTF16(const std::string& utf8);

}  // namespace obase
