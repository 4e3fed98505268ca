/*
 * Declares read-only text views that can be passed around without copying the text, one for bytes
 * and one for UTF-16 units. Each holds a pointer and a length into memory owned elsewhere, so that
 * memory must outlive the view. Strings convert to views implicitly, while going back to an owning
 * string is an explicit call that copies. Forward searches begin at pos and backward ones move
 * from pos down to 0, and the indexes they return can be handed to substr.
 */
#pragma once

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>

#include "base/strings/string16.h"

namespace base {

// A non-owning view of narrow text: a pointer and a length, no terminator needed.
class StringPiece {
 public:
  using size_type = size_t;
  // The largest size_t, used both for "not found" and for "to the end": substr cuts it down to
  // what is left, and the backward searches cut it to the last index.
  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr StringPiece() : ptr_(nullptr), length_(0) {}
  // Counts up to the first zero byte, so text with embedded zeros needs the pointer and length
  // form; null gives an empty view.
  StringPiece(const char* str) : ptr_(str), length_(str ? std::strlen(str) : 0) {}  // NOLINT
  // Keeps the string's buffer pointer: a view of a temporary string dangles once the full
  // expression ends, and a view of a longer-lived one dangles once that string reallocates.
  StringPiece(const std::string& str) : ptr_(str.data()), length_(str.size()) {}    // NOLINT
  constexpr StringPiece(const char* data, size_type length) : ptr_(data), length_(length) {}

  const char* data() const { return ptr_; }
  size_type size() const { return length_; }
  size_type length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // There is no range check: i must be below size().
  char operator[](size_type i) const { return ptr_[i]; }
  const char* begin() const { return ptr_; }
  const char* end() const { return ptr_ + length_; }

  std::string as_string() const { return empty() ? std::string() : std::string(ptr_, length_); }
  void AppendToString(std::string* target) const;
  void CopyToString(std::string* target) const;

  size_type find(char c, size_type pos = 0) const;
  size_type find(StringPiece s, size_type pos = 0) const;
  size_type find_first_of(StringPiece set, size_type pos = 0) const;
  size_type find_first_of(char c, size_type pos = 0) const { return find(c, pos); }
  size_type find_first_not_of(StringPiece set, size_type pos = 0) const;
  size_type find_last_of(StringPiece set, size_type pos = npos) const;
  size_type find_last_not_of(StringPiece set, size_type pos = npos) const;
  StringPiece substr(size_type pos, size_type n = npos) const;

  bool operator==(StringPiece other) const;
  bool operator!=(StringPiece other) const { return !(*this == other); }

 private:
  const char* ptr_;
  size_type length_;
};

std::ostream& operator<<(std::ostream& out, StringPiece piece);

// The same over UTF-16 units, with the subset of searches wide text needs.
class StringPiece16 {
 public:
  using size_type = size_t;
  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr StringPiece16() : ptr_(nullptr), length_(0) {}
  StringPiece16(const char16* str);                                              // NOLINT
  StringPiece16(const string16& str) : ptr_(str.data()), length_(str.size()) {}  // NOLINT
  constexpr StringPiece16(const char16* data, size_type length) : ptr_(data), length_(length) {}

  const char16* data() const { return ptr_; }
  // Counts 16-bit units, so a character stored as a surrogate pair adds 2.
  size_type size() const { return length_; }
  size_type length() const { return length_; }
  bool empty() const { return length_ == 0; }
  char16 operator[](size_type i) const { return ptr_[i]; }

  string16 as_string() const { return empty() ? string16() : string16(ptr_, length_); }
  void AppendToString(string16* target) const;
  void CopyToString(string16* target) const;

  size_type find(char16 c, size_type pos = 0) const;
  size_type find_first_not_of(StringPiece16 set, size_type pos = 0) const;
  size_type find_last_not_of(StringPiece16 set, size_type pos = npos) const;
  StringPiece16 substr(size_type pos, size_type n = npos) const;

  bool operator==(StringPiece16 other) const;
  bool operator!=(StringPiece16 other) const { return !(*this == other); }

 private:
  const char16* ptr_;
  size_type length_;
};

}  // namespace base
