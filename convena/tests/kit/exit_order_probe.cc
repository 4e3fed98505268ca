// A library whose exit handler, registered as it loads, ends the process with status 9 unless the
// check it was given holds by then: for the order of a library's exit handlers and the kit's stop.
#include <cstdlib>

namespace {

bool (*g_check)() = nullptr;

void CheckAtExit() {
  if (g_check && !g_check()) std::_Exit(9);
}

struct RegisteredAsLoaded {
  RegisteredAsLoaded() { std::atexit(&CheckAtExit); }
} g_registered;

}  // namespace

extern "C" __attribute__((visibility("default"))) void CheckAtExitThat(bool (*check)()) {
  g_check = check;
}
