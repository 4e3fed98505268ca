/*
 * Splits, joins and compares paths purely as text, without touching the file system. The editing
 * methods work on a copy, usually after stripping its trailing separators. GetComponents takes a
 * path apart by alternating BaseName and DirName, and relies on DirName returning a root or "."
 * unchanged in order to stop. AppendRelativePath and ReferencesParent then work on whole
 * components rather than on raw characters.
 */
#include "base/files/file_path.h"

#include <algorithm>

namespace base {

namespace {

// There are no drive letters: the root separator is at index 0 and a path may start with a
// double-separator root ("//").
constexpr std::string::size_type kStart = 1;

bool AreAllSeparators(const std::string& input) {
  return std::all_of(input.begin(), input.end(), FilePath::IsSeparator);
}

}  // namespace

constexpr FilePath::CharType FilePath::kSeparators[];
constexpr FilePath::CharType FilePath::kCurrentDirectory[];
constexpr FilePath::CharType FilePath::kParentDirectory[];

FilePath::FilePath(StringPiece path) : path_(path.data(), path.size()) {
  StringType::size_type nul_pos = path_.find('\0');
  if (nul_pos != StringType::npos) path_.erase(nul_pos);
}

bool FilePath::IsSeparator(CharType character) { return character == kSeparators[0]; }

void FilePath::StripTrailingSeparatorsInternal() {
  // A single root separator is never removed; "//" keeps both; three or more leading separators
  // become one.
  StringType::size_type last_stripped = StringType::npos;
  for (StringType::size_type pos = path_.length(); pos > kStart && IsSeparator(path_[pos - 1]);
       --pos) {
    // At pos 2 a separator that follows another one goes only if the third was just stripped: "//"
    // stays, while "///" shrinks to "//" and then to "/". For "a/" the first character is no
    // separator, so the slash goes.
    if (pos != kStart + 1 || last_stripped == kStart + 2 || !IsSeparator(path_[kStart - 1])) {
      path_.resize(pos - 1);
      last_stripped = pos;
    }
  }
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  return new_path;
}

// Examples: "/a/b/" gives "/a", "/a" gives "/", "//a" gives "//" and "a" gives ".".
FilePath FilePath::DirName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  StringType& path = new_path.path_;
  StringType::size_type last_separator = path.find_last_of(kSeparators);
  if (last_separator == StringType::npos) {
    path.clear();  // in the current directory
  } else if (last_separator == 0) {
    path.resize(1);  // in the root
  } else if (last_separator == 1 && IsSeparator(path[0])) {
    path.resize(2);  // in the double-separator root
  } else {
    path.resize(last_separator);
  }
  // Removes a run of separators before the last name: "a//b" was cut to "a/" and now becomes "a".
  new_path.StripTrailingSeparatorsInternal();
  if (path.empty()) path = kCurrentDirectory;
  return new_path;
}

FilePath FilePath::BaseName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  StringType& path = new_path.path_;
  StringType::size_type last_separator = path.find_last_of(kSeparators);
  // In a bare root the last separator is also the last character, so the root is kept instead of
  // being erased to nothing.
  if (last_separator != StringType::npos && last_separator < path.length() - 1) {
    path.erase(0, last_separator + 1);
  }
  return new_path;
}

FilePath FilePath::Append(StringPiece component) const {
  StringPiece appended = component;
  StringPiece::size_type nul_pos = component.find('\0');
  if (nul_pos != StringPiece::npos) appended = component.substr(0, nul_pos);

  // Appending "a" to "." gives "a", not "./a".
  if (path_ == kCurrentDirectory) return FilePath(appended);

  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  // An empty path gets no separator, which would turn the relative "a" into the absolute "/a". A
  // root already ends with one.
  if (!appended.empty() && !new_path.path_.empty() && !IsSeparator(new_path.path_.back())) {
    new_path.path_.push_back(kSeparators[0]);
  }
  new_path.path_.append(appended.data(), appended.size());
  return new_path;
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  std::vector<StringType> parent_components;
  std::vector<StringType> child_components;
  GetComponents(&parent_components);
  child.GetComponents(&child_components);
  // The child must be strictly deeper, so a path is not below itself. The size test also keeps
  // std::equal within child_components. Comparing components means "/ab" does not count as below
  // "/a".
  if (parent_components.empty() || parent_components.size() >= child_components.size()) {
    return false;
  }
  if (!std::equal(parent_components.begin(), parent_components.end(), child_components.begin())) {
    return false;
  }
  if (path != nullptr) {
    // The remainder is added to whatever *path already holds: parent "/a", child "/a/b/c" and
    // *path "/x" give "/x/b/c".
    for (size_t i = parent_components.size(); i < child_components.size(); ++i) {
      *path = path->Append(child_components[i]);
    }
  }
  return true;
}

void FilePath::GetComponents(std::vector<StringType>* components) const {
  components->clear();
  if (path_.empty()) return;

  std::vector<StringType> reversed;
  FilePath current = *this;
  // For "/a/b" this collects "b" and "a" and stops at "/", which is added last before the order is
  // reversed. A relative path stops at ".", which is left out.
  for (FilePath parent = current.DirName(); current != parent; parent = current.DirName()) {
    FilePath base = current.BaseName();
    // For "///" the base is "/" although the parent differs from the path. Skipping it here keeps
    // the root from being listed twice.
    if (!AreAllSeparators(base.value())) reversed.push_back(base.value());
    current = parent;
  }
  FilePath root = current.BaseName();
  if (!root.empty() && root.value() != kCurrentDirectory) reversed.push_back(root.value());
  components->assign(reversed.rbegin(), reversed.rend());
}

bool FilePath::ReferencesParent() const {
  // A quick test that spares most paths the split. A hit proves nothing yet: "a..b" passes here
  // but fails the component test below.
  if (path_.find(kParentDirectory) == StringType::npos) return false;
  std::vector<StringType> components;
  GetComponents(&components);
  for (const StringType& component : components) {
    if (component.find_first_not_of(". \n\r\t") == StringType::npos &&
        component.find(kParentDirectory) != StringType::npos) {
      return true;
    }
  }
  return false;
}

FilePath FilePath::AsEndingWithSeparator() const {
  // An empty path stays empty, since adding a separator would make it the root.
  if (path_.empty() || IsSeparator(path_.back())) return *this;
  FilePath new_path(*this);
  new_path.path_.push_back(kSeparators[0]);
  return new_path;
}

FilePath FilePath::FromUTF8Unsafe(StringPiece utf8) { return FilePath(utf8); }

}  // namespace base
