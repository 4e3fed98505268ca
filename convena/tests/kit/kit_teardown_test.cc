// The kit holds the shared at-exit manager: the HTTP controller registered there, and with it the
// transfer thread, lives exactly as long as the kit.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "iov_convena.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

// The number of this process's threads named `name` (cut to the kernel's 15 characters).
int ThreadsNamed(const std::string& name) {
  const std::string wanted = name.substr(0, 15);
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string thread_name;
    if (std::getline(comm, thread_name) && thread_name == wanted) ++count;
  }
  closedir(tasks);
  return count;
}

// Whether the transfer thread is gone. A joined thread stays listed for a moment on a busy machine:
// it is waited for.
bool TransferThreadGoes() {
  return ov_testing::WaitUntil([] { return ThreadsNamed("http_trans_thread") == 0; });
}

TEST(KitTeardownTest, TheTransferThreadEndsWhenTheKitIsDestroyed) {
  ov_testing::TempDir data;
  EXPECT_EQ(ThreadsNamed("http_trans_thread"), 0);
  OVConvenaOptions options;
  options.dataDirectory = data.Child("data");
  options.customHost = "http://127.0.0.1:1/";  // the configuration fetch starts the controller
  ASSERT_TRUE(createOVConvena()->initialize(options));
  EXPECT_EQ(ThreadsNamed("http_trans_thread"), 1);
  destroyOVConvena();
  EXPECT_TRUE(TransferThreadGoes());

  // A new kit starts a new controller.
  ASSERT_TRUE(createOVConvena()->initialize(options));
  EXPECT_EQ(ThreadsNamed("http_trans_thread"), 1);
  destroyOVConvena();
  EXPECT_TRUE(TransferThreadGoes());
}

}  // namespace
}  // namespace ovroom
