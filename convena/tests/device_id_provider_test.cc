#include "device/device_id_provider.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "device/cov_p_uuid.h"
#include "device_test_support.h"
#include "extension/device_id.h"

namespace ovdev {
namespace {

using DeviceIdProvider = ovdev_test::DeviceTest;

// Each process hands out one id for its life, so every id is asked for in a process of its own:
// `body` runs in a child, with the device settings' common application data folder set to
// `common_app_data_dir`, and what it gives comes back.
std::string InAChild(const std::string& common_app_data_dir,
                     const std::function<std::string()>& body) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    DeviceSettings settings = GetDeviceSettings();
    settings.common_app_data_dir = common_app_data_dir;
    SetDeviceSettings(settings);
    const std::string given = body();
    ::_exit(::write(pipe_fds[1], given.data(), given.size()) == static_cast<ssize_t>(given.size())
                ? 0
                : 1);
  }
  ::close(pipe_fds[1]);
  const std::string given = ovdev_test::ReadUntilClosed(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return given;
}

TEST_F(DeviceIdProvider, DeviceIdIsTheStoredUniqueId) {
  // The fake tree gives no kernel answers, only the host description.
  SetDmi({{"sys_vendor", "Acme"}, {"product_name", "Box 9"}, {"chassis_type", "9"}});
  RegisterMachineIdentityProvider();
  const std::string device_id = InAChild(common_, [] {
    const std::string first = obase::GetDeviceId();
    const std::string again = obase::GetDeviceId();
    return first == again ? first : "changed from " + first + " to " + again;
  });
  ASSERT_TRUE(COVPUuid::IsWellFormedId(device_id)) << device_id;
  // It is the id kept in the store, not a generated one.
  COVPUuid uuid;
  std::u16string stored;
  HRESULT status = E_FAIL;
  uuid.GetUuid(&stored, &status);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), device_id);
  EXPECT_EQ(ov_testing::FileContents(StorePath()).size(), 216u);
}

// A user's id kept in "fdev.db" (by a process that could not have the machine's store) gives way
// to the machine's as soon as the store can be had, and stays as it was for the next time the
// store cannot be.
TEST_F(DeviceIdProvider, TheMachinesIdReplacesAUsersKeptIdWhichStaysAsTheFallback) {
  SetDmi({{"sys_vendor", "Acme"}, {"product_name", "Box 9"}, {"chassis_type", "9"}});
  setenv("XDG_DATA_HOME", temp_.Child("data").c_str(), 1);
  const std::string kept_id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  const std::string db = temp_.Child("data/fenv/fdev.db");
  ovdev_test::WriteTreeFile(db, R"({"1":")" + kept_id + "\"}\n");
  RegisterMachineIdentityProvider();
  const auto device_id_in_child = [](const std::string& common_app_data_dir) {
    return InAChild(common_app_data_dir, [] { return obase::GetDeviceId(); });
  };
  ovdev_test::WriteTreeFile(temp_.Child("not-a-folder"), "x");
  EXPECT_EQ(device_id_in_child(temp_.Child("not-a-folder")), kept_id);
  const std::string machine_id = device_id_in_child(common_);
  EXPECT_TRUE(COVPUuid::IsWellFormedId(machine_id)) << machine_id;
  EXPECT_EQ(device_id_in_child(common_), machine_id);
  EXPECT_EQ(ov_testing::FileContents(db), R"({"1":")" + kept_id + "\"}\n");
  EXPECT_EQ(device_id_in_child(temp_.Child("not-a-folder")), kept_id);
}

}  // namespace
}  // namespace ovdev
