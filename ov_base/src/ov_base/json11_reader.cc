// The reader of Json11Parse: one pass over the text, each byte looked at a fixed number of times,
// values built in place. It reads what json11 reads: string bytes pass through as they are (a
// file of an earlier client may hold text that is not UTF-8), and an escaped surrogate without
// its partner becomes U+FFFD so the rest of the text is still read.
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "ov_base/json11_format.h"

namespace ov_base {
namespace {

// Numbers are read in the C locale whatever the host set, as they are written.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Value of one hexadecimal digit, or -1.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

void AppendUtf8(uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

class Json11Reader {
 public:
  Json11Reader(const std::string& text, const Json11MemberFilter& keep)
      : text_(text), keep_(keep) {}

  bool ReadDocument(nlohmann::json& out) {
    // A byte-order mark that another writer put first is not part of the text.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    SkipWhitespace();
    if (!ReadValue(&out, 0)) return false;
    SkipWhitespace();
    return pos_ == text_.size();
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipWhitespace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }

  bool Consume(char expected) {
    SkipWhitespace();
    if (AtEnd() || Peek() != expected) return false;
    ++pos_;
    return true;
  }

  // One value into `*out`, or, when `out` is null, read and checked the same way with nothing
  // built. The root is at depth 0; no value may lie kMaxJson11Nesting levels deep.
  bool ReadValue(nlohmann::json* out, int depth) {
    if (depth >= kMaxJson11Nesting) return false;
    SkipWhitespace();
    if (AtEnd()) return false;
    switch (Peek()) {
      case '{':
        return ReadObject(out, depth);
      case '[':
        return ReadArray(out, depth);
      case '"':
        if (!out) {
          skipped_text_.clear();
          return ReadString(skipped_text_);
        }
        *out = std::string();
        return ReadString(out->get_ref<std::string&>());
      case 't':
        return ReadLiteral("true", true, out);
      case 'f':
        return ReadLiteral("false", false, out);
      case 'n':
        return ReadLiteral("null", nullptr, out);
      default:
        return ReadNumber(out);
    }
  }

  bool ReadLiteral(const char* word, nlohmann::json value, nlohmann::json* out) {
    const size_t length = std::char_traits<char>::length(word);
    if (text_.compare(pos_, length, word) != 0) return false;
    pos_ += length;
    if (out) *out = std::move(value);
    return true;
  }

  // After an item of a container: a comma, or its closing character, which sets `closed`.
  bool ReadItemEnd(char close, bool& closed) {
    SkipWhitespace();
    if (AtEnd()) return false;
    const char next = text_[pos_++];
    closed = next == close;
    return closed || next == ',';
  }

  bool ReadObject(nlohmann::json* out, int depth) {
    ++pos_;  // '{'
    nlohmann::json::object_t* members = nullptr;
    if (out) {
      *out = nlohmann::json::object();
      members = &out->get_ref<nlohmann::json::object_t&>();
    }
    if (Consume('}')) return true;
    std::string name;
    for (bool closed = false; !closed;) {
      SkipWhitespace();
      if (AtEnd() || Peek() != '"') return false;
      name.clear();
      if (!ReadString(name) || !Consume(':')) return false;
      nlohmann::json* value = nullptr;
      if (members && (!keep_ || keep_(depth, name))) {
        // Files this component writes are sorted, so the hint makes each insertion constant
        // time; a repeated name keeps its last value.
        value = &members->emplace_hint(members->end(), std::move(name), nullptr)->second;
      }
      if (!ReadValue(value, depth + 1) || !ReadItemEnd('}', closed)) return false;
    }
    return true;
  }

  bool ReadArray(nlohmann::json* out, int depth) {
    ++pos_;  // '['
    nlohmann::json::array_t* items = nullptr;
    if (out) {
      *out = nlohmann::json::array();
      items = &out->get_ref<nlohmann::json::array_t&>();
    }
    if (Consume(']')) return true;
    for (bool closed = false; !closed;) {
      if (items) items->emplace_back();
      if (!ReadValue(items ? &items->back() : nullptr, depth + 1) || !ReadItemEnd(']', closed))
        return false;
    }
    return true;
  }

  // Four hexadecimal digits at the position, or -1.
  int ReadHexQuad() {
    if (text_.size() - pos_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigit(text_[pos_ + i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    pos_ += 4;
    return value;
  }

  // After the "\u": one code unit, or a surrogate pair when its partner follows.
  bool ReadUnicodeEscape(std::string& out) {
    const int unit = ReadHexQuad();
    if (unit < 0) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
      const size_t partner = pos_;
      pos_ += 2;
      const int low = ReadHexQuad();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        return true;
      }
      pos_ = partner;  // not a partner: read as an escape of its own
    }
    AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, out);
    return true;
  }

  bool ReadString(std::string& out) {
    ++pos_;  // '"'
    for (;;) {
      // Plain bytes are copied in runs.
      const size_t run_start = pos_;
      while (!AtEnd()) {
        const unsigned char ch = static_cast<unsigned char>(Peek());
        if (ch == '"' || ch == '\\' || ch < 0x20) break;
        ++pos_;
      }
      out.append(text_, run_start, pos_ - run_start);
      if (AtEnd()) return false;
      const char ch = text_[pos_++];
      if (ch == '"') return true;
      if (ch != '\\') return false;  // a control character
      if (AtEnd()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!ReadUnicodeEscape(out)) return false;
          break;
        default:
          return false;
      }
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: an integer that fits 64 bits stays one
  // (unsigned when not negative), everything else is a double.
  bool ReadNumber(nlohmann::json* out) {
    const size_t start = pos_;
    if (!AtEnd() && Peek() == '-') ++pos_;
    if (AtEnd() || !IsDigit(Peek())) return false;
    if (Peek() == '0') {
      ++pos_;
    } else {
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    bool integral = true;
    if (!AtEnd() && Peek() == '.') {
      integral = false;
      ++pos_;
      if (AtEnd() || !IsDigit(Peek())) return false;
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (AtEnd() || !IsDigit(Peek())) return false;
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    if (!out) return true;
    const std::string number = text_.substr(start, pos_ - start);
    if (integral) {
      errno = 0;
      char* end = nullptr;
      if (number[0] == '-') {
        const long long value = std::strtoll(number.c_str(), &end, 10);
        if (errno == 0) {
          *out = static_cast<int64_t>(value);
          return true;
        }
      } else {
        const unsigned long long value = std::strtoull(number.c_str(), &end, 10);
        if (errno == 0) {
          *out = static_cast<uint64_t>(value);
          return true;
        }
      }
    }
    *out = strtod_l(number.c_str(), nullptr, CLocale());
    return true;
  }

  const std::string& text_;
  const Json11MemberFilter& keep_;
  size_t pos_ = 0;
  // Where the strings of values left out are read.
  std::string skipped_text_;
};

}  // namespace

bool Json11Parse(const std::string& text, nlohmann::json& out) {
  return Json11Parse(text, out, nullptr);
}

bool Json11Parse(const std::string& text, nlohmann::json& out, const Json11MemberFilter& keep) {
  Json11Reader reader(text, keep);
  if (reader.ReadDocument(out)) return true;
  out = nlohmann::json(nlohmann::json::value_t::discarded);
  return false;
}

}  // namespace ov_base
