// Which window system the stand-in's windows live on: X11 when a display can be opened, the
// headless screen otherwise or when asked for. Chosen once, when the first window needs it. An X11
// that was asked for and cannot be reached is an unreachable window system, never the headless
// screen: its windows are lost at once, as on a display that went away.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "common/utf.h"
#include "window_system.h"
#include "winshim/test.h"
#include "winshim/window_system.h"

namespace winshim {
namespace internal {
namespace {

std::mutex g_backend_mutex;
std::string g_requested;  // empty: the environment decides
std::string g_refusal;    // why X11 was refused at the last choice; empty where none answered
std::unique_ptr<WindowBackend>& TheBackend() {
  static auto* backend = new std::unique_ptr<WindowBackend>();
  return *backend;
}

bool g_variable_refused = false;  // the last choice refused WINSHIM_BACKEND's value

std::string Wanted() {
  if (!g_requested.empty()) return g_requested;
  const char* from_environment = std::getenv("WINSHIM_BACKEND");
  return from_environment ? from_environment : "";
}

// Under g_backend_mutex. Null when X11 was asked for and no display opens, or when
// WINSHIM_BACKEND names no window system (an empty value too): used as given or refused by name,
// never taken as unset.
std::unique_ptr<WindowBackend> Choose() {
  const std::string wanted = Wanted();
  g_variable_refused = false;
  if (g_requested.empty() && std::getenv("WINSHIM_BACKEND") && wanted != "x11" &&
      wanted != "headless") {
    g_variable_refused = true;
    g_refusal = "WINSHIM_BACKEND is \"" + common::EscapedBytes(wanted) +
                "\": it takes x11 or headless, or is left unset";
    return nullptr;
  }
  if (wanted != "headless") {
    g_refusal.clear();
    if (auto x11 = MakeX11Backend(&g_refusal)) return x11;
    if (wanted == "x11") return nullptr;
  }
  return MakeHeadlessBackend();
}

}  // namespace

WindowBackend& Backend() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  if (!TheBackend()) {
    TheBackend() = Choose();
    if (!TheBackend() && g_variable_refused) {
      std::fprintf(stderr, "winshim: %s: windows cannot be shown\n", g_refusal.c_str());
    } else if (!TheBackend()) {
      std::fprintf(stderr,
                   "winshim: no X display can be opened (DISPLAY=%s%s%s): windows cannot be "
                   "shown\n",
                   std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                   g_refusal.empty() ? "" : ": ", g_refusal.c_str());
    }
    if (!TheBackend()) {
      TheBackend() = MakeUnreachableBackend("x11");
    }
  }
  return *TheBackend();
}

WindowBackend* BackendIfChosen() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  return TheBackend().get();
}

}  // namespace internal

bool ChooseWindowSystem(const std::string& name) {
  using internal::TheBackend;
  std::lock_guard<std::mutex> lock(internal::g_backend_mutex);
  if (TheBackend()) return name == TheBackend()->Name() && TheBackend()->Reachable();
  const std::string previous = internal::g_requested;
  internal::g_requested = name;
  TheBackend() = internal::Choose();
  if (TheBackend() && name == TheBackend()->Name()) return true;
  TheBackend().reset();
  internal::g_requested = previous;
  return false;
}

std::string WindowSystemName() { return internal::Backend().Name(); }

std::string WindowSystemRefusal() {
  std::lock_guard<std::mutex> lock(internal::g_backend_mutex);
  return internal::g_refusal;
}

namespace test {

bool UseBackend(const std::string& name) { return ChooseWindowSystem(name); }

std::string BackendName() { return WindowSystemName(); }

}  // namespace test
}  // namespace winshim
