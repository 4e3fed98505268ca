// The display the OpenGL tests run on keeps Mesa's driver loaded to the end of the process. Mesa
// unloads it whenever the last display connection using it closes (at every glfwTerminate, and
// when the display's own connection closes at exit), and on some processors the driver keeps
// process-long blocks in its statics: unloaded before the leak check at exit, it would leave them
// for LeakSanitizer to report as leaks. The leak itself shows only on such processors; whether the
// driver is still loaded at that point shows on any.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/hidden_gl_window.h"
#include "testing/kept_libraries.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StillLoaded(const std::string& file) {
  void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

// The DRI drivers loaded for the window's context.
std::vector<std::string>& Drivers() {
  static auto* drivers = new std::vector<std::string>;  // read at exit
  return *drivers;
}

// Registered before the display is made, so it runs at exit after the display's teardown, where
// the leak check runs: the status says whether every driver is still loaded there.
void ExitWithWhetherTheDriversStayed() {
  for (const std::string& driver : Drivers()) {
    if (!StillLoaded(driver)) {
      std::fprintf(stderr, "unloaded before the leak check: %s\n", driver.c_str());
      _exit(3);
    }
  }
  _exit(0);
}

TEST(GlDisplayDeathTest, KeepsTheDriverOfAContextLoadedToTheLeakCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose display starts there
  EXPECT_EXIT(
      {
        std::atexit(&ExitWithWhetherTheDriversStayed);
        {
          ov_testing::HiddenGlWindow window;
          if (!window.ok()) {
            std::fprintf(stderr, "no display or no OpenGL\n");
            _exit(2);
          }
          for (const std::string& library : ov_testing::LoadedLibraries()) {
            if (EndsWith(library, "_dri.so")) Drivers().push_back(library);
          }
        }
        if (Drivers().empty()) {
          std::fprintf(stderr, "no Mesa DRI driver was loaded for the context\n");
          _exit(4);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
