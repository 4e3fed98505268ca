#pragma once

#include <list>
#include <string>

namespace ov_base {

// printf into a string; empty on a formatting error or above 32 MiB.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces every non-overlapping occurrence, left to right; returns how many were replaced.
unsigned StringReplaceAll(const std::string& pattern, const std::string& replacement,
                          std::string& subject);

// Tokens separated by any of the delimiter characters; empty tokens never appear.
std::list<std::string> StringSplit(const std::string& text, const char* delimiters);

void StringToLower(std::string& text);
void StringToUpper(std::string& text);

// UTF-16 text; invalid input becomes U+FFFD.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string MD5Hex(const std::string& data);

}  // namespace ov_base
