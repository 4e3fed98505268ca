/*
 * Small text helpers that keep no state between calls. Formatting, splitting and conversion return
 * new strings, whereas replacement and case changes edit the caller's string in place. Encoding
 * and MD5 work is passed on to the common library.
 */
#include "ov_base/string_utils.h"

#include <string.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/md5.h"
#include "common/utf.h"

namespace ov_base {
namespace {

constexpr int kStackFormatSize = 1024;
constexpr size_t kMaxFormatSize = 0x2000000;

}  // namespace

std::string StringFormat(const char* format, ...) {
  char stack_buffer[kStackFormatSize];
  va_list args;
  va_start(args, format);
  int needed = vsnprintf(stack_buffer, sizeof(stack_buffer), format, args);
  va_end(args);
  if (needed < 0) return std::string();
  // The count from vsnprintf leaves out the terminator: 1023 characters still fit the stack
  // buffer, while 1024 need a heap buffer of 1025.
  if (needed < kStackFormatSize) return std::string(stack_buffer, needed);
  size_t size = static_cast<size_t>(needed) + 1;
  for (;;) {
    if (size > kMaxFormatSize) return std::string();
    std::vector<char> heap_buffer(size, '\0');
    // The earlier vsnprintf consumed the argument list, so each pass must start it again.
    va_start(args, format);
    needed = vsnprintf(heap_buffer.data(), size, format, args);
    va_end(args);
    if (needed < 0) return std::string();
    if (static_cast<size_t>(needed) >= size) {
      size = static_cast<size_t>(needed) + 1;
      continue;
    }
    return std::string(heap_buffer.data(), needed);
  }
}

unsigned StringReplaceAll(const std::string& pattern, const std::string& replacement,
                          std::string& subject) {
  if (pattern.empty() || subject.empty()) return 0;
  std::string result;
  unsigned count = 0;
  size_t from = 0;
  for (size_t found = subject.find(pattern); found != std::string::npos;
       found = subject.find(pattern, from)) {
    result.append(subject, from, found - from);
    result += replacement;
    // The search resumes after the match in the unchanged subject, so inserted text is never
    // matched again: replacing "aa" with "a" in "aaa" gives "aa" and a count of 1.
    from = found + pattern.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(subject, from, std::string::npos);
  subject.swap(result);
  return count;
}

std::list<std::string> StringSplit(const std::string& text, const char* delimiters) {
  std::list<std::string> tokens;
  if (text.empty()) return tokens;
  // strtok_r overwrites delimiters with zero bytes, so it works on a copy. Runs of delimiters
  // merge: ",a,,b" split at "," gives "a" and "b". A zero byte inside the text ends the scan.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  char* save = nullptr;
  for (char* token = strtok_r(copy.data(), delimiters, &save); token;
       token = strtok_r(nullptr, delimiters, &save)) {
    tokens.emplace_back(token);
  }
  return tokens;
}

void StringToLower(std::string& text) {
  for (char& c : text) {
    // Only ASCII letters change, whatever the locale; the bytes of multi-byte UTF-8 characters lie
    // outside this range.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void StringToUpper(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  common::Utf8ToUtf16(text.data(), text.size(), common::IllFormedUtf8::kReplaceMaximalSubpart,
                      &out);
  return out;
}

std::string WideToUtf8(const std::u16string& text) {
  std::string out;
  common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &out);
  return out;
}

std::string MD5Hex(const std::string& data) {
  common::MD5Digest digest;
  common::MD5Sum(data.data(), data.size(), &digest);
  return common::MD5DigestToBase16(digest);
}

}  // namespace ov_base
