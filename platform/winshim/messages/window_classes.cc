// Window classes of the stand-in: registered by name, found by name or atom.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "message_queue_state.h"
#include "winshim/windows.h"

namespace {

using winshim::internal::AnyWindowOfClass;

// Stores window classes in one process-wide map keyed by name and guarded by g_classes_mutex.
// Registration copies the caller's structure and hands out an atom, and later lookups accept
// either that atom or the name through FindClass. Window creation reads a class through
// LookUpWindowClass, which copies fields out so that no pointer into the map outlives the lock.
// Unregistering calls AnyWindowOfClass with the class lock held, so code holding the windows lock
// must not call into here.
struct ClassRecord {
  WNDCLASSEXW info;
  std::u16string name;
  ATOM atom;
};

std::mutex g_classes_mutex;
ATOM g_next_atom = 0xC000;
std::map<std::u16string, ClassRecord>& Classes() {
  // Allocated once and never freed, so the map stays usable while statics are destroyed at exit.
  static auto* classes = new std::map<std::u16string, ClassRecord>();
  return *classes;
}

// A class atom travels in the pointer argument itself as a value up to 0xFFFF; such a value must
// not be dereferenced as a string.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

// Under g_classes_mutex.
ClassRecord* FindClass(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  if (IsAtom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& entry : Classes())
      if (entry.second.atom == atom) return &entry.second;
    return nullptr;
  }
  auto it = Classes().find(std::u16string(name));
  return it == Classes().end() ? nullptr : &it->second;
}

// Only its address matters: it serves as the module handle whatever name is asked for.
int g_module_marker;

}  // namespace

namespace winshim {
namespace internal {

bool LookUpWindowClass(LPCWSTR class_name, std::u16string* name, WNDPROC* proc, UINT* style) {
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  ClassRecord* window_class = FindClass(class_name);
  if (!window_class) return false;
  *name = window_class->name;
  *proc = window_class->info.lpfnWndProc;
  // style may be null when the caller has no use for it; name and proc may not.
  if (style) *style = window_class->info.style;
  return true;
}

}  // namespace internal
}  // namespace winshim

HMODULE GetModuleHandleW(LPCWSTR) { return reinterpret_cast<HMODULE>(&g_module_marker); }

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  if (!window_class) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW extended{
      sizeof(WNDCLASSEXW),        window_class->style,         window_class->lpfnWndProc,
      window_class->cbClsExtra,   window_class->cbWndExtra,    window_class->hInstance,
      window_class->hIcon,        window_class->hCursor,       window_class->hbrBackground,
      window_class->lpszMenuName, window_class->lpszClassName, nullptr};
  return RegisterClassExW(&extended);
}

ATOM RegisterClassExW(const WNDCLASSEXW* window_class) {
  if (!window_class || !window_class->lpszClassName || IsAtom(window_class->lpszClassName) ||
      !window_class->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  std::u16string name(window_class->lpszClassName);
  if (Classes().count(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassRecord record{*window_class, name, g_next_atom++};
  auto it = Classes().emplace(name, record).first;
  // The caller's string may not last, so the stored info points at the record's own copy, which
  // stays put because map nodes do not move.
  it->second.info.lpszClassName = it->second.name.c_str();
  it->second.info.lpszMenuName = nullptr;
  return it->second.atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  ClassRecord* record = FindClass(class_name);
  if (!record) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (AnyWindowOfClass(record->name)) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  Classes().erase(record->name);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR class_name, WNDCLASSEXW* window_class) {
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  ClassRecord* record = FindClass(class_name);
  if (!record || !window_class) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *window_class = record->info;
  return record->atom;
}
