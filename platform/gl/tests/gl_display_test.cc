// The display the OpenGL tests run on keeps Mesa's driver loaded. Mesa unloads it whenever the last
// display connection using it closes (at every glfwTerminate), and the driver keeps process-long
// blocks in its statics on some processors: unloaded, it would leave them for LeakSanitizer to
// report as leaks. The leak itself shows only on such processors; the unload shows on any.
#include <dlfcn.h>
#include <gtest/gtest.h>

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

TEST(GlDisplayTest, KeepsTheDriverOfAContextLoadedAfterItsWindowIsGone) {
  std::vector<std::string> drivers;
  {
    ov_testing::HiddenGlWindow window;
    ASSERT_TRUE(window.ok()) << "no display or no OpenGL";
    for (const std::string& library : ov_testing::LoadedLibraries()) {
      if (EndsWith(library, "_dri.so")) drivers.push_back(library);
    }
  }
  ASSERT_FALSE(drivers.empty()) << "no Mesa DRI driver was loaded for the context";
  for (const std::string& driver : drivers) EXPECT_TRUE(StillLoaded(driver)) << driver;
}

}  // namespace
