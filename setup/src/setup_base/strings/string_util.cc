/*
 * Formats wide and narrow text printf-style and offers two small UTF-16 helpers. Wide formatting
 * goes through FormatWide, which copies literal text and, for each directive, has ParseSpec fill a
 * Spec and AppendOne check the value's kind and print it. Numbers go to the C library through a
 * rebuilt narrow directive, while text and single units are padded here. One argument index moves
 * through the values in order, shared by "*" fields and conversions. An error gives up the whole
 * call, so the caller's string receives complete results or nothing.
 */
#include "setup_base/strings/string_util.h"

#include <cstdio>
#include <memory>

namespace obase {
inline namespace vokinst {
namespace {

constexpr size_t kStackBufferSize = 1024;

// The parsed form of one conversion directive (such as "%-5d").
struct Spec {
  // Kept as written for the C library; the two booleans repeat what AppendPadded needs.
  std::string flags;
  bool left_align = false;
  bool zero_pad = false;
  int width = -1;
  // -1 means not given, which differs from 0: "%f" prints six decimals, "%.0f" none.
  int precision = -1;
  int bits = 32;  // integer width chosen by the length modifier
  char16_t conversion = 0;
};

// Reads a conversion at `format[*pos]` (just after the '%'), taking "*" values from `args`.
bool ParseSpec(const char16_t* format, size_t* pos, const FormatArgs& args, size_t* next_arg,
               Spec* spec) {
  // Stars consume values ahead of the one to print: "%*d" with 5 and 42 takes 5 as the width and
  // leaves 42 for the caller.
  auto take_int = [&](int* value) {
    if (*next_arg >= args.count) return false;
    const FormatArg& arg = args.values[(*next_arg)++];
    if (arg.kind() == FormatArg::Kind::kSigned) {
      *value = static_cast<int>(arg.signed_value());
    } else if (arg.kind() == FormatArg::Kind::kUnsigned) {
      *value = static_cast<int>(arg.unsigned_value());
    } else {
      return false;
    }
    return true;
  };
  size_t p = *pos;
  for (;; ++p) {
    const char16_t c = format[p];
    if (c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0') {
      spec->flags.push_back(static_cast<char>(c));
      if (c == u'-') spec->left_align = true;
      if (c == u'0') spec->zero_pad = true;
    } else {
      break;
    }
  }
  if (format[p] == u'*') {
    int width = 0;
    if (!take_int(&width)) return false;
    // As in printf, a negative star width means left alignment: -6 becomes the "-" flag and width
    // 6.
    if (width < 0) {
      spec->left_align = true;
      spec->flags.push_back('-');
      width = -width;
    }
    spec->width = width;
    ++p;
  } else {
    while (format[p] >= u'0' && format[p] <= u'9') {
      spec->width = (spec->width < 0 ? 0 : spec->width) * 10 + (format[p] - u'0');
      // The limit keeps the next step within int: 100,000,000 * 10 + 9 is still below
      // 2,147,483,647.
      if (spec->width > 100000000) return false;
      ++p;
    }
  }
  if (format[p] == u'.') {
    ++p;
    // A dot without digits counts as precision 0.
    spec->precision = 0;
    if (format[p] == u'*') {
      int precision = 0;
      if (!take_int(&precision)) return false;
      // A negative star precision counts as not given.
      spec->precision = precision < 0 ? -1 : precision;
      ++p;
    } else {
      while (format[p] >= u'0' && format[p] <= u'9') {
        spec->precision = spec->precision * 10 + (format[p] - u'0');
        if (spec->precision > 100000000) return false;
        ++p;
      }
    }
  }
  // Length modifiers.
  if (format[p] == u'h') {
    spec->bits = 16;
    ++p;
    if (format[p] == u'h') {
      spec->bits = 8;
      ++p;
    }
  } else if (format[p] == u'l') {
    // A single "l" leaves bits at 32.
    ++p;
    if (format[p] == u'l') {
      spec->bits = 64;
      ++p;
    }
  } else if (format[p] == u'I') {
    // Each test runs only if the one before it matched, so the look-ahead cannot pass the
    // terminating zero. A bare "I" means 64 bits.
    if (format[p + 1] == u'6' && format[p + 2] == u'4') {
      spec->bits = 64;
      p += 3;
    } else if (format[p + 1] == u'3' && format[p + 2] == u'2') {
      p += 3;
    } else {
      spec->bits = 64;
      ++p;
    }
  } else if (format[p] == u'z' || format[p] == u'j' || format[p] == u't' || format[p] == u'q') {
    spec->bits = 64;
    ++p;
  } else if (format[p] == u'L') {
    // "L" changes nothing, because FormatArg already holds every floating-point value as a double.
    ++p;
  }
  spec->conversion = format[p];
  // The format ended inside a directive, as in "100%".
  if (spec->conversion == 0) return false;
  *pos = p + 1;
  return true;
}

// Pads "%c" and "%s" output: "ab" at width 5 gets three fill units. Text longer than the width is
// kept whole, and zeros are used on the left only, since on the right they would alter the value
// shown.
void AppendPadded(std::u16string* out, std::u16string_view text, const Spec& spec) {
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t pad = width > text.size() ? width - text.size() : 0;
  if (!spec.left_align) out->append(pad, spec.zero_pad ? u'0' : u' ');
  out->append(text);
  if (spec.left_align) out->append(pad, u' ');
}

// Formats one numeric value through the C library and widens the (ASCII) result.
template <typename T>
bool AppendThroughPrintf(std::u16string* out, const Spec& spec, const char* length, char conversion,
                         T value) {
  // Star values are written out as digits here, so the C library gets just one argument. With "ll"
  // as the length, "%-5d" becomes "%-5lld".
  std::string narrow_spec = "%" + spec.flags;
  if (spec.width >= 0) narrow_spec += std::to_string(spec.width);
  if (spec.precision >= 0) narrow_spec += "." + std::to_string(spec.precision);
  narrow_spec += length;
  narrow_spec.push_back(conversion);
  // The first call only measures; the second writes into a buffer of that size plus the
  // terminator, which is then dropped.
  const int needed = std::snprintf(nullptr, 0, narrow_spec.c_str(), value);
  if (needed < 0 || static_cast<size_t>(needed) >= kMaxFormattedLength) return false;
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(text.data(), text.size(), narrow_spec.c_str(), value);
  text.pop_back();
  // The cast stops a byte above 0x7F from being sign-extended into a wrong unit.
  for (char c : text) out->push_back(static_cast<unsigned char>(c));
  return true;
}

bool AppendInteger(std::u16string* out, const Spec& spec, const FormatArg& arg) {
  uint64_t raw = 0;
  if (arg.kind() == FormatArg::Kind::kSigned) {
    raw = static_cast<uint64_t>(arg.signed_value());
  } else if (arg.kind() == FormatArg::Kind::kUnsigned) {
    raw = arg.unsigned_value();
  } else {
    return false;
  }
  const char conversion = static_cast<char>(spec.conversion);
  const bool is_signed = conversion == 'd' || conversion == 'i';
  // 64 is handled apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t mask = spec.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << spec.bits) - 1;
  raw &= mask;
  if (is_signed) {
    int64_t value = static_cast<int64_t>(raw);
    // Sign-extends the narrowed value: 65535 under "%hd" is 0xFFFF with bit 15 set, so the upper
    // bits are filled and -1 is printed. "%hu" skips this and prints 65535.
    if (spec.bits < 64 && (raw >> (spec.bits - 1)) != 0) {
      value = static_cast<int64_t>(raw | ~mask);
    }
    return AppendThroughPrintf(out, spec, "ll", conversion, static_cast<long long>(value));
  }
  return AppendThroughPrintf(out, spec, "ll", conversion, static_cast<unsigned long long>(raw));
}

bool AppendOne(std::u16string* out, const Spec& spec, const FormatArg& arg) {
  switch (spec.conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X':
      return AppendInteger(out, spec, arg);
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
      // Integers are refused, not converted.
      if (arg.kind() != FormatArg::Kind::kDouble) return false;
      return AppendThroughPrintf(out, spec, "", static_cast<char>(spec.conversion),
                                 arg.double_value());
    case u'c': {
      char16_t unit = 0;
      if (arg.kind() == FormatArg::Kind::kSigned) {
        unit = static_cast<char16_t>(arg.signed_value());
      } else if (arg.kind() == FormatArg::Kind::kUnsigned) {
        unit = static_cast<char16_t>(arg.unsigned_value());
      } else {
        return false;
      }
      AppendPadded(out, std::u16string_view(&unit, 1), spec);
      return true;
    }
    case u's': {
      if (arg.kind() != FormatArg::Kind::kWideString) return false;
      std::u16string_view text = arg.text();
      // Precision counts UTF-16 units: "%.3s" of "abcdef" gives "abc".
      if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
        text = text.substr(0, static_cast<size_t>(spec.precision));
      }
      AppendPadded(out, text, spec);
      return true;
    }
    case u'p': {
      const void* pointer = nullptr;
      if (arg.kind() == FormatArg::Kind::kPointer) {
        pointer = arg.pointer();
      } else if (arg.kind() == FormatArg::Kind::kUnsigned) {
        pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(arg.unsigned_value()));
      } else if (arg.kind() == FormatArg::Kind::kSigned) {
        pointer = reinterpret_cast<const void*>(static_cast<intptr_t>(arg.signed_value()));
      } else {
        return false;
      }
      return AppendThroughPrintf(out, spec, "", 'p', pointer);
    }
    default:
      return false;
  }
}

bool FormatWide(std::u16string* out, const char16_t* format, const FormatArgs& args) {
  size_t next_arg = 0;
  for (size_t p = 0; format[p] != 0;) {
    if (format[p] != u'%') {
      out->push_back(format[p++]);
      continue;
    }
    ++p;
    // Only an adjacent "%%" is a literal percent sign; it takes no value.
    if (format[p] == u'%') {
      out->push_back(u'%');
      ++p;
      continue;
    }
    Spec spec;
    if (!ParseSpec(format, &p, args, &next_arg, &spec)) return false;
    // Checked after parsing, since stars may have used up the last value. Surplus values at the
    // end are ignored.
    if (next_arg >= args.count) return false;
    if (!AppendOne(out, spec, args.values[next_arg++])) return false;
    if (out->size() >= kMaxFormattedLength) return false;
  }
  return true;
}

}  // namespace

void StringAppendFormatV(std::u16string* out, const char16_t* format, const FormatArgs& args) {
  if (out == nullptr || format == nullptr) return;
  // FormatWide may fail with part of the text written, so it works on a scratch string. This also
  // keeps arguments that view *out valid until the append.
  std::u16string text;
  if (!FormatWide(&text, format, args)) return;
  out->append(text);
}

void StringAppendFormatVA(std::string* out, const char* format, va_list args) {
  if (out == nullptr || format == nullptr) return;
  char stack_buffer[kStackBufferSize];
  va_list copy;
  va_copy(copy, args);
  const int result = std::vsnprintf(stack_buffer, sizeof(stack_buffer), format, copy);
  va_end(copy);
  if (result < 0) return;
  // The terminator needs room too: 1023 characters fit the stack buffer, 1024 go to the heap with
  // needed at 1025.
  if (static_cast<size_t>(result) < sizeof(stack_buffer)) {
    out->append(stack_buffer, static_cast<size_t>(result));
    return;
  }
  // The C library reports the length it needs, so one exact heap buffer replaces the doubling.
  const size_t needed = static_cast<size_t>(result) + 1;
  // needed includes the terminator, so the longest accepted text is one character below the limit.
  if (needed > kMaxFormattedLength) return;
  std::unique_ptr<char[]> heap_buffer(new char[needed]);
  va_copy(copy, args);
  const int written = std::vsnprintf(heap_buffer.get(), needed, format, copy);
  va_end(copy);
  if (written < 0 || static_cast<size_t>(written) >= needed) return;
  out->append(heap_buffer.get(), static_cast<size_t>(written));
}

void StringAppendFormatA(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringAppendFormatVA(out, format, args);
  va_end(args);
}

void StringFormatA(std::string* out, const char* format, ...) {
  if (out == nullptr) return;
  // Clearing first leaves an empty string after a failure, so no argument may point into *out.
  out->clear();
  va_list args;
  va_start(args, format);
  StringAppendFormatVA(out, format, args);
  va_end(args);
}

size_t ReplaceAll(std::u16string* text, const std::u16string& search,
                  const std::u16string& replacement) {
  // An empty search text would be found again at the same position without end.
  if (text == nullptr || text->empty() || search.empty()) return 0;
  size_t count = 0;
  std::u16string result;
  result.reserve(text->size());
  size_t from = 0;
  for (size_t at = text->find(search); at != std::u16string::npos; at = text->find(search, from)) {
    result.append(*text, from, at - from);
    result.append(replacement);
    // Continues behind the match in the source: replacing "aa" by "b" in "aaa" gives "ba" and a
    // count of 1.
    from = at + search.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(*text, from, std::u16string::npos);
  // *text stays unchanged until this swap, so search or replacement may be the same string as
  // *text.
  text->swap(result);
  return count;
}

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  auto fold = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  // Folding maps one unit to one unit, so texts of different length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace vokinst
}  // namespace obase
