// Unloading the library while a delayed sweep still waits must end that sweep first.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

// The ids of the living threads of this process.
std::set<std::string> LivingThreads() {
  std::set<std::string> ids;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] != '.') ids.insert(entry->d_name);
  }
  if (dir) closedir(dir);
  return ids;
}

// How many of the living threads were not living at `before`. A thread that has ended, even one
// joined, may stay listed for a moment, so the counts are waited for rather than read once.
size_t ThreadsSince(const std::set<std::string>& before) {
  size_t added = 0;
  for (const std::string& id : LivingThreads()) added += before.count(id) == 0 ? 1 : 0;
  return added;
}

bool Mapped(const std::string& path) {
  return ov_testing::FileContents("/proc/self/maps").find(path) != std::string::npos;
}

TEST(Unload, PendingSweepIsCancelledAndJoinedWhenTheLibraryIsUnloaded) {
  ov_testing::TempDir dir;
  // A first thread lets runtimes that start helper threads lazily (sanitizers) do so now.
  std::thread([] {}).join();
  const std::set<std::string> before = LivingThreads();
  void* module = dlopen(ALOG_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto probe = reinterpret_cast<void (*)(const char*)>(dlsym(module, "probe_open_and_close"));
  ASSERT_NE(probe, nullptr);
  // Opened and closed on a thread that ends, so no thread-local of the module keeps it loaded.
  const std::string folder = dir.Child("logs");
  std::thread([&] { probe(folder.c_str()); }).join();
  // The sweep waits its 600 s; the writer has ended.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return ThreadsSince(before) == 1; }))
      << ThreadsSince(before) << " threads more than before";

  ASSERT_EQ(dlclose(module), 0);
  EXPECT_FALSE(Mapped(ALOG_UNLOAD_PROBE));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return ThreadsSince(before) == 0; }));
}

}  // namespace
