#include "platform/gl/gl_loader.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <mutex>

namespace platform {
namespace gl {

namespace {

using ProcAddressFn = void* (*)(const char*);
using CurrentContextFn = void* (*)();

struct LoaderState {
  std::mutex mutex;
  void* library = nullptr;  // never closed: GLFW and Mesa keep using what it loaded
  ProcAddressFn proc_address = nullptr;
  Functions functions;
};

LoaderState& State() {
  static LoaderState* state = new LoaderState;  // lives to the end of the process
  return *state;
}

// The proc-address call of an opened GL library: GLX's, else EGL's from a loaded libEGL.
ProcAddressFn ProcAddressOf(void* library) {
  for (const char* name : {"glXGetProcAddressARB", "glXGetProcAddress", "eglGetProcAddress"}) {
    if (void* found = dlsym(library, name)) return reinterpret_cast<ProcAddressFn>(found);
  }
  return nullptr;
}

void* Resolve(void* library, ProcAddressFn proc_address, const char* name) {
  void* found = proc_address ? proc_address(name) : nullptr;
  return found ? found : dlsym(library, name);
}

// The current-context query of a GL library the process has already loaded, or null.
CurrentContextFn LoadedQuery(const char* library_name, const char* query_name) {
  void* library = dlopen(library_name, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  auto query = reinterpret_cast<CurrentContextFn>(dlsym(library, query_name));
  dlclose(library);  // only drops the reference NOLOAD took; the library stays loaded
  return query;
}

int LoadFrom(void* library) {
  if (!library) return kLibraryOpenFailed;
  if (!HasCurrentContext()) return kNoCurrentContext;
  const ProcAddressFn proc_address = ProcAddressOf(library);
  Functions functions;
  functions.GetString =
      reinterpret_cast<const GLubyte* (*)(GLenum)>(Resolve(library, proc_address, "glGetString"));
  if (!functions.GetString) return kEntryPointMissing;
  // A context of another library than the one just opened answers nothing here.
  if (!functions.GetString(GL_VERSION)) return kNoCurrentContext;
  LoaderState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.library = library;
  state.proc_address = proc_address;
  state.functions = functions;
  return kLoaded;
}

}  // namespace

Functions Loaded() {
  LoaderState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.functions;
}

void* GetProcAddress(const char* name) {
  LoaderState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (!state.library || !name) return nullptr;
  return Resolve(state.library, state.proc_address, name);
}

bool HasCurrentContext() {
  static const std::pair<const char*, const char*> kQueries[] = {
      {kSystemLibrary, "glXGetCurrentContext"},
      {"libGLX.so.0", "glXGetCurrentContext"},
      {"libEGL.so.1", "eglGetCurrentContext"},
  };
  for (const auto& [library, query_name] : kQueries) {
    const CurrentContextFn query = LoadedQuery(library, query_name);
    if (query && query()) return true;
  }
  return false;
}

void UseSoftwareRenderer() {
  static std::once_flag once;
  std::call_once(once, [] { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); });
}

}  // namespace gl
}  // namespace platform

int gl3wInit() {
  return platform::gl::LoadFrom(dlopen(platform::gl::kSystemLibrary, RTLD_NOW | RTLD_LOCAL));
}

int gl3wInitWithPath(const char* path) {
  if (!path || !*path) return platform::gl::kLibraryOpenFailed;
  return platform::gl::LoadFrom(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}
