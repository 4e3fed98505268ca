// Loads the built convena and steadi libraries (or the ones named) as a host would, prints what
// they export and checks that libconvena.so and libsteadi.so export exactly the names their hosts
// use. `ovsmoke --help` lists the flags.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "elf_exports.h"
#include "library_file.h"

namespace {

// The exported functions a library must have, no more and no fewer, by file name.
const std::map<std::string, std::set<std::string>>& ExpectedExports() {
  // Built on the first call and never deleted, so no destructor runs for it at exit. The keys are
  // mangled names because the symbol table holds those: a changed parameter type changes the name
  // and counts as a different export.
  static const auto* const expected = new std::map<std::string, std::set<std::string>>{
      {"libconvena.so",
       {"GetHandleVerifier", "__ASSERT",
        "_ZN6ovroom15createOVConvenaEv",     // ovroom::createOVConvena()
        "_ZN6ovroom16destroyOVConvenaEv"}},  // ovroom::destroyOVConvena()
      {"libsteadi.so",
       {// ov_steadi::StartSteadiEnvironment(ov_steadi::_OVSteadiEnvironmentSettings const&)
        "_ZN9ov_steadi22StartSteadiEnvironmentERKNS_28_OVSteadiEnvironmentSettingsE",
        "_ZN9ov_steadi15GetSteadiObjectEi",          // ov_steadi::GetSteadiObject(int)
        "_ZN9ov_steadi21ExitSteadiEnvironmentEi"}},  // ov_steadi::ExitSteadiEnvironment(int)
  };
  return *expected;
}

// "/out/libsteadi.so" gives "libsteadi.so"; a path without a slash is returned whole.
std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares in both directions and reports every difference before returning, so one run shows all
// missing and all surplus names.
bool MatchesExpected(const std::string& path, const std::vector<std::string>& names) {
  auto expected = ExpectedExports().find(FileName(path));
  // A library the table does not list has no required exports and passes.
  if (expected == ExpectedExports().end()) return true;
  // The set drops repeated names, so a surplus name is reported once.
  const std::set<std::string> actual(names.begin(), names.end());
  bool ok = true;
  for (const std::string& name : expected->second) {
    if (!actual.count(name)) {
      std::fprintf(stderr, "ovsmoke: %s does not export %s\n", path.c_str(), name.c_str());
      ok = false;
    }
  }
  for (const std::string& name : actual) {
    if (!expected->second.count(name)) {
      std::fprintf(stderr, "ovsmoke: %s exports %s, which no host uses\n", path.c_str(),
                   name.c_str());
      ok = false;
    }
  }
  return ok;
}

// Takes the names from the file itself, then looks each one up in the loaded module: the two views
// must agree before the list is compared with the expected one.
bool Probe(const std::string& path) {
  std::string why;
  if (!host_support::CheckLibraryFile(path, &why)) {
    std::fprintf(stderr, "ovsmoke: cannot load %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // one library's symbols from satisfying those of a library loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "ovsmoke: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  std::vector<std::string> names;
  std::string error;
  // A failed read does not return at once: the module still has to reach dlclose below, and the
  // result is false through `read`.
  const bool read = ovsmoke::ReadExportedFunctions(path, &names, &error);
  if (!read) std::fprintf(stderr, "ovsmoke: %s\n", error.c_str());
  std::printf("%s: loaded, %zu exported function(s)\n", path.c_str(), names.size());
  bool resolvable = true;
  for (const auto& name : names) {
    const bool found = dlsym(module, name.c_str()) != nullptr;
    resolvable = resolvable && found;
    std::printf("  %s%s\n", name.c_str(), found ? "" : " (not resolvable)");
  }
  dlclose(module);
  // The order matters: when the names could not be read, the comparison is skipped, so an empty
  // list does not report every expected name as missing.
  return read && resolvable && MatchesExpected(path, names);
}

constexpr char kUsage[] =
    "usage: ovsmoke [LIBRARY.so]...\n"
    "Loads each library as a host would and lists the functions it exports; libconvena.so and\n"
    "libsteadi.so must export exactly the names their hosts use.\n"
    "\n"
    "  LIBRARY.so   a shared library to check (default: the build's libconvena.so and\n"
    "               libsteadi.so)\n"
    "  --help, -h   this text\n"
    "\n"
    "Exit status: 0 when every library loads and exports what it must, 1 when one does not, 2 for\n"
    "a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Arguments are handled left to right, so the first help or unknown flag decides: "--bad
    // --help" is a wrong command line.
    if (common::IsHelpFlag(argument)) {
      return common::AnswerCommandLine(common::ParsedCommandLine::kHelp, "ovsmoke", kUsage, "");
    }
    // A lone "-" is too short to be a flag and is taken as a library path.
    if (argument.size() > 1 && argument[0] == '-') {
      return common::AnswerCommandLine(common::ParsedCommandLine::kWrong, "ovsmoke", kUsage,
                                       "unknown flag " + argument);
    }
    libraries.push_back(argument);
  }
  if (libraries.empty()) {
    libraries = {std::string(OV_LIBRARY_DIR) + "/libconvena.so",
                 std::string(OV_LIBRARY_DIR) + "/libsteadi.so"};
  }
  bool ok = true;
  // Probe stands left of && so that it runs for each library even after an earlier one failed; the
  // other order would stop at the first failure.
  for (const auto& path : libraries) ok = Probe(path) && ok;
  return ok ? 0 : 1;
}
