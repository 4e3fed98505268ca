#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "device/cov_p_uuid.h"
#include "device/shared_folder.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using DeviceSharedFolder = ovdev_test::DeviceTest;

// Sets the process's umask for its scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }

 private:
  mode_t before_;
};

// A folder made here is open to every user whatever the umask; one already there keeps its mode,
// which an administrator or an earlier run chose, and the store is still kept in it.
TEST_F(DeviceSharedFolder, OnlyAFolderMadeHereGetsTheSharedMode) {
  struct Case {
    const char* what;
    mode_t existing;  // 0: missing
    mode_t expected;
  } cases[] = {
      {"missing", 0, 01777},
      {"this user's, narrowed", 0755, 0755},
      {"this user's, private", 0700, 0700},
      {"this user's, shared", 01777, 01777},
  };
  const std::string folder = common_ + "/" + COVPUuid::kFolderName;
  const ScopedUmask umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    if (c.existing != 0) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.existing), 0);
    }
    ASSERT_TRUE(SharedFolder::Open(common_, COVPUuid::kFolderName, /*create=*/true));
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    COVPUuid uuid(MachineSources::FromSettings(), common_);
    std::u16string id;
    HRESULT status = E_FAIL;
    uuid.GetUuid(&id, &status);
    EXPECT_EQ(status, S_OK);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(StorePath()));
  }
}

}  // namespace
}  // namespace ovdev
