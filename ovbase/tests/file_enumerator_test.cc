/*
 * Builds a small folder tree on disk and checks which entries a FileEnumerator yields for given
 * types, patterns and roots. Next() drives the walk and returns an empty path at its end, while
 * GetInfo() describes the entry Next() returned last. The order inside a folder is up to the file
 * system, so results are mostly compared as sets, and order is checked just where the walk itself
 * fixes it.
 */
#include "base/files/file_enumerator.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

// Holds the tree the tests walk: two files and two folders at the root, a file and a folder in d1,
// and one file each in d1/d11 and d2.
class FileEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FilePath(temp_.path());
    ASSERT_TRUE(CreateDirectory(root_.Append("d1/d11")));
    ASSERT_TRUE(CreateDirectory(root_.Append("d2")));
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child("f.txt"), "x"));
    // Two bytes, unlike the other files, so that a size read from the wrong entry shows up in
    // InfoDescribesTheLastEntry.
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child("g.log"), "xy"));
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child("d1/h.txt"), "x"));
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child("d1/d11/i.txt"), "x"));
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child("d2/j.log"), "x"));
  }

  // Every entry, relative to the root, in walk order.
  std::vector<std::string> Walk(bool recursive, int types, const std::string& pattern = "") {
    FileEnumerator enumerator(root_, recursive, types, pattern);
    std::vector<std::string> found;
    for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
      // Cuts off the root and the slash after it: with root "/t/r", the path "/t/r/d1/h.txt" loses
      // five characters and becomes "d1/h.txt".
      found.push_back(path.value().substr(root_.value().size() + 1));
    }
    return found;
  }

  // Removes order, but duplicates as well, so a test that cares about repeated entries has to
  // check the list's size too.
  static std::set<std::string> AsSet(const std::vector<std::string>& list) {
    return std::set<std::string>(list.begin(), list.end());
  }

  ov_testing::TempDir temp_;
  FilePath root_;
};

TEST_F(FileEnumeratorTest, ListsOneFolderByType) {
  EXPECT_EQ(AsSet({"f.txt", "g.log"}), AsSet(Walk(false, FileEnumerator::FILES)));
  EXPECT_EQ(AsSet({"d1", "d2"}), AsSet(Walk(false, FileEnumerator::DIRECTORIES)));
  EXPECT_EQ(AsSet({"d1", "d2", ".."}),
            AsSet(Walk(false, FileEnumerator::DIRECTORIES | FileEnumerator::INCLUDE_DOT_DOT)));
}

TEST_F(FileEnumeratorTest, WalksTheTreeFolderByFolder) {
  std::vector<std::string> found = Walk(true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  EXPECT_EQ(AsSet({"d1", "d2", "f.txt", "g.log", "d1/h.txt", "d1/d11", "d1/d11/i.txt", "d2/j.log"}),
            AsSet(found));
  // The set comparison above would hide an entry returned twice; the count of eight does not.
  ASSERT_EQ(8u, found.size());
  // The root is listed completely before any of its folders, and a folder's entries come
  // together, after the folder itself was returned.
  auto position = [&](const std::string& name) {
    // A name that was not found gives found.size(), here 8, which fails the checks against 4
    // below.
    return std::find(found.begin(), found.end(), name) - found.begin();
  };
  for (const char* top : {"d1", "d2", "f.txt", "g.log"}) EXPECT_LT(position(top), 4) << top;
  EXPECT_LT(position("d1/h.txt"), position("d1/d11/i.txt"));
  // The two entries of d1 may come in either order, but nothing from another folder may stand
  // between them.
  EXPECT_EQ(1, std::abs(position("d1/h.txt") - position("d1/d11")));
}

TEST_F(FileEnumeratorTest, PatternAppliesToTheRootOnly) {
  EXPECT_EQ(AsSet({"f.txt"}), AsSet(Walk(false, FileEnumerator::FILES, "*.txt")));
  EXPECT_EQ(AsSet({"g.log"}), AsSet(Walk(false, FileEnumerator::FILES, "?.log")));
  // d1 matches "d?" and is entered; deeper folders list everything.
  EXPECT_EQ(AsSet({"d1", "d2", "d1/h.txt", "d1/d11", "d1/d11/i.txt", "d2/j.log"}),
            AsSet(Walk(true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES, "d?")));
}

// The link points to a folder holding "secret", so following it would add that name to the result.
// The link itself is still listed, as an entry that is not a directory.
TEST_F(FileEnumeratorTest, NeverEntersALinkedFolder) {
  ov_testing::TempDir outside;
  ASSERT_TRUE(ov_testing::WriteFile(outside.Child("secret"), "s"));
  ASSERT_EQ(0, symlink(outside.path().c_str(), temp_.Child("d2/link").c_str()));
  FileEnumerator enumerator(root_.Append("d2"), true,
                            FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  std::set<std::string> found;
  // Starts as true so that the last check also fails if the link is never returned.
  bool link_is_a_directory = true;
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
    found.insert(path.BaseName().value());
    if (path.BaseName().value() == "link") {
      link_is_a_directory = enumerator.GetInfo().IsDirectory();
      EXPECT_TRUE(enumerator.GetInfo().IsSymbolicLink());
    }
  }
  EXPECT_EQ((std::set<std::string>{"j.log", "link"}), found);
  EXPECT_FALSE(link_is_a_directory);
}

TEST_F(FileEnumeratorTest, InfoDescribesTheLastEntry) {
  FileEnumerator enumerator(root_, false, FileEnumerator::FILES, "g.log");
  // Before the first Next() there is no entry yet, and the info has an empty name.
  EXPECT_EQ("", enumerator.GetInfo().GetName().value());
  FilePath path = enumerator.Next();
  EXPECT_EQ(root_.Append("g.log"), path);
  EXPECT_EQ("g.log", enumerator.GetInfo().GetName().value());
  EXPECT_EQ(2, enumerator.GetInfo().GetSize());
  EXPECT_FALSE(enumerator.GetInfo().IsDirectory());
  // The end is stable: asking again after the empty path gives another empty path.
  EXPECT_TRUE(enumerator.Next().empty());
  EXPECT_TRUE(enumerator.Next().empty());
}

// A root that cannot be listed looks the same to the caller as an empty one.
TEST_F(FileEnumeratorTest, MissingRootListsNothing) {
  FileEnumerator enumerator(root_.Append("missing"), true, FileEnumerator::FILES);
  EXPECT_TRUE(enumerator.Next().empty());
}

}  // namespace
}  // namespace base
