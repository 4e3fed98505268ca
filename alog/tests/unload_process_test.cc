// Unloading the library while a delayed sweep still waits must end that sweep first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

bool Mapped(const std::string& path) {
  return ov_testing::FileContents("/proc/self/maps").find(path) != std::string::npos;
}

TEST(Unload, PendingSweepIsCancelledAndJoinedWhenTheLibraryIsUnloaded) {
  ov_testing::TempDir dir;
  // A first thread lets runtimes that start helper threads lazily (sanitizers) do so now.
  std::thread([] {}).join();
  const std::set<std::string> before = alog_test::LivingThreads();
  void* module = dlopen(ALOG_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto probe = reinterpret_cast<void (*)(const char*)>(dlsym(module, "probe_open_and_close"));
  ASSERT_NE(probe, nullptr);
  // Opened and closed on a thread that ends, so no thread-local of the module keeps it loaded.
  const std::string folder = dir.Child("logs");
  std::thread([&] { probe(folder.c_str()); }).join();
  // The sweep waits its 600 s; the writer has ended.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 1; }))
      << alog_test::ThreadsSince(before) << " threads more than before";

  ASSERT_EQ(dlclose(module), 0);
  EXPECT_FALSE(Mapped(ALOG_UNLOAD_PROBE));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 0; }));
}

}  // namespace
