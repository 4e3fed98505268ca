// Include order matters: the loader's header keeps the system GL header out.
#include "platform/gl/gl_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "testing/hidden_gl_window.h"
#include "testing/temp_dir.h"

namespace {

// Turns a null answer into an empty string, so a missing text fails an expectation instead of
// crashing the test.
std::string Text(const GLubyte* text) {
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

// The file the dynamic linker opened for the system's GL library.
std::string SystemLibraryFile() {
  // RTLD_NOLOAD finds the library only if something has loaded it already, so callers need a
  // window or a load first; otherwise the result is empty.
  void* library = dlopen(platform::gl::kSystemLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return std::string();
  Dl_info info{};
  // dladdr maps an address back to the file that holds it, so any symbol defined in the library
  // would serve.
  void* symbol = dlsym(library, "glXGetProcAddressARB");
  const bool found = symbol && dladdr(symbol, &info) && info.dli_fname;
  dlclose(library);
  return found ? info.dli_fname : std::string();
}

TEST(GlLoaderTest, RefusesToLoadWithoutACurrentContext) {
  EXPECT_FALSE(platform::gl::HasCurrentContext());
  // LoadFrom checks the opened library before the context, so this result also shows that the
  // system library could be opened.
  EXPECT_EQ(gl3wInit(), platform::gl::kNoCurrentContext);
}

TEST(GlLoaderTest, LoadsTheSystemLibraryInAHiddenWindowsContext) {
  ov_testing::HiddenGlWindow window;
  ASSERT_TRUE(window.ok()) << "no display or no OpenGL";
  EXPECT_TRUE(platform::gl::HasCurrentContext());
  // Must stop the test on failure: glGetString calls through the loaded table, whose entry is null
  // before a successful load.
  ASSERT_EQ(gl3wInit(), platform::gl::kLoaded);

  const std::string version = Text(glGetString(GL_VERSION));
  const std::string glsl = Text(glGetString(GL_SHADING_LANGUAGE_VERSION));
  EXPECT_FALSE(Text(glGetString(GL_RENDERER)).empty());
  // atof reads the leading number and ignores the rest, so a text such as "4.5 (fake)" compares as
  // 4.5.
  EXPECT_GE(std::atof(version.c_str()), 2.1) << version;
  EXPECT_GE(std::atof(glsl.c_str()), 1.2) << glsl;
  EXPECT_NE(platform::gl::GetProcAddress("glGetString"), nullptr);
}

TEST(GlLoaderTest, SeesTheContextOnlyOnTheThreadItIsCurrentOn) {
  ov_testing::HiddenGlWindow window;
  ASSERT_TRUE(window.ok());
  // Both start at the values the test rejects, so a thread that wrote nothing would fail it.
  bool other_thread_sees_one = true;
  int other_thread_load = 0;
  std::thread other([&] {
    other_thread_sees_one = platform::gl::HasCurrentContext();
    other_thread_load = gl3wInit();
  });
  other.join();
  EXPECT_FALSE(other_thread_sees_one);
  EXPECT_EQ(other_thread_load, platform::gl::kNoCurrentContext);
  EXPECT_TRUE(platform::gl::HasCurrentContext());
}

TEST(GlLoaderTest, LoadsOnlyTheFileItIsGiven) {
  ov_testing::HiddenGlWindow window;
  ASSERT_TRUE(window.ok());
  ov_testing::TempDir dir;
  // Bears the system library's own file name, so a loader that fell back to a search by name would
  // succeed here and fail the test.
  const std::string not_a_library = dir.path() + "/libGL.so.1";
  std::ofstream(not_a_library) << "not a library";

  EXPECT_EQ(gl3wInitWithPath(nullptr), platform::gl::kLibraryOpenFailed);
  EXPECT_EQ(gl3wInitWithPath(""), platform::gl::kLibraryOpenFailed);
  EXPECT_EQ(gl3wInitWithPath((dir.path() + "/missing/libGL.so.1").c_str()),
            platform::gl::kLibraryOpenFailed);
  EXPECT_EQ(gl3wInitWithPath(not_a_library.c_str()), platform::gl::kLibraryOpenFailed);

  const std::string system_file = SystemLibraryFile();
  ASSERT_FALSE(system_file.empty());
  // The same function accepts a real library by its full path, so the refusals above come from the
  // files and not from the context.
  EXPECT_EQ(gl3wInitWithPath(system_file.c_str()), platform::gl::kLoaded) << system_file;
  EXPECT_FALSE(Text(glGetString(GL_VERSION)).empty());
}

TEST(GlLoaderTest, SoftwareRendererIsMesasLlvmpipe) {
  platform::gl::UseSoftwareRenderer();
  // The second call shows that repeating it is harmless. Both come before the window, as the
  // setting affects only contexts created afterwards, and it stays set for later tests in this
  // process.
  platform::gl::UseSoftwareRenderer();
  EXPECT_STREQ(std::getenv("LIBGL_ALWAYS_SOFTWARE"), "1");
  ov_testing::HiddenGlWindow window;
  ASSERT_TRUE(window.ok());
  ASSERT_EQ(gl3wInit(), platform::gl::kLoaded);
  EXPECT_NE(Text(glGetString(GL_RENDERER)).find("llvmpipe"), std::string::npos)
      << Text(glGetString(GL_RENDERER));
}

}  // namespace
