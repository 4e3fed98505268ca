// A host that unloads the kit library right after destroying the kit from one of the kit's own
// threads: the teardown still running on its own thread must find the library's code in place.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "iov_convena.h"
#include "testing/temp_dir.h"

namespace {

using CreateFunction = ovroom::IOVConvena* (*)();
using DestroyFunction = void (*)();
using ProbeFunction = bool (*)();

struct Library {
  void* handle = nullptr;
  CreateFunction create = nullptr;
  DestroyFunction destroy = nullptr;
  ProbeFunction probe = nullptr;
};

Library Load() {
  Library library;
  library.handle = dlopen(CONVENA_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library.handle, nullptr) << dlerror();
  if (!library.handle) return library;
  library.create =
      reinterpret_cast<CreateFunction>(dlsym(library.handle, "_ZN6ovroom15createOVConvenaEv"));
  library.destroy =
      reinterpret_cast<DestroyFunction>(dlsym(library.handle, "_ZN6ovroom16destroyOVConvenaEv"));
  library.probe =
      reinterpret_cast<ProbeFunction>(dlsym(library.handle, "ProbeDestroyOnTransferThread"));
  EXPECT_TRUE(library.create && library.destroy && library.probe);
  return library;
}

TEST(UnloadAfterDestroyTest, HostUnloadsRightAfterADestroyFromTheTransferThread) {
  ov_testing::TempDir data;

  Library first = Load();
  ASSERT_TRUE(first.probe);
  ovroom::OVConvenaOptions options;
  options.dataDirectory = data.path();
  options.customHost = "http://127.0.0.1:1/";  // refused at once: the completion comes quickly
  ASSERT_TRUE(first.create()->initialize(options));
  ASSERT_TRUE(first.probe());
  dlclose(first.handle);  // the teardown may still be running

  // Loading again gives the pinned library; a new kit waits for the old teardown to end.
  Library second = Load();
  ASSERT_TRUE(second.create);
  ovroom::IOVConvena* kit = second.create();
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->getSettingsService(), nullptr);
  second.destroy();
  dlclose(second.handle);
}

}  // namespace
