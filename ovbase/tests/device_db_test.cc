/*
 * Tests the device id store, a small JSON file in which member "1" holds the id, both through
 * DeviceDB records and through LoadOrCreateDeviceIdIn. That call returns a usable stored id, or
 * else makes a new one and writes it while keeping the other members of a readable object. The
 * tests put various contents and file types in the store's place, then compare the returned id
 * with what is on disk. The last two race threads and processes on an empty folder, where all must
 * end up with one id.
 */
#include "extension/device_db.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extension/device_id.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <json/json.h>

namespace base {
namespace extension {
namespace {

// Lower-case hex in groups of 8-4-4-4-12, 36 characters with the dashes.
const std::regex kIdPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// Lists a folder so tests can show that no helper file is left beside the store. Names come in
// readdir's order, and a folder that can't be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

class DeviceStoreTest : public ::testing::Test {
 protected:
  // Ends in a slash, the form in which these tests pass a folder to LoadOrCreateDeviceIdIn.
  std::string Folder() const { return temp_.path() + "/"; }
  std::string DbPath() const { return temp_.Child("fdev.db"); }
  std::string Contents() const {
    std::string contents;
    ov_testing::ReadFile(DbPath(), &contents);
    return contents;
  }
  ov_testing::TempDir temp_;
};

TEST_F(DeviceStoreTest, GeneratedIdsHaveTheFormAndDiffer) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = obase::GenerateDeviceId();
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    ids.insert(id);
  }
  // The set drops duplicates, so 200 entries mean that all ids differ.
  EXPECT_EQ(200u, ids.size());
}

TEST_F(DeviceStoreTest, ContentTable) {
  // The id must be a string inside an object: in {"1":5,"7":"z"} the 5 is replaced while "7"
  // survives. Arrays, bare strings, broken JSON and an empty file have nothing to keep and are
  // replaced whole.
  struct Case {
    const char* contents;
    const char* kept_id;       // the id read back, or null when a new one must be made
    const char* other_member;  // a member that must survive, or null
  } const cases[] = {
      {"{\"1\":\"x\"}\n", "x", nullptr},
      {"// a comment\n{\"1\":\"with comment\"}", "with comment", nullptr},
      {"{\"2\":\"y\"}\n", nullptr, "2"},
      {"{\"1\":5,\"7\":\"z\"}\n", nullptr, "7"},
      {"[1,2]", nullptr, nullptr},
      {"\"1\"", nullptr, nullptr},
      {"not json", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"{\"1\":\"x\"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    ASSERT_TRUE(ov_testing::WriteFile(DbPath(), c.contents));
    struct stat before;
    ASSERT_EQ(0, stat(DbPath().c_str(), &before));

    std::string id = obase::internal::LoadOrCreateDeviceIdIn(Folder());
    if (c.kept_id) {
      EXPECT_EQ(c.kept_id, id);
      // The inode is compared as well as the text, because replacing the file with an equal copy
      // would leave the contents the same.
      struct stat after;
      ASSERT_EQ(0, stat(DbPath().c_str(), &after));
      EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
      EXPECT_EQ(c.contents, Contents());
      continue;
    }
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    Json::Value root;
    std::string errors;
    std::istringstream in(Contents());
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors));
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(id, root["1"].asString());
    if (c.other_member) {
      // Two members: the new id and the one carried over.
      EXPECT_EQ(2u, root.size());
      EXPECT_TRUE(root.isMember(c.other_member));
    } else {
      EXPECT_EQ("{\"1\":\"" + id + "\"}\n", Contents());
    }
    // Asked again, the stored id comes back.
    EXPECT_EQ(id, obase::internal::LoadOrCreateDeviceIdIn(Folder()));
  }
}

// What another program can put in the store's place is read as a foreign file, at once and
// without growing: a new id is made and written as a regular file in its place.
TEST_F(DeviceStoreTest, LinksSpecialAndOversizedFilesAreForeign) {
  struct Case {
    const char* name;
    bool (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"link to /dev/zero",
       [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"two MiB file",
       [](const std::string& p) {
         // Well-formed JSON with a string id, so its size is the only reason to turn it down.
         return ov_testing::WriteFile(p, "{\"1\":\"" + std::string(2 << 20, 'a') + "\"}");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink and mkfifo fail if the name exists, so the previous case's file goes first. In the
    // first round there is nothing to remove, hence the unchecked result.
    unlink(DbPath().c_str());
    ASSERT_TRUE(c.make(DbPath()));
    const std::string id = obase::internal::LoadOrCreateDeviceIdIn(Folder());
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    struct stat info;
    // lstat doesn't follow links, so a link left in place would be seen as one instead of as its
    // target.
    ASSERT_EQ(lstat(DbPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ("{\"1\":\"" + id + "\"}\n", Contents());
  }
}

TEST_F(DeviceStoreTest, MissingFileIsCreatedInCompactForm) {
  std::string id = obase::internal::LoadOrCreateDeviceIdIn(Folder());
  EXPECT_EQ("{\"1\":\"" + id + "\"}\n", Contents());
  // The store is the only entry, so neither a temporary nor a lock file stays behind.
  EXPECT_EQ(std::vector<std::string>{"fdev.db"}, FolderEntries(temp_.path()));
}

TEST_F(DeviceStoreTest, WritesWhatJsoncppsCompactWriterWrites) {
  // Nested, fractional, null, non-ASCII and escaped values have to survive the writing of an
  // unrelated record.
  ASSERT_TRUE(ov_testing::WriteFile(
      DbPath(), "{\"3\":{\"a\":[1,2.5,null,true]},\"9\":\"caf\xc3\xa9\",\"4\":\"q\\\"t\"}"));
  DeviceDB db;
  EXPECT_TRUE(db.SetPath(DbPath()));
  DeviceDB::Record record;
  record.key = 12;
  record.value = "v";
  EXPECT_TRUE(db.Write(record));

  Json::Value expected;
  std::string errors;
  std::istringstream in(Contents());
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &expected, &errors));
  // Parsing the file and writing it again with jsoncpp must give the same bytes, which covers
  // member order, escapes and the final newline.
  EXPECT_EQ(Json::FastWriter().write(expected), Contents());
  EXPECT_EQ("v", expected["12"].asString());
  EXPECT_EQ("caf\xc3\xa9", expected["9"].asString());
}

TEST_F(DeviceStoreTest, ReadAndWriteRecords) {
  DeviceDB db;
  db.SetPath(DbPath());
  DeviceDB::Record record;
  record.key = 1;
  // Read takes the key from the record passed in and fills in its value; it returns false if the
  // file or the key is missing.
  EXPECT_FALSE(db.Read(&record));  // no file
  record.value = "first";
  EXPECT_TRUE(db.Write(record));
  record.key = -5;
  record.value = "negative";
  EXPECT_TRUE(db.Write(record));
  record.key = 1;
  // Writing an existing key replaces its value and leaves the record under -5 alone.
  record.value = "second";
  EXPECT_TRUE(db.Write(record));

  DeviceDB::Record read;
  read.key = 1;
  EXPECT_TRUE(db.Read(&read));
  EXPECT_EQ("second", read.value);
  read.key = -5;
  EXPECT_TRUE(db.Read(&read));
  EXPECT_EQ("negative", read.value);
  read.key = 2;
  EXPECT_FALSE(db.Read(&read));
  EXPECT_EQ(std::vector<std::string>{"fdev.db"}, FolderEntries(temp_.path()));
}

TEST_F(DeviceStoreTest, WriteIntoAMissingFolderFails) {
  DeviceDB db;
  // The folder doesn't exist and Write doesn't create it.
  db.SetPath(temp_.Child("missing/fdev.db"));
  DeviceDB::Record record;
  record.key = 1;
  record.value = "x";
  EXPECT_FALSE(db.Write(record));
  // The id is still given for this run.
  std::string id = obase::internal::LoadOrCreateDeviceIdIn(temp_.Child("missing/"));
  EXPECT_TRUE(std::regex_match(id, kIdPattern));
}

TEST_F(DeviceStoreTest, ThreadsAskingAtOnceAgreeOnOneId) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own element without a lock and the
  // vector never reallocates.
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { ids[i] = obase::internal::LoadOrCreateDeviceIdIn(Folder()); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& id : ids) EXPECT_EQ(ids[0], id);
  EXPECT_EQ("{\"1\":\"" + ids[0] + "\"}\n", Contents());
}

TEST_F(DeviceStoreTest, ProcessesStartingAtOnceAgreeOnOneId) {
  constexpr int kProcesses = 6;
  int go[2];
  // A starting gate: the children block reading from this pipe until the parent has forked all of
  // them and writes one byte for each.
  ASSERT_EQ(0, pipe(go));
  std::vector<int> result_fds;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    int result[2];
    ASSERT_EQ(0, pipe(result));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child drops its copy of the gate's write end, so if the parent goes away early the
      // read ends and the child exits with 2 instead of hanging.
      close(go[1]);
      close(result[0]);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(2);
      std::string id = obase::internal::LoadOrCreateDeviceIdIn(Folder());
      // _exit skips destructors and gtest's shutdown; a normal exit path in the child could remove
      // the temporary folder the others still use.
      _exit(write(result[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 3);
    }
    // Closed before the next fork, so neither the parent nor a later child holds this write end.
    // Otherwise the read loop below would never reach end of file.
    close(result[1]);
    result_fds.push_back(result[0]);
    children.push_back(pid);
  }
  close(go[0]);
  // Release them all at once.
  ASSERT_EQ(kProcesses, write(go[1], std::string(kProcesses, 'g').data(), kProcesses));
  close(go[1]);

  std::set<std::string> ids;
  for (int fd : result_fds) {
    std::string id;
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) id.append(buffer, static_cast<size_t>(n));
    close(fd);
    ids.insert(id);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Exit code 2 means the gate gave no byte, 3 that the id wasn't written in full.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(1u, ids.size());
  EXPECT_TRUE(std::regex_match(*ids.begin(), kIdPattern));
  EXPECT_EQ("{\"1\":\"" + *ids.begin() + "\"}\n", Contents());
}

}  // namespace
}  // namespace extension
}  // namespace base

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
