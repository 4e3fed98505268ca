#include "platform/gl/gl_loader.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gl/gl_loader_testing.h"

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

// The tests' stand-in for a context: see gl_loader_testing.h.
thread_local bool fake_context_current = false;

struct FakeGl {
  std::mutex mutex;
  std::deque<int> init_results;
  std::deque<int> path_results;
  std::string version;
  std::string shading_language_version;
  std::string renderer;
  std::vector<std::string> paths;
  FakeGl() { Reset(); }
  void Reset() {
    init_results.clear();
    path_results.clear();
    version = "4.5 (fake)";
    shading_language_version = "4.50";
    renderer = "fake renderer";
    paths.clear();
  }
};

FakeGl& Fake() {
  static FakeGl* fake = new FakeGl;  // lives to the end of the process
  return *fake;
}

std::atomic<void (*)()> g_string_query_hook{nullptr};
std::atomic<int> g_string_queries{0};

const GLubyte* FakeGetString(GLenum name) {
  if (void (*hook)() = g_string_query_hook.load()) hook();
  ++g_string_queries;
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  const std::string* text = name == GL_VERSION                    ? &fake.version
                            : name == GL_SHADING_LANGUAGE_VERSION ? &fake.shading_language_version
                            : name == GL_RENDERER                 ? &fake.renderer
                                                                  : nullptr;
  return text ? reinterpret_cast<const GLubyte*>(text->c_str()) : nullptr;
}

// A load on a fake context: the next scripted result, and on 0 the fake table.
int LoadFake(std::deque<int> FakeGl::*results) {
  int result = kLoaded;
  {
    FakeGl& fake = Fake();
    std::lock_guard<std::mutex> hold(fake.mutex);
    std::deque<int>& queue = fake.*results;
    if (!queue.empty()) {
      result = queue.front();
      queue.pop_front();
    }
  }
  if (result != kLoaded) return result;
  LoaderState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.library = nullptr;
  state.proc_address = nullptr;
  state.functions.GetString = &FakeGetString;
  return kLoaded;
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

// The file names of the shared objects loaded now.
std::set<std::string> LoadedLibraries() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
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
  if (fake_context_current) return true;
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

bool LoadGlxFor(void* x_display) {
  if (!x_display) return false;
  const std::set<std::string> before = LoadedLibraries();
  // Kept open, as the loader's own: GLFW and Mesa go on using what it loads.
  void* library = dlopen(kSystemLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  using QueryExtensionsFn = const char* (*)(Display*, int);
  const auto query =
      reinterpret_cast<QueryExtensionsFn>(dlsym(library, "glXQueryExtensionsString"));
  Display* display = static_cast<Display*>(x_display);
  const bool set_up = query && query(display, DefaultScreen(display)) != nullptr;
  // What it loaded stays loaded: GLX unloads the driver whenever the display's last connection
  // closes (at each glfwTerminate), and each load would register its exit handlers anew.
  for (const std::string& loaded : LoadedLibraries()) {
    if (!before.count(loaded)) dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return set_up;
}

void UseSoftwareRenderer() {
  static std::once_flag once;
  std::call_once(once, [] { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); });
}

namespace testing {

void SetFakeContextCurrent(bool current) { fake_context_current = current; }

void ScriptInitResults(const std::vector<int>& results) {
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  fake.init_results.assign(results.begin(), results.end());
}

void ScriptInitWithPathResults(const std::vector<int>& results) {
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  fake.path_results.assign(results.begin(), results.end());
}

void SetStrings(const std::string& version, const std::string& shading_language_version,
                const std::string& renderer) {
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  fake.version = version;
  fake.shading_language_version = shading_language_version;
  fake.renderer = renderer;
}

void SetStringQueryHook(void (*hook)()) { g_string_query_hook = hook; }

int StringQueries() { return g_string_queries.load(); }

std::vector<std::string> InitWithPathCalls() {
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  return fake.paths;
}

void Reset() {
  g_string_query_hook = nullptr;
  g_string_queries = 0;
  FakeGl& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.mutex);
  fake.Reset();
}

}  // namespace testing

}  // namespace gl
}  // namespace platform

int gl3wInit() {
  if (platform::gl::fake_context_current)
    return platform::gl::LoadFake(&platform::gl::FakeGl::init_results);
  return platform::gl::LoadFrom(dlopen(platform::gl::kSystemLibrary, RTLD_NOW | RTLD_LOCAL));
}

int gl3wInitWithPath(const char* path) {
  if (platform::gl::fake_context_current) {
    {
      platform::gl::FakeGl& fake = platform::gl::Fake();
      std::lock_guard<std::mutex> hold(fake.mutex);
      fake.paths.push_back(path ? path : "");
    }
    return platform::gl::LoadFake(&platform::gl::FakeGl::path_results);
  }
  if (!path || !*path) return platform::gl::kLibraryOpenFailed;
  return platform::gl::LoadFrom(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}
