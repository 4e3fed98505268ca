#pragma once

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace base {

// An immutable path value with POSIX rules: '/' is the only separator, there are no drive
// letters. The value is the native byte string the kernel takes, so names that are not valid
// UTF-8 stay reachable; the empty value stands for "no path".
class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;

  static constexpr CharType kSeparators[] = "/";
  static constexpr CharType kCurrentDirectory[] = ".";
  static constexpr CharType kParentDirectory[] = "..";

  FilePath() = default;
  // Keeps only the part before the first NUL.
  explicit FilePath(StringPiece path);
  FilePath(const FilePath&) = default;
  FilePath& operator=(const FilePath&) = default;

  bool operator==(const FilePath& other) const { return path_ == other.path_; }
  bool operator!=(const FilePath& other) const { return path_ != other.path_; }
  bool operator<(const FilePath& other) const { return path_ < other.path_; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }

  static bool IsSeparator(CharType character);

  // The folder holding this path; "." when there is none.
  FilePath DirName() const;
  // The last component; a root stays itself.
  FilePath BaseName() const;
  FilePath StripTrailingSeparators() const;

  FilePath Append(StringPiece component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }
  FilePath AppendASCII(StringPiece component) const { return Append(component); }

  // When `child` lies below this path, appends the part of `child` below it to `*path` (when
  // given) and returns true.
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // The root (when absolute) followed by each name, e.g. "/", "a", "b".
  void GetComponents(std::vector<StringType>* components) const;

  // True when a component is made only of dots and blanks and holds "..".
  bool ReferencesParent() const;

  FilePath AsEndingWithSeparator() const;

  // Paths are UTF-8 bytes already: both conversions keep the bytes as they are.
  static FilePath FromUTF8Unsafe(StringPiece utf8);
  std::string AsUTF8Unsafe() const { return path_; }

 private:
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

}  // namespace base
