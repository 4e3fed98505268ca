/*
 * Resolves library and function names to built-in code through constant tables. LoadSystemLibrary
 * folds the name and returns a pointer to the matching table row as an opaque handle;
 * GetLibraryFunction casts that handle back and searches the row's functions. Both first consult
 * one process-wide set of hidden names, guarded by a mutex. Handles point at static rows, so they
 * are equal for the same library and need no release.
 */
#include "platform/etw/system_library.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/etw/event_provider.h"

namespace platform {

namespace {

struct LibraryFunction {
  const char* name;
  void* address;
};

struct SystemLibrary {
  const char* name;  // lower case
  const LibraryFunction* functions;
  size_t function_count;
};

const LibraryFunction kAdvapi32Functions[] = {
    {"EventRegister", reinterpret_cast<void*>(&etw::EventRegister)},
    {"EventWrite", reinterpret_cast<void*>(&etw::EventWrite)},
    {"EventUnregister", reinterpret_cast<void*>(&etw::EventUnregister)},
};

const SystemLibrary kLibraries[] = {
    {"advapi32.dll", kAdvapi32Functions, sizeof(kAdvapi32Functions) / sizeof(LibraryFunction)},
};

struct Hidden {
  std::mutex mutex;
  std::set<std::string> libraries;
  std::set<std::string> functions;
};

Hidden& HiddenNames() {
  // Never destroyed, so a lookup made during static destruction still finds a live mutex.
  static Hidden* const hidden = new Hidden;
  return *hidden;
}

// ASCII folded to lower case; anything else makes the name unknown.
bool FoldName(const std::u16string& name, std::string* folded) {
  // On a refused character the part already appended stays in folded, so callers must not use it
  // after false.
  for (char16_t c : name) {
    if (c == 0 || c > 0x7F) return false;
    char narrow = static_cast<char>(c);
    if (narrow >= 'A' && narrow <= 'Z') narrow = static_cast<char>(narrow - 'A' + 'a');
    folded->push_back(narrow);
  }
  return true;
}

}  // namespace

LibraryHandle LoadSystemLibrary(const std::u16string& name) {
  std::string folded;
  if (!FoldName(name, &folded)) return nullptr;
  {
    std::lock_guard<std::mutex> hold(HiddenNames().mutex);
    if (HiddenNames().libraries.count(folded)) return nullptr;
  }
  for (const SystemLibrary& library : kLibraries) {
    if (folded == library.name) return &library;
  }
  return nullptr;
}

void* GetLibraryFunction(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  {
    std::lock_guard<std::mutex> hold(HiddenNames().mutex);
    if (HiddenNames().functions.count(name)) return nullptr;
  }
  // Valid only for a handle from LoadSystemLibrary, since the void pointer carries no type to
  // check.
  const auto* system_library = static_cast<const SystemLibrary*>(library);
  for (size_t i = 0; i < system_library->function_count; ++i) {
    if (strcmp(system_library->functions[i].name, name) == 0) {
      return system_library->functions[i].address;
    }
  }
  return nullptr;
}

void HideSystemLibraryForTesting(const std::u16string& name) {
  std::string folded;
  if (!FoldName(name, &folded)) return;
  std::lock_guard<std::mutex> hold(HiddenNames().mutex);
  // Affects later loads only: a handle already held still resolves functions. Nothing removes a
  // hidden name again.
  HiddenNames().libraries.insert(folded);
}

void HideLibraryFunctionForTesting(const char* name) {
  std::lock_guard<std::mutex> hold(HiddenNames().mutex);
  HiddenNames().functions.insert(name);
}

}  // namespace platform
