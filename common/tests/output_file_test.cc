/*
 * Checks that an output file is either written whole or refused with an exact reason, and that a
 * refusal or failure leaves the folder as it was. Each test works in a temporary folder or a small
 * tmpfs of its own. Listings taken before and after an attempt, or compared with a fixed one, show
 * a leftover temporary file, while lstat results show whether the thing in the way is still the
 * same one.
 */
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"

namespace common {
namespace {

using ov_testing::FileContents;
using ov_testing::TempDir;

// The names in `folder`, sorted, one a line.
std::string Listing(const std::string& folder) {
  std::set<std::string> names;
  // The iterator gives entries in no specified order; passing them through the set makes two
  // listings of an unchanged folder equal.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}

// What stands in the place of the output, made in `dir` under the name "out", and what the
// refusal says. Each is left as it was, and nothing else is made beside it.
struct Refused {
  const char* what;
  // Returns false when a system call fails, which ends the test before anything is checked against
  // a half-made setup.
  std::function<bool(const TempDir&)> make;
  std::string why;
  // Making a device node takes privileges, so without root the loop passes over the case and the
  // test can still succeed.
  bool needs_root;
};

TEST(OutputFileTest, RefusesWhatIsNoRegularFileAndLeavesIt) {
  const Refused cases[] = {
      {"FIFO", [](const TempDir& dir) { return mkfifo(dir.Child("out").c_str(), 0600) == 0; },
       "a FIFO, not a regular file", false},
      {"folder", [](const TempDir& dir) { return mkdir(dir.Child("out").c_str(), 0700) == 0; },
       "Is a directory", false},
      {"link to a file",
       [](const TempDir& dir) {
         return ov_testing::WriteFile(dir.Child("target"), "kept") &&
                symlink(dir.Child("target").c_str(), dir.Child("out").c_str()) == 0;
       },
       "a symbolic link, not a regular file", false},
      // What /dev/full is: a failed write to it once removed the machine's node.
      {"character device",
       [](const TempDir& dir) {
         return mknod(dir.Child("out").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
       },
       "a character device, not a regular file", true},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.what);
    if (refused.needs_root && geteuid() != 0) continue;
    TempDir dir;
    ASSERT_TRUE(refused.make(dir));
    struct stat before;
    // lstat looks at the link itself; stat would follow it and describe the target instead.
    ASSERT_EQ(0, lstat(dir.Child("out").c_str(), &before));
    const std::string listing = Listing(dir.path());
    std::string why;
    EXPECT_FALSE(CheckOutputFile(dir.Child("out"), &why));
    EXPECT_EQ(refused.why, why);
    // Cleared so that the second refusal has to set its own reason and can't pass on the text of
    // the first.
    why.clear();
    EXPECT_FALSE(WriteOutputFile(dir.Child("out"), "picture", &why));
    EXPECT_EQ(refused.why, why);
    struct stat after;
    ASSERT_EQ(0, lstat(dir.Child("out").c_str(), &after));
    // An equal inode number speaks against the entry having been removed and made again or renamed
    // over; the mode also holds the file type.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(listing, Listing(dir.path()));
  }
}

TEST(OutputFileTest, RefusesANameInAFolderThatIsNotThere) {
  TempDir dir;
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("file"), "x"));
  std::string why;
  EXPECT_FALSE(WriteOutputFile(dir.Child("missing/out"), "picture", &why));
  EXPECT_EQ("No such file or directory", why);
  // Here the parent exists but is a regular file, so the reason differs from that for a missing
  // parent.
  EXPECT_FALSE(WriteOutputFile(dir.Child("file/out"), "picture", &why));
  EXPECT_EQ("Not a directory", why);
  EXPECT_EQ("file\n", Listing(dir.path()));
}

TEST(OutputFileTest, WritesANewNameWithTheUmaskAndReplacesAFileKeepingItsMode) {
  TempDir dir;
  // The umask belongs to the whole process, so the old one is put back right after the write. A
  // new file asked for with 0666 under 027 comes out as 0640.
  const mode_t mask = umask(027);
  std::string why;
  EXPECT_TRUE(WriteOutputFile(dir.Child("new"), "first", &why)) << why;
  umask(mask);
  struct stat info;
  ASSERT_EQ(0, stat(dir.Child("new").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ("first", FileContents(dir.Child("new")));

  // 0604 is not what 0666 gives under a umask of 027 (0640) or the common 022 (0644), so finding
  // it after the second write shows that the mode was carried over.
  ASSERT_EQ(0, chmod(dir.Child("new").c_str(), 0604));
  EXPECT_TRUE(WriteOutputFile(dir.Child("new"), "second", &why)) << why;
  ASSERT_EQ(0, stat(dir.Child("new").c_str(), &info));
  EXPECT_EQ(0604u, info.st_mode & 07777);
  EXPECT_EQ("second", FileContents(dir.Child("new")));
  EXPECT_EQ("new\n", Listing(dir.path()));
}

// A full disk: the old picture is kept whole, nothing of the new one is left.
TEST(OutputFileTest, AFailedWriteKeepsTheOldFileAndLeavesNothing) {
  ov_testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  ASSERT_TRUE(ov_testing::WriteFile(disk.Child("shot.png"), "the old picture"));
  ASSERT_TRUE(disk.FillLeaving(0));
  // Taken after the disk is filled, so that whatever the filling adds stands in both listings.
  const std::string listing = Listing(disk.Child(""));
  std::string why;
  EXPECT_FALSE(WriteOutputFile(disk.Child("shot.png"), std::string(64 * 1024, 'p'), &why));
  EXPECT_EQ("No space left on device", why);
  EXPECT_EQ("the old picture", FileContents(disk.Child("shot.png")));
  EXPECT_EQ(listing, Listing(disk.Child("")));
}

}  // namespace
}  // namespace common
