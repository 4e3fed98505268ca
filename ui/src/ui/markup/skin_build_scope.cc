#include "ui/markup/skin_build_scope.h"

#include <algorithm>
#include <set>
#include <vector>

#include "setup_base/log/log.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

struct BuildState {
  std::vector<std::u16string> files;  // being built, outermost first; empty keys for markup text
  std::set<std::u16string> read;      // files read since the outermost build began
  int files_read = 0;                 // those files, and each markup text read
  int builds = 0;                     // builds started since the outermost build began
  int controls = 0;                   // controls made since then
  size_t bytes = 0;                   // bytes of markup built since then
  bool spent = false;                 // a budget is spent; reported once per outermost build
  std::set<std::u16string> refused;   // chains refused and logged, each logged once
};

thread_local BuildState t_build;

// "a.xml -> b.xml -> a.xml": the files being built, the refused one last.
std::u16string FileChain(const std::u16string& last) {
  std::u16string chain;
  for (const std::u16string& file : t_build.files)
    if (!file.empty()) chain += file + u" -> ";
  return chain + last;
}

// The file whose build spent the budget, as the log names it.
std::u16string CurrentFile() {
  for (auto it = t_build.files.rbegin(); it != t_build.files.rend(); ++it)
    if (!it->empty()) return *it;
  return u"(markup text)";
}

void LogRefusal(const char16_t* format, const std::u16string& file, long long limit) {
  obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(format, file, limit);
}

// Marks the budget spent, logging the first refusal of the outermost build; always false.
bool Spend(const char16_t* format, const std::u16string& file, long long limit) {
  if (!t_build.spent) LogRefusal(format, file, limit);
  t_build.spent = true;
  return false;
}

bool CountBytes(size_t characters) {
  BuildState& state = t_build;
  const size_t bytes = characters * sizeof(char16_t);
  if (state.spent || bytes > SkinBuildScope::kMaxBytesPerBuild - state.bytes)
    return Spend(
        u"skin file %s: one skin builds more than %d bytes of markup; the rest are not "
        u"built",
        CurrentFile(), static_cast<long long>(SkinBuildScope::kMaxBytesPerBuild));
  state.bytes += bytes;
  return true;
}

}  // namespace

SkinBuildScope::SkinBuildScope(const std::u16string& file) {
  BuildState& state = t_build;
  const bool cycle =
      !file.empty() && std::find(state.files.begin(), state.files.end(), file) != state.files.end();
  const bool too_deep = static_cast<int>(state.files.size()) >= kMaxNestedFiles;
  if (cycle || too_deep) {
    // A file repeated count times meets the same refusal on every round: logged once.
    const std::u16string chain = FileChain(file);
    if (state.refused.insert(chain).second) {
      if (cycle)
        LogRefusal(u"skin file builds itself (%s); not built again", chain, 0);
      else
        LogRefusal(u"skin files %s nest deeper than %d files; not built", chain, kMaxNestedFiles);
    }
    return;
  }
  entered_ = true;
  state.files.push_back(file);
}

SkinBuildScope::~SkinBuildScope() {
  if (!entered_) return;
  t_build.files.pop_back();
  if (t_build.files.empty()) t_build = BuildState();
}

bool SkinBuildScope::CountFileBuild(const std::u16string& file, size_t characters, bool read) {
  BuildState& state = t_build;
  if (state.files.empty()) return true;
  if (state.spent) return false;
  const bool new_file = file.empty() ? read : state.read.count(file) == 0;
  if (new_file) {
    if (state.files_read >= kMaxFilesPerBuild)
      return Spend(u"skin files %s: one skin reads more than %d files; the rest are not built",
                   FileChain(file.empty() ? u"(markup text)" : file), kMaxFilesPerBuild);
    ++state.files_read;
    if (!file.empty()) state.read.insert(file);
  }
  if (state.builds >= kMaxFileBuildsPerBuild)
    return Spend(u"skin file %s: one skin builds files more than %d times; the rest are not built",
                 FileChain(file.empty() ? u"(markup text)" : file), kMaxFileBuildsPerBuild);
  ++state.builds;
  return CountBytes(characters);
}

bool SkinBuildScope::CountControl() {
  BuildState& state = t_build;
  if (state.files.empty()) return true;
  if (state.spent) return false;
  if (state.controls >= kMaxControlsPerBuild)
    return Spend(u"skin file %s: one skin makes more than %d controls; the rest are not built",
                 CurrentFile(), kMaxControlsPerBuild);
  ++state.controls;
  return true;
}

bool SkinBuildScope::CountAppliedCharacters(size_t characters) {
  if (t_build.files.empty()) return true;
  return CountBytes(characters);
}

bool SkinBuildScope::BudgetSpent() { return t_build.spent; }

std::u16string SkinBuildScope::FileKey(const std::u16string& markup) {
  if (!markup.empty() && markup[0] == u'<') return std::u16string();
  std::u16string path =
      PathIsRelative(markup) ? GlobalRegistry::GetResourceRoot() + markup : markup;
  return ArchiveFormOfPath(path);
}

}  // namespace ui
