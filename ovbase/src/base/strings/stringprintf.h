#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/strings/string16.h"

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

// Wide (UTF-16) formatting. The C library has no printf for 16-bit characters, so the format is
// read here and each argument is checked against its conversion: a mismatch, a missing or an
// unused argument is a formatting error, which appends nothing. As in the wide printf of the
// system this was designed for, "%s" and "%S" take wide text; narrow text is read as UTF-8.
class WideFormatArg;
bool StringAppendWide(string16* dst, const char16* format, const WideFormatArg* args, size_t count);

template <typename... Args>
string16 StringPrintf(const char16* format, const Args&... args);
template <typename... Args>
const string16& SStringPrintf(string16* dst, const char16* format, const Args&... args);
template <typename... Args>
void StringAppendF(string16* dst, const char16* format, const Args&... args);

// One argument of a wide format, with its kind.
class WideFormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kPointer, kNarrowText, kWideText };

  template <typename T, typename std::enable_if<
                            std::is_integral<T>::value && std::is_signed<T>::value, int>::type = 0>
  WideFormatArg(T value) : kind_(Kind::kSigned), signed_(value) {}  // NOLINT
  template <typename T, typename std::enable_if<
                            std::is_integral<T>::value && !std::is_signed<T>::value, int>::type = 0>
  WideFormatArg(T value) : kind_(Kind::kUnsigned), unsigned_(value) {}          // NOLINT
  WideFormatArg(double value) : kind_(Kind::kDouble), double_(value) {}         // NOLINT
  WideFormatArg(const char* text) : kind_(Kind::kNarrowText), narrow_(text) {}  // NOLINT
  WideFormatArg(const std::string& text)                                        // NOLINT
      : kind_(Kind::kNarrowText), narrow_(text.c_str()) {}
  WideFormatArg(const char16* text) : kind_(Kind::kWideText), wide_(text) {}            // NOLINT
  WideFormatArg(const string16& text) : kind_(Kind::kWideText), wide_(text.c_str()) {}  // NOLINT
  WideFormatArg(const void* pointer) : kind_(Kind::kPointer), pointer_(pointer) {}      // NOLINT

  Kind kind() const { return kind_; }
  int64_t signed_value() const { return signed_; }
  uint64_t unsigned_value() const { return unsigned_; }
  double double_value() const { return double_; }
  const void* pointer_value() const { return pointer_; }
  const char* narrow_text() const { return narrow_; }
  const char16* wide_text() const { return wide_; }

 private:
  Kind kind_;
  union {
    int64_t signed_;
    uint64_t unsigned_;
    double double_;
    const void* pointer_;
    const char* narrow_;
    const char16* wide_;
  };
};

template <typename... Args>
void StringAppendF(string16* dst, const char16* format, const Args&... args) {
  const WideFormatArg list[] = {WideFormatArg(args)..., WideFormatArg(0)};
  StringAppendWide(dst, format, list, sizeof...(Args));
}

template <typename... Args>
string16 StringPrintf(const char16* format, const Args&... args) {
  string16 result;
  StringAppendF(&result, format, args...);
  return result;
}

template <typename... Args>
const string16& SStringPrintf(string16* dst, const char16* format, const Args&... args) {
  dst->clear();
  StringAppendF(dst, format, args...);
  return *dst;
}

namespace internal {
// The largest buffer, in characters, the formatting growth loop allocates.
constexpr size_t kMaxFormatBufferSize = 0x2000000;
// The local buffer tried first.
constexpr size_t kStackFormatBufferSize = 1024;
}  // namespace internal

}  // namespace base
