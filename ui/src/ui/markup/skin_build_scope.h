// Bounds the skin files that build one another. "Include" and "ChildBox" start a build of
// another file from inside a build; without bounds a file that includes itself, or includes
// another file thousands of times, recurses or grows without end.
#pragma once

#include <cstddef>
#include <string>

namespace ui {

// One skin file being built, for as long as the object lives. Entering is refused, and the
// reason logged naming the files, when the file is already being built further out (a cycle) or
// when builds nest deeper than kMaxNestedFiles. The outermost build also holds a budget for
// everything built inside it: the files read, the builds started, the controls made and the bytes
// of markup built; once any of them is spent (logged once), the rest of the skin is not built.
// Used on the UI thread; the state is per thread.
class SkinBuildScope {
 public:
  static constexpr int kMaxNestedFiles = 16;
  // Distinct files one outermost build may read; building a file read before is no new file.
  static constexpr int kMaxFilesPerBuild = 64;
  // Controls one outermost build may make, its includes and child boxes counted.
  static constexpr int kMaxControlsPerBuild = 100000;
  // Builds of files one outermost build may start, every repeat counted: a file that makes no
  // control still costs its walk each time.
  static constexpr int kMaxFileBuildsPerBuild = 100000;
  // Bytes (UTF-16) of markup one outermost build may build: a file's whole text each time it is
  // built (read, or built again), and every class's attribute list each time it is applied. The
  // counts keep repeats in bounds; this keeps a few large texts built many times from taking
  // gigabytes.
  static constexpr size_t kMaxBytesPerBuild = 32u * 1024 * 1024;

  // `file` names the markup file (an empty name for markup given as text, which cannot cycle).
  explicit SkinBuildScope(const std::u16string& file);
  ~SkinBuildScope();
  SkinBuildScope(const SkinBuildScope&) = delete;
  SkinBuildScope& operator=(const SkinBuildScope&) = delete;

  bool entered() const { return entered_; }

  // Counts a build of `file` (as given to the constructor) whose text holds `characters`, `read`
  // when the text was just loaded. A file not built before in the build in progress counts as a
  // new file (markup text each time it is loaded); every build counts as a build and counts the
  // characters. False when the budget is spent.
  static bool CountFileBuild(const std::u16string& file, size_t characters, bool read);
  // Counts one control made by the build in progress; false when the budget is spent.
  static bool CountControl();
  // Counts `characters` applied from a class's attribute list; false when the budget is spent.
  static bool CountAppliedCharacters(size_t characters);
  // The budget of the build in progress is spent: nothing more of it is built.
  static bool BudgetSpent();

  // The key under which a markup name is compared: the resource root is put before a relative
  // name and the path is put in archive form, so "a.xml" and "./x/../a.xml" are one file.
  static std::u16string FileKey(const std::u16string& markup);

 private:
  bool entered_ = false;
};

}  // namespace ui
