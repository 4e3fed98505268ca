#include "ui/markup/skin_build_scope.h"

#include <algorithm>
#include <vector>

#include "setup_base/log/log.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

struct BuildState {
  std::vector<std::u16string> files;  // outermost first; empty keys for markup text
  int builds = 0;                     // builds started since the outermost one began
  int controls = 0;                   // controls made since the outermost one began
  bool refused = false;               // a bound was hit; reported once per outermost build
};

thread_local BuildState t_build;

// "a.xml -> b.xml -> a.xml": the files being built, the refused one last.
std::u16string FileChain(const std::u16string& last) {
  std::u16string chain;
  for (const std::u16string& file : t_build.files)
    if (!file.empty()) chain += file + u" -> ";
  return chain + last;
}

void LogRefusal(const char16_t* format, const std::u16string& file, int limit) {
  obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(format, FileChain(file), limit);
}

}  // namespace

SkinBuildScope::SkinBuildScope(const std::u16string& file) {
  BuildState& state = t_build;
  const bool cycle =
      !file.empty() && std::find(state.files.begin(), state.files.end(), file) != state.files.end();
  if (cycle) {
    LogRefusal(u"skin file builds itself (%s); not built again", file, 0);
  } else if (static_cast<int>(state.files.size()) >= kMaxNestedFiles) {
    LogRefusal(u"skin files %s nest deeper than %d files; not built", file, kMaxNestedFiles);
  } else if (state.builds >= kMaxFilesPerBuild) {
    if (!state.refused)
      LogRefusal(u"skin files %s: one skin builds more than %d files; the rest are not built", file,
                 kMaxFilesPerBuild);
  } else {
    entered_ = true;
  }
  if (!entered_) {
    state.refused = true;
    if (state.files.empty()) state = BuildState();
    return;
  }
  state.files.push_back(file);
  ++state.builds;
}

SkinBuildScope::~SkinBuildScope() {
  if (!entered_) return;
  t_build.files.pop_back();
  if (t_build.files.empty()) t_build = BuildState();
}

bool SkinBuildScope::CountControl() {
  BuildState& state = t_build;
  if (state.files.empty()) return true;
  if (state.controls < kMaxControlsPerBuild) {
    ++state.controls;
    return true;
  }
  if (!state.refused)
    LogRefusal(u"skin file %s: one skin makes more than %d controls; the rest are not built",
               state.files.back(), kMaxControlsPerBuild);
  state.refused = true;
  return false;
}

std::u16string SkinBuildScope::FileKey(const std::u16string& markup) {
  if (!markup.empty() && markup[0] == u'<') return std::u16string();
  std::u16string path =
      PathIsRelative(markup) ? GlobalRegistry::GetResourceRoot() + markup : markup;
  return ArchiveFormOfPath(path);
}

}  // namespace ui
