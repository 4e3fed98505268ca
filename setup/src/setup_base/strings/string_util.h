#pragma once

#include <cstdarg>
#include <string>

#include "setup_base/strings/format_arg.h"

namespace obase {
inline namespace vokinst {

// The longest text a format may produce, in characters; longer results append nothing.
constexpr size_t kMaxFormattedLength = 33554432;

// Wide printf-style formatting. The conversions are those of printf (flags "-+ #0", width and
// precision, also as "*", the length modifiers hh h l ll I32 I64 z j t, and d i u o x X c s e E
// f F g G a A p %). "%s" takes UTF-16 text and "%c" a UTF-16 unit. As on the system this was
// written for, the integer conversions without a length modifier, and with "l", print 32-bit
// values. An unknown conversion, a missing value or a value of the wrong kind is a formatting
// error: nothing is appended.
void StringAppendFormatV(std::u16string* out, const char16_t* format, const FormatArgs& args);

template <typename... Args>
std::u16string StringFormat(const char16_t* format, const Args&... values) {
  const FormatArg list[] = {FormatArg(values)..., FormatArg(0)};
  std::u16string out;
  StringAppendFormatV(&out, format, FormatArgs{list, sizeof...(Args)});
  return out;
}

template <typename... Args>
void StringFormatTo(std::u16string* out, const char16_t* format, const Args&... values) {
  const FormatArg list[] = {FormatArg(values)..., FormatArg(0)};
  out->clear();
  StringAppendFormatV(out, format, FormatArgs{list, sizeof...(Args)});
}

// Narrow printf formatting (the C library's rules). The argument list is copied for every try.
void StringAppendFormatVA(std::string* out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void StringAppendFormatA(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void StringFormatA(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces every occurrence of `search`, left to right without overlaps and without rescanning
// inserted text; returns the count.
size_t ReplaceAll(std::u16string* text, const std::u16string& search,
                  const std::u16string& replacement);

// Equal texts when only the ASCII letters A to Z are folded.
bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b);

}  // namespace vokinst
}  // namespace obase
