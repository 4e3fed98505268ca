/*
 * Implements searching, slicing, comparing and copying for text views that own nothing. Searches
 * return an index counted from the start of the view, not from pos, or npos when nothing is found.
 * Sets of bytes are tested through the lookup table of ByteSet, whereas sets of UTF-16 units are
 * scanned by Contains, so the cost there grows with the size of the set. Empty views may hold a
 * null pointer, so the copying and comparing methods test for emptiness before they pass it on.
 */
#include "base/strings/string_piece.h"

#include <algorithm>
#include <ostream>

namespace base {

namespace {

// A 256-entry membership table of the bytes of a set, built once per search.
struct ByteSet {
  explicit ByteSet(StringPiece set) {
    // The cast keeps bytes of 0x80 and above from becoming negative indexes where char is signed.
    for (size_t i = 0; i < set.size(); ++i) member[static_cast<unsigned char>(set[i])] = true;
  }
  bool Has(char c) const { return member[static_cast<unsigned char>(c)]; }
  bool member[256] = {};
};

bool Contains(StringPiece16 set, char16 c) {
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i] == c) return true;
  }
  return false;
}

}  // namespace

void StringPiece::AppendToString(std::string* target) const {
  if (!empty()) target->append(ptr_, length_);
}

void StringPiece::CopyToString(std::string* target) const {
  if (empty()) {
    target->clear();
  } else {
    target->assign(ptr_, length_);
  }
}

StringPiece::size_type StringPiece::find(char c, size_type pos) const {
  if (pos >= length_) return npos;
  const void* found = std::memchr(ptr_ + pos, c, length_ - pos);
  return found ? static_cast<const char*>(found) - ptr_ : npos;
}

StringPiece::size_type StringPiece::find(StringPiece s, size_type pos) const {
  if (pos > length_) return npos;
  const char* found = std::search(ptr_ + pos, ptr_ + length_, s.ptr_, s.ptr_ + s.length_);
  size_type at = found - ptr_;
  // std::search returns the end when s is absent, and adding the length of s then exceeds length_.
  // In "abc", "bc" gives 1 and 1 + 2 <= 3, while "x" gives 3 and 3 + 1 > 3, hence npos. An empty s
  // is found at pos itself, even when pos equals length_.
  return at + s.length_ <= length_ ? at : npos;
}

StringPiece::size_type StringPiece::find_first_of(StringPiece set, size_type pos) const {
  if (length_ == 0 || set.length_ == 0) return npos;
  if (set.length_ == 1) return find(set[0], pos);
  ByteSet members(set);
  for (size_type i = pos; i < length_; ++i) {
    if (members.Has(ptr_[i])) return i;
  }
  return npos;
}

StringPiece::size_type StringPiece::find_first_not_of(StringPiece set, size_type pos) const {
  if (length_ == 0) return npos;
  if (set.length_ == 0) return 0;
  ByteSet members(set);
  for (size_type i = pos; i < length_; ++i) {
    if (!members.Has(ptr_[i])) return i;
  }
  return npos;
}

StringPiece::size_type StringPiece::find_last_of(StringPiece set, size_type pos) const {
  if (length_ == 0 || set.length_ == 0) return npos;
  ByteSet members(set);
  // pos may be npos, so it is cut to the last index; length_ is at least 1 here. The index is
  // unsigned, so the loop has to stop at 0 from inside: a condition of i >= 0 would always hold.
  for (size_type i = std::min(pos, length_ - 1);; --i) {
    if (members.Has(ptr_[i])) return i;
    if (i == 0) break;
  }
  return npos;
}

StringPiece::size_type StringPiece::find_last_not_of(StringPiece set, size_type pos) const {
  if (length_ == 0) return npos;
  size_type start = std::min(pos, length_ - 1);
  if (set.length_ == 0) return start;
  ByteSet members(set);
  for (size_type i = start;; --i) {
    if (!members.Has(ptr_[i])) return i;
    if (i == 0) break;
  }
  return npos;
}

StringPiece StringPiece::substr(size_type pos, size_type n) const {
  // Limiting pos first keeps length_ - pos from wrapping. With length 5, substr(3) gives 2
  // characters and substr(9) an empty piece at the end.
  if (pos > length_) pos = length_;
  if (n > length_ - pos) n = length_ - pos;
  return StringPiece(ptr_ + pos, n);
}

bool StringPiece::operator==(StringPiece other) const {
  return length_ == other.length_ && (length_ == 0 || std::memcmp(ptr_, other.ptr_, length_) == 0);
}

std::ostream& operator<<(std::ostream& out, StringPiece piece) {
  out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  return out;
}

StringPiece16::StringPiece16(const char16* str) : ptr_(str), length_(0) {
  // A null pointer gives an empty view; measuring it would read through the pointer.
  if (str) length_ = std::char_traits<char16>::length(str);
}

void StringPiece16::AppendToString(string16* target) const {
  if (!empty()) target->append(ptr_, length_);
}

void StringPiece16::CopyToString(string16* target) const {
  if (empty()) {
    target->clear();
  } else {
    target->assign(ptr_, length_);
  }
}

StringPiece16::size_type StringPiece16::find(char16 c, size_type pos) const {
  for (size_type i = pos; i < length_; ++i) {
    if (ptr_[i] == c) return i;
  }
  return npos;
}

StringPiece16::size_type StringPiece16::find_first_not_of(StringPiece16 set, size_type pos) const {
  if (pos >= length_) return npos;
  // An empty set excludes nothing, so the first unit looked at already qualifies.
  if (set.empty()) return pos;
  for (size_type i = pos; i < length_; ++i) {
    if (!Contains(set, ptr_[i])) return i;
  }
  return npos;
}

StringPiece16::size_type StringPiece16::find_last_not_of(StringPiece16 set, size_type pos) const {
  if (length_ == 0) return npos;
  size_type start = std::min(pos, length_ - 1);
  if (set.empty()) return start;
  for (size_type i = start;; --i) {
    if (!Contains(set, ptr_[i])) return i;
    if (i == 0) break;
  }
  return npos;
}

StringPiece16 StringPiece16::substr(size_type pos, size_type n) const {
  if (pos > length_) pos = length_;
  if (n > length_ - pos) n = length_ - pos;
  return StringPiece16(ptr_ + pos, n);
}

bool StringPiece16::operator==(StringPiece16 other) const {
  return length_ == other.length_ &&
         (length_ == 0 || std::char_traits<char16>::compare(ptr_, other.ptr_, length_) == 0);
}

}  // namespace base
