#pragma once

#include <cstdarg>
#include <string>

namespace base {

// printf-style formatting into strings. Nothing is appended unless the whole text was formatted:
// a formatting error or a text longer than 33554431 characters leaves the destination as it was.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringPrintV(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));
// Clears `dst`, formats into it and returns it.
const std::string& SStringPrintf(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void StringAppendF(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

namespace internal {
// The largest buffer, in characters, the formatting growth loop allocates.
constexpr size_t kMaxFormatBufferSize = 0x2000000;
// The local buffer tried first.
constexpr size_t kStackFormatBufferSize = 1024;
}  // namespace internal

}  // namespace base
