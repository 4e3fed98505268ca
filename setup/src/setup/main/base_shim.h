/*
 * Converts between UTF-8 and UTF-16, splits a command line into arguments and provides the log
 * macros, all inline so that a source file needs only this header. The two converters and the
 * splitter keep no state and return new values. The log macros lead to LogLine, which discards
 * what it gets.
 */
#pragma once

// Stand-ins for the base runtime's text helpers and log until they are available here.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace setup_internal {

inline std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The size is checked before text[i + 1] is read, so a high surrogate at the very end is not
    // treated as a pair.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The ++i inside the sum takes the low half, and the loop's own step then moves past the
      // pair: D83D DE00 gives 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Strict decoder: ill-formed input gives an empty result.
inline std::u16string ToUtf16(const std::string& bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    char32_t c;
    // The number of bytes that must follow the lead.
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      c = b;
      n = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      n = 2;
      // These limits on the second byte keep out overlong forms (E0, F0), surrogates (ED) and
      // values above 0x10FFFF (F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return {};
    }
    for (size_t k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the input counts as ill-formed, and what was decoded
      // before it is dropped as well.
      if (i + k >= bytes.size()) return {};
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF)) return {};
      // Each byte adds six bits: F0 9F 98 80 goes from 0 through 0x1F and 0x7D8 to 0x1F600.
      c = (c << 6) | (next & 0x3F);
    }
    i += n + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Splits parameters the way the installer's command-line splitter does: a double quote opens
// a quoted argument only at its start and closes it before white space or the end.
inline std::vector<std::u16string> SplitCommandLine(const std::u16string& text) {
  // The range from tab to carriage return also takes in newline, vertical tab and form feed.
  auto is_space = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  std::vector<std::u16string> args;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) break;
    std::u16string arg;
    if (text[i] == u'"') {
      size_t start = ++i;
      // Without a closing quote the argument runs to the end of the text.
      size_t end = text.size();
      for (size_t k = start; k < text.size(); ++k) {
        // A quote followed by anything else belongs to the argument, so "a"b" c splits into a"b
        // and c.
        if (text[k] == u'"' && (k + 1 == text.size() || is_space(text[k + 1]))) {
          end = k;
          break;
        }
      }
      arg = text.substr(start, end - start);
      // This may step one past the size, which the outer loop's condition allows for.
      i = end + 1;
    } else {
      size_t start = i;
      while (i < text.size() && !is_space(text[i])) ++i;
      arg = text.substr(start, i - start);
      ++i;
    }
    // An empty pair of quotes therefore yields no argument, and later ones move up a place.
    if (!arg.empty()) args.push_back(arg);
  }
  return args;
}

// The macros below pass these values as bare numbers, so a change here has to be made there too.
enum LogLevel { kLogErr = 2, kLogApp = 5 };

// Records are dropped until the installer log is wired in.
inline void LogLine(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The arguments are still evaluated at each call, including any text conversion made for them, and
// the format attribute on the declaration has them checked against the format.
inline void LogLine(int level, const char* file, int line, const char* format, ...) {
  (void)level;
  (void)file;
  (void)line;
  (void)format;
}

}  // namespace setup_internal

#define SETUP_LOG_APP(...) ::setup_internal::LogLine(5, __FILE__, __LINE__, __VA_ARGS__)
#define SETUP_LOG_ERR(...) ::setup_internal::LogLine(2, __FILE__, __LINE__, __VA_ARGS__)
