// The test environment points the machine-wide store and lock folders into the build tree: a
// run of the device identity with the settings it gives leaves the machine's own as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "device/cov_p_uuid.h"
#include "device/device_settings.h"
#include "device/keyed_record_file.h"
#include "device/machine_identity.h"
#include "device/named_mutex.h"

namespace ovdev {
namespace {

// One line per entry at or below each path: its kind, size, owner and change time; links are
// not followed.
std::vector<std::string> Listing(const std::vector<std::string>& paths) {
  std::vector<std::string> lines;
  const auto describe = [&](const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      lines.push_back(path + " missing");
      return;
    }
    lines.push_back(path + " mode " + std::to_string(info.st_mode) + " size " +
                    std::to_string(info.st_size) + " uid " + std::to_string(info.st_uid) +
                    " changed " + std::to_string(info.st_ctim.tv_sec) + "." +
                    std::to_string(info.st_ctim.tv_nsec));
  };
  for (const std::string& path : paths) {
    describe(path);
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      describe(entry.path().string());
    }
  }
  return lines;
}

TEST(DeviceStoreFolders, ARunUsesTheTestsFoldersAndLeavesTheMachinesAsTheyWere) {
  const DeviceSettings settings = DeviceSettingsFromEnvironment();
  base::FilePath machine_folder;
  ASSERT_TRUE(base::PathService::Get(base::DIR_COMMON_APP_DATA, &machine_folder));
  // The redirection is in force.
  ASSERT_NE(settings.common_app_data_dir, machine_folder.value());
  ASSERT_NE(settings.lock_dir, "/run/lock");
  const std::vector<std::string> machine = {
      machine_folder.value() + "/" + COVPUuid::kFolderName,
      "/var/lib/" + std::string(COVPUuid::kFolderName),  // where earlier versions kept it
      std::string("/run/lock/") + KeyedRecordFile::kMutexName + ".lock",
      std::string("/run/lock/") + COVDesCrypt::kMutexName + ".lock",
  };
  const std::vector<std::string> before = Listing(machine);

  // A process of its own, with the settings of its environment, as the kit's host has.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::u16string id;
    ::_exit(GetMachineIdentity(PCINFO_UUID, nullptr, id) == S_OK && !id.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(before, Listing(machine));
  EXPECT_TRUE(std::filesystem::is_regular_file(settings.common_app_data_dir + "/" +
                                               COVPUuid::kFolderName + "/" + COVPUuid::kFileName));
  EXPECT_TRUE(std::filesystem::is_regular_file(settings.lock_dir + "/" +
                                               KeyedRecordFile::kMutexName + ".lock"));
}

// A setting from the environment is used as given or refused by name, never swapped for its
// default (the machine's own store or lock folder): the kit's initialize fails on a problem.
TEST(DeviceStoreFolders, ASettingThatCannotBeUsedIsRefusedByName) {
  const struct {
    const char* name;
    const char* value;
    std::string problem;
  } cases[] = {
      {"OV_LOCK_DIR", "", "OV_LOCK_DIR is set but empty: it names no folder"},
      {"OV_LOCK_DIR", "locks", "OV_LOCK_DIR is \"locks\": not an absolute path"},
      {"OV_COMMON_APPDATA_DIR", "", "OV_COMMON_APPDATA_DIR is set but empty: it names no folder"},
      {"OV_COMMON_APPDATA_DIR", "./common\xFF",
       "OV_COMMON_APPDATA_DIR is \"./common\\xff\": not an absolute path"},
      {"OV_MACHINE_ROOT", "", "OV_MACHINE_ROOT is set but empty: it names no folder"},
      {"OV_DEVICE_RECORD_KEY", "00112233445566778899aabbccddeeff", ""},
      {"OV_DEVICE_RECORD_KEY", "0011",
       "OV_DEVICE_RECORD_KEY is \"0011\": it takes 32 hexadecimal digits"},
      {"OV_DEVICE_RECORD_KEY", "", "OV_DEVICE_RECORD_KEY is \"\": it takes 32 hexadecimal digits"},
      {"OV_MACHINE_ROOT", "/m\xFF", ""},  // a path is used byte for byte
  };
  ASSERT_EQ("", DeviceEnvironmentProblem()) << "the test environment's own settings";
  for (const auto& c : cases) {
    const char* saved = std::getenv(c.name);
    const std::string kept = saved ? saved : "";
    setenv(c.name, c.value, 1);
    EXPECT_EQ(c.problem, DeviceEnvironmentProblem()) << c.name << "=" << c.value;
    if (saved) {
      setenv(c.name, kept.c_str(), 1);
    } else {
      unsetenv(c.name);
    }
  }
}

}  // namespace
}  // namespace ovdev
