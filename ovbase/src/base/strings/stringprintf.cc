#include "base/strings/stringprintf.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace base {

namespace {

// Formats into a buffer of `size` characters and returns the full length of the text, or a
// negative value on a formatting error.
int FormatInto(char* buffer, size_t size, const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int result = vsnprintf(buffer, size, format, copy);
  va_end(copy);
  return result;
}

}  // namespace

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char stack_buffer[internal::kStackFormatBufferSize];
  int saved_errno = errno;
  errno = 0;
  int length = FormatInto(stack_buffer, sizeof(stack_buffer), format, ap);
  if (length < 0) {
    errno = saved_errno;
    return;
  }
  if (static_cast<size_t>(length) < sizeof(stack_buffer)) {
    dst->append(stack_buffer, length);
    errno = saved_errno;
    return;
  }
  size_t size = static_cast<size_t>(length) + 1;
  while (true) {
    if (size > internal::kMaxFormatBufferSize) break;
    std::vector<char> buffer(size, '\0');
    length = FormatInto(buffer.data(), size, format, ap);
    if (length < 0) break;
    if (static_cast<size_t>(length) < size) {
      dst->append(buffer.data(), length);
      break;
    }
    size = static_cast<size_t>(length) + 1;
  }
  errno = saved_errno;
}

std::string StringPrintV(const char* format, va_list ap) {
  std::string result;
  StringAppendV(&result, format, ap);
  return result;
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

const std::string& SStringPrintf(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  dst->clear();
  StringAppendV(dst, format, ap);
  va_end(ap);
  return *dst;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace base
