/*
 * Runs the device id code in child processes and checks where the id comes from: the machine
 * identity provider if it works, else a JSON file under the data folder, else memory alone. Most
 * scenarios use EXPECT_EXIT, where the child sets its environment before its first call, checks
 * its results and exits with 0. The race between two processes uses fork and pipes directly,
 * because both children must run at once. The parent owns the temporary folders, so it can inspect
 * or reuse a store after a child has ended.
 */
#include "extension/device_id.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

const std::regex kIdPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// A child changes only its own copy, so the count starts from 0 in every scenario.
int g_provider_calls = 0;

// Leaves the output unset and returns a failure code, which sends GetDeviceId on to the stored id.
int32_t FailingProvider(std::u16string*) {
  ++g_provider_calls;
  return -2147467259;  // E_FAIL
}

// Gives 70 characters, 6 more than the 64 that are kept.
int32_t LongProvider(std::u16string* identity) {
  ++g_provider_calls;
  *identity = std::u16string(70, u'A');
  return 0;
}

// Each scenario runs in a child forked from this process, which never touches the caches, so
// every scenario starts fresh; the child ends with a line on stderr when something is wrong.
class DeviceIdTest : public ::testing::Test {
 protected:
  // The exit code 1 is what fails the EXPECT_EXIT in the parent, which waits for 0. A gtest check
  // failing inside the child would not be recorded by the parent.
  static void Fail(const std::string& why) {
    fprintf(stderr, "%s\n", why.c_str());
    exit(1);
  }
  static void Expect(bool condition, const std::string& why) {
    if (!condition) Fail(why);
  }
};

TEST_F(DeviceIdTest, StoredIdPersistsAndStaysFixed) {
  ov_testing::TempDir data;
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        SetMachineIdentityProvider(&FailingProvider);
        std::string id = GetDeviceId();
        Expect(std::regex_match(id, kIdPattern), "not an id: " + id);
        Expect(
            ov_testing::FileContents(data.path() + "/fenv/fdev.db") == "{\"1\":\"" + id + "\"}\n",
            "file holds " + ov_testing::FileContents(data.path() + "/fenv/fdev.db"));
        Expect(g_provider_calls == 1, "provider not asked once");
        // Once returned, the id stays, even when the machine identity starts to work.
        SetMachineIdentityProvider(&LongProvider);
        Expect(GetDeviceId() == id, "id changed");
        Expect(g_provider_calls == 1, "provider asked again");
        Expect(LoadOrCreateDeviceId() == id, "stored id differs");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  // A later process reads the same id back.
  std::string stored = ov_testing::FileContents(data.path() + "/fenv/fdev.db");
  // An empty read would mean that the first child left no file, and the next run would have
  // nothing to match.
  ASSERT_FALSE(stored.empty());
  // This child starts without a cached id and sets no provider, so a matching answer has to come
  // from the file.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        Expect("{\"1\":\"" + GetDeviceId() + "\"}\n" == stored, "another id on the next run");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DeviceIdTest, ThreadsAskingFirstGetOneId) {
  ov_testing::TempDir data;
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        std::vector<std::string> ids(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < ids.size(); ++i) {
          // The vector has its full size before the threads start and each thread writes only its
          // own slot, so the test itself needs no lock.
          threads.emplace_back([&ids, i] { ids[i] = GetDeviceId(); });
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::string& id : ids) Expect(id == ids[0], "ids differ");
        Expect(ov_testing::FileContents(data.path() + "/fenv/fdev.db") ==
                   "{\"1\":\"" + ids[0] + "\"}\n",
               "file holds another id");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Both children may find no store and try to create it. Whichever loses must return the winner's
// id rather than its own, and the file must hold that same id.
TEST_F(DeviceIdTest, TwoProcessesStartingAtOnceAgree) {
  ov_testing::TempDir data;
  int go[2];
  ASSERT_EQ(0, pipe(go));
  int results[2][2];
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, pipe(results[i]));
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      // With its own copy of the write end closed, a child waiting on the pipe sees its end if the
      // parent dies, and leaves with code 2 instead of hanging.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(2);
      setenv("XDG_DATA_HOME", data.path().c_str(), 1);
      std::string id = GetDeviceId();
      // Sends the id back to the parent. _exit skips the exit handlers and stream flushing
      // inherited from the test program, which belong to the parent.
      _exit(write(results[i][1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 3);
    }
    // Unless the parent closes this end, its read loop below would never see the end of the data.
    // Closing it before the next fork also keeps the second child from inheriting it.
    close(results[i][1]);
  }
  close(go[0]);
  // One byte for each child, since a byte read by one is gone for the other.
  ASSERT_EQ(2, write(go[1], "gg", 2));  // both start at once
  close(go[1]);
  std::string ids[2];
  for (int i = 0; i < 2; ++i) {
    char buffer[64];
    ssize_t n;
    // Reads until the child's end of the pipe is closed, as one read need not return the whole id.
    while ((n = read(results[i][0], buffer, sizeof(buffer))) > 0) {
      ids[i].append(buffer, static_cast<size_t>(n));
    }
    close(results[i][0]);
    int status = 0;
    ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(std::regex_match(ids[0], kIdPattern)) << ids[0];
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ("{\"1\":\"" + ids[0] + "\"}\n",
            ov_testing::FileContents(data.path() + "/fenv/fdev.db"));
}

// A working provider's answer is used as it is, without the id pattern, and the store is not even
// created. The 70 characters come back as 64.
TEST_F(DeviceIdTest, MachineIdentityWinsAndIsCutTo64Bytes) {
  ov_testing::TempDir data;
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        SetMachineIdentityProvider(&LongProvider);
        Expect(GetDeviceId() == std::string(64, 'A'), "got " + GetDeviceId());
        Expect(access((data.path() + "/fenv/fdev.db").c_str(), F_OK) != 0, "store was written");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DeviceIdTest, WithoutAUsableFolderTheIdLivesInMemory) {
  ov_testing::TempDir temp;
  // A regular file in the path stops folder creation even for root, which a permission setting
  // would not do.
  ASSERT_TRUE(ov_testing::WriteFile(temp.Child("file"), "x"));
  EXPECT_EXIT(
      {
        // The data folder cannot be made (a file is in the way); the current directory must not
        // be used instead.
        setenv("XDG_DATA_HOME", (temp.path() + "/file/data").c_str(), 1);
        if (chdir(temp.path().c_str()) != 0) Fail("chdir");
        Expect(GetLocalAppDataDirectory().empty(), "folder " + GetLocalAppDataDirectory());
        std::string id = GetDeviceId();
        Expect(std::regex_match(id, kIdPattern), "not an id: " + id);
        Expect(GetDeviceId() == id, "id changed");
        Expect(access("fenv", F_OK) != 0, "wrote into the current directory");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Differs from the previous case: the data folder itself is usable, but the "fenv" folder inside
// it cannot be made. The result is then an empty id, not one held in memory.
TEST_F(DeviceIdTest, FenvBlockedByAFileGivesNoId) {
  ov_testing::TempDir data;
  ASSERT_TRUE(ov_testing::WriteFile(data.Child("fenv"), "x"));
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        Expect(GetDeviceId().empty(), "expected no id");
        Expect(LoadOrCreateDeviceId().empty(), "expected no stored id");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Missing parent folders are created on the way, and the result ends with a slash so that a file
// name can be appended directly.
TEST_F(DeviceIdTest, LocalAppDataFolder) {
  ov_testing::TempDir data;
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", (data.path() + "/made/here").c_str(), 1);
        Expect(GetLocalAppDataDirectory() == data.path() + "/made/here/", "wrong folder");
        Expect(access((data.path() + "/made/here").c_str(), F_OK) == 0, "not created");
        // A relative value is not a usable data home: the one under $HOME is taken.
        setenv("XDG_DATA_HOME", "relative", 1);
        setenv("HOME", data.path().c_str(), 1);
        Expect(GetLocalAppDataDirectory() == data.path() + "/.local/share/", "no home fallback");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace obase
