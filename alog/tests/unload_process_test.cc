// Unloading the library while a delayed sweep still waits must end that sweep first.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

int LivingThreads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] != '.') ++count;
  }
  if (dir) closedir(dir);
  return count;
}

bool Mapped(const std::string& path) {
  return ov_testing::FileContents("/proc/self/maps").find(path) != std::string::npos;
}

TEST(Unload, PendingSweepIsCancelledAndJoinedWhenTheLibraryIsUnloaded) {
  ov_testing::TempDir dir;
  // A first thread lets runtimes that start helper threads lazily (sanitizers) do so now.
  std::thread([] {}).join();
  const int baseline = LivingThreads();
  void* module = dlopen(ALOG_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto probe = reinterpret_cast<void (*)(const char*)>(dlsym(module, "probe_open_and_close"));
  ASSERT_NE(probe, nullptr);
  // Opened and closed on a thread that ends, so no thread-local of the module keeps it loaded.
  const std::string folder = dir.Child("logs");
  std::thread([&] { probe(folder.c_str()); }).join();
  EXPECT_EQ(LivingThreads(), baseline + 1);  // the sweep waits its 600 s

  ASSERT_EQ(dlclose(module), 0);
  EXPECT_FALSE(Mapped(ALOG_UNLOAD_PROBE));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return LivingThreads() == baseline; }));
}

}  // namespace
