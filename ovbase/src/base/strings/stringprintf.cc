/*
 * Formats printf-style text into narrow and wide strings along two separate paths. Narrow calls
 * end in StringAppendV, which lets vsnprintf measure and write the text, first on the stack and
 * then, if it is too long, on the heap. Wide calls end in StringAppendWide, which walks the format
 * itself: ParseConversion reads one conversion, then AppendConversion takes the next argument from
 * the same ArgumentReader and renders it, using snprintf for numbers. Both paths touch the
 * destination only once the whole text is ready.
 */
#include "base/strings/stringprintf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// Formats into a buffer of `size` characters and returns the full length of the text, or a
// negative value on a formatting error.
int FormatInto(char* buffer, size_t size, const char* format, va_list ap) {
  va_list copy;
  // vsnprintf uses up the list it is given, and StringAppendV may format several times from the
  // same `ap`.
  va_copy(copy, ap);
  int result = vsnprintf(buffer, size, format, copy);
  va_end(copy);
  return result;
}

}  // namespace

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char stack_buffer[internal::kStackFormatBufferSize];
  // The caller's errno is put back on every way out, so building a message about an error does not
  // disturb that error.
  int saved_errno = errno;
  errno = 0;
  int length = FormatInto(stack_buffer, sizeof(stack_buffer), format, ap);
  if (length < 0) {
    errno = saved_errno;
    return;
  }
  // The returned length leaves out the terminator: 1023 characters fit the 1024-byte buffer, while
  // 1024 go on to the heap with a size of 1025.
  if (static_cast<size_t>(length) < sizeof(stack_buffer)) {
    dst->append(stack_buffer, length);
    errno = saved_errno;
    return;
  }
  size_t size = static_cast<size_t>(length) + 1;
  // The size comes from the measured length, so one pass normally does; another follows only if
  // the text came out longer this time. A size above the limit ends the loop with nothing
  // appended.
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

// A formatting error gives an empty string, which the caller cannot tell from a text that is
// really empty.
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
  // Clearing comes before formatting, so no argument may point into `dst`. After a formatting
  // error the result is empty.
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

namespace {

using Kind = WideFormatArg::Kind;

// Hands out the arguments in order; reading past the end is an error.
class ArgumentReader {
 public:
  ArgumentReader(const WideFormatArg* args, size_t count) : args_(args), count_(count) {}

  // Null means that the format asks for more arguments than were passed; the callers turn it into
  // a formatting error.
  const WideFormatArg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }
  bool AllUsed() const { return next_ == count_; }

 private:
  const WideFormatArg* args_;
  size_t count_;
  size_t next_ = 0;
};

bool IsInteger(const WideFormatArg& arg) {
  return arg.kind() == Kind::kSigned || arg.kind() == Kind::kUnsigned;
}

// One conversion: "%", flags, width, precision, length modifiers and the conversion letter.
struct Conversion {
  std::string flags;
  // In both numbers -1 means "not given". A negative "*" precision counts as not given too,
  // because the precision is used only when it is >= 0.
  int width = -1;
  int precision = -1;
  char letter = 0;
};

// Reads a width or precision: digits, or "*" taking an integer argument.
bool ReadNumber(const char16*& p, ArgumentReader& reader, int* number) {
  if (*p == u'*') {
    ++p;
    const WideFormatArg* arg = reader.Next();
    if (arg == nullptr || !IsInteger(*arg)) return false;
    *number = static_cast<int>(arg->signed_value());
    return true;
  }
  // A missing number is no error: `number` keeps the caller's preset, which is -1 for a width and
  // 0 for a precision after a bare ".".
  if (*p < u'0' || *p > u'9') return true;
  int value = 0;
  while (*p >= u'0' && *p <= u'9') {
    // Tested before the multiplication so that `value` cannot overflow: the largest number that
    // gets through is 1000000009, which still fits an int.
    if (value > 100000000) return false;
    value = value * 10 + (*p++ - u'0');
  }
  *number = value;
  return true;
}

// Parses the conversion after "%" and leaves `p` after its letter.
bool ParseConversion(const char16*& p, ArgumentReader& reader, Conversion* conversion) {
  // Leading zeros are taken as flags before the width is read, so "%08d" gives the flag "0" and
  // the width 8.
  while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
    conversion->flags.push_back(static_cast<char>(*p++));
  }
  if (!ReadNumber(p, reader, &conversion->width)) return false;
  if (conversion->width < 0 && conversion->width != -1) {
    conversion->flags.push_back('-');  // a negative "*" width pads on the right
    conversion->width = -conversion->width;
  }
  if (*p == u'.') {
    ++p;
    conversion->precision = 0;
    if (!ReadNumber(p, reader, &conversion->precision)) return false;
  }
  // Length modifiers only describe the argument's size, which the argument itself knows.
  while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'z' || *p == u'j' || *p == u't' ||
         *p == u'q') {
    ++p;
  }
  // The tests stop at the first mismatch, so a format that ends in "I" is not read past its
  // terminator.
  if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') p += 3;
  // Rejects a format that ends inside a conversion, as "50%" does, and letters that would not
  // survive the cast to char.
  if (*p == 0 || *p > 0x7F) return false;
  conversion->letter = static_cast<char>(*p++);
  return true;
}

// The narrow printf spec of a numeric conversion, with the given length modifier.
std::string NarrowSpec(const Conversion& conversion, const char* length) {
  // The length modifier of the wide format is replaced by one that fits the stored value:
  // "%-8.3hd" becomes "%-8.3lld".
  std::string spec = "%" + conversion.flags;
  if (conversion.width >= 0) spec += std::to_string(conversion.width);
  if (conversion.precision >= 0) spec += "." + std::to_string(conversion.precision);
  return spec + length + conversion.letter;
}

template <typename T>
bool AppendNumber(const std::string& spec, T value, string16* out) {
  // The first call only measures. The buffer gets one more byte for the terminator, which is cut
  // off again afterwards: 42 with "%5lld" measures 5 and uses 6 bytes. T must match the letter and
  // length modifier in `spec`.
  int length = snprintf(nullptr, 0, spec.c_str(), value);
  if (length < 0) return false;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  snprintf(&text[0], text.size(), spec.c_str(), value);
  text.resize(static_cast<size_t>(length));
  out->append(text.begin(), text.end());  // numbers are ASCII
  return true;
}

// Text with the conversion's precision (at most that many units) and width (space padding).
void AppendPadded(const Conversion& conversion, const string16& text, string16* out) {
  size_t length = text.size();
  if (conversion.precision >= 0)
    length = std::min(length, static_cast<size_t>(conversion.precision));
  // "%5.2s" with "abcd" keeps 2 units and pads with 3 spaces. The comparison is made as int
  // because an absent width of -1 would become huge as an unsigned number.
  size_t padding = conversion.width > static_cast<int>(length)
                       ? static_cast<size_t>(conversion.width) - length
                       : 0;
  bool left = conversion.flags.find('-') != std::string::npos;
  if (!left) out->append(padding, u' ');
  out->append(text, 0, length);
  if (left) out->append(padding, u' ');
}

bool AppendConversion(const Conversion& conversion, ArgumentReader& reader, string16* out) {
  // Handled before Next() so that "%%" uses up no argument.
  if (conversion.letter == '%') {
    out->push_back(u'%');
    return true;
  }
  const WideFormatArg* arg = reader.Next();
  if (arg == nullptr) return false;
  switch (conversion.letter) {
    case 'd':
    case 'i':
      if (!IsInteger(*arg)) return false;
      return AppendNumber(NarrowSpec(conversion, "ll"), static_cast<long long>(arg->signed_value()),
                          out);
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (!IsInteger(*arg)) return false;
      return AppendNumber(NarrowSpec(conversion, "ll"),
                          static_cast<unsigned long long>(arg->unsigned_value()), out);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (arg->kind() != Kind::kDouble) return false;
      return AppendNumber(NarrowSpec(conversion, ""), arg->double_value(), out);
    case 'p':
      if (arg->kind() != Kind::kPointer) return false;
      return AppendNumber(NarrowSpec(conversion, ""), arg->pointer_value(), out);
    case 'c':
      if (!IsInteger(*arg)) return false;
      AppendPadded(conversion, string16(1, static_cast<char16>(arg->unsigned_value())), out);
      return true;
    case 's':
    case 'S':
      if (arg->kind() == Kind::kWideText) {
        AppendPadded(conversion, arg->wide_text() ? arg->wide_text() : u"(null)", out);
        return true;
      }
      if (arg->kind() == Kind::kNarrowText) {
        AppendPadded(conversion, UTF8ToWide(arg->narrow_text() ? arg->narrow_text() : "(null)"),
                     out);
        return true;
      }
      return false;
    default:
      return false;  // "%n" and unknown conversions
  }
}

}  // namespace

bool StringAppendWide(string16* dst, const char16* format, const WideFormatArg* args,
                      size_t count) {
  ArgumentReader reader(args, count);
  // Text is collected here so that a failure halfway leaves `dst` unchanged.
  string16 out;
  for (const char16* p = format; *p != 0;) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    Conversion conversion;
    if (!ParseConversion(p, reader, &conversion) || !AppendConversion(conversion, reader, &out)) {
      return false;
    }
    if (out.size() >= internal::kMaxFormatBufferSize) return false;
  }
  // `count` leaves out the filler element that StringAppendF adds to its array, so only real
  // arguments can be left over.
  if (!reader.AllUsed()) return false;
  dst->append(out);
  return true;
}

}  // namespace base
