// Which window system the stand-in's windows live on: X11 when a display can be opened, the
// headless screen otherwise or when asked for. Chosen once, when the first window needs it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "window_system.h"
#include "winshim/test.h"

namespace winshim {
namespace internal {
namespace {

std::mutex g_backend_mutex;
std::string g_requested;  // empty: the environment decides
std::unique_ptr<WindowBackend>& TheBackend() {
  static auto* backend = new std::unique_ptr<WindowBackend>();
  return *backend;
}

// Under g_backend_mutex.
std::unique_ptr<WindowBackend> Choose() {
  std::string wanted = g_requested;
  if (wanted.empty()) {
    const char* from_environment = std::getenv("WINSHIM_BACKEND");
    wanted = from_environment ? from_environment : "";
  }
  if (wanted != "headless") {
    if (auto x11 = MakeX11Backend()) return x11;
    if (wanted == "x11") return nullptr;
  }
  return MakeHeadlessBackend();
}

}  // namespace

WindowBackend& Backend() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  if (!TheBackend()) {
    TheBackend() = Choose();
    if (!TheBackend()) TheBackend() = MakeHeadlessBackend();
  }
  return *TheBackend();
}

WindowBackend* BackendIfChosen() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  return TheBackend().get();
}

}  // namespace internal

namespace test {

bool UseBackend(const std::string& name) {
  using internal::TheBackend;
  std::lock_guard<std::mutex> lock(internal::g_backend_mutex);
  if (TheBackend()) return name == TheBackend()->Name();
  internal::g_requested = name;
  TheBackend() = internal::Choose();
  if (TheBackend() && name == TheBackend()->Name()) return true;
  TheBackend().reset();
  return false;
}

std::string BackendName() { return internal::Backend().Name(); }

}  // namespace test
}  // namespace winshim
