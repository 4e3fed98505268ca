// Bounds the skin files that build one another. "Include" and "ChildBox" start a build of
// another file from inside a build; without bounds a file that includes itself, or includes
// another file thousands of times, recurses or grows without end.
#pragma once

#include <string>

namespace ui {

// One skin file being built, for as long as the object lives. Entering is refused, and the
// reason logged naming the files, when the file is already being built further out (a cycle),
// when builds nest deeper than kMaxNestedFiles, or when the outermost build has already started
// kMaxFilesPerBuild builds. Used on the UI thread; the state is per thread.
class SkinBuildScope {
 public:
  static constexpr int kMaxNestedFiles = 16;
  static constexpr int kMaxFilesPerBuild = 64;
  // Controls one outermost build may make, its includes and child boxes counted.
  static constexpr int kMaxControlsPerBuild = 100000;

  // `file` names the markup file (an empty name for markup given as text, which cannot cycle).
  explicit SkinBuildScope(const std::u16string& file);
  ~SkinBuildScope();
  SkinBuildScope(const SkinBuildScope&) = delete;
  SkinBuildScope& operator=(const SkinBuildScope&) = delete;

  bool entered() const { return entered_; }

  // Counts one control made by the build in progress; false (logged once, naming the file) when
  // the outermost build has made kMaxControlsPerBuild controls already.
  static bool CountControl();

  // The key under which a markup name is compared: the resource root is put before a relative
  // name and the path is put in archive form, so "a.xml" and "./x/../a.xml" are one file.
  static std::u16string FileKey(const std::u16string& markup);

 private:
  bool entered_ = false;
};

}  // namespace ui
