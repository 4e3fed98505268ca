#include "staging_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "log_crypt.h"
#include "test_support.h"
#include "testing/temp_dir.h"

namespace {

TEST(StagingFile, RefusesEmptyPathOrSize) {
  StagingMapping mapping;
  EXPECT_FALSE(MapStagingFile(nullptr, 100, mapping));
  EXPECT_FALSE(MapStagingFile("", 100, mapping));
  ov_testing::TempDir dir;
  EXPECT_FALSE(MapStagingFile(dir.Child("x.mmap3").c_str(), 0, mapping));
  EXPECT_FALSE(mapping.is_open());
}

TEST(StagingFile, ReservesTheAreaAndMirrorsTheImageIntoTheFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  StagingMapping mapping;
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, mapping));
  ASSERT_TRUE(mapping.is_open());
  EXPECT_EQ(mapping.size(), 8192u);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 8192);
  EXPECT_GE(info.st_blocks * 512, 8192);  // blocks allocated, not a hole of that size

  // A block of 5 text bytes, staged in the image and stored in two steps as producers would.
  const std::string header("\x09\x00\x00\x05\x00\x00\x00\x0A", 8);
  std::memcpy(mapping.data(), header.data(), 8);
  std::memcpy(mapping.data() + 8, "HEL", 3);
  ASSERT_TRUE(mapping.Store(0, 11));
  std::memcpy(mapping.data() + 11, "LO", 2);
  ASSERT_TRUE(mapping.Store(11, 13));
  ASSERT_TRUE(mapping.Store(13, 9000));  // cut at the area's end
  std::string content = ov_testing::FileContents(path);
  ASSERT_EQ(content.size(), 8192u);
  EXPECT_EQ(content.substr(0, 13), header + "HELLO");
  EXPECT_EQ(content.substr(13), std::string(8192 - 13, '\0'));

  // A second process would be refused while the first holds the file; later it reads the block.
  StagingMapping second;
  EXPECT_FALSE(MapStagingFile(path.c_str(), 8192, second));
  UnmapStagingFile(mapping);
  EXPECT_FALSE(mapping.is_open());
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, second));
  EXPECT_EQ(std::string(second.data(), 13), header + "HELLO");  // read in
  ASSERT_TRUE(second.Clear(13));
  EXPECT_EQ(ov_testing::FileContents(path), std::string(8192, '\0'));
}

// Only the block's header and the text it counts come into the image: stale bytes past the text,
// or a block the file holds only part of, give a zero image beyond what replay takes.
TEST(StagingFile, ReadsOnlyWhatReplayTakes) {
  const std::string header("\x09\x00\x00\x05\x00\x00\x00\x0A", 8);
  struct Case {
    std::string file;
    std::string image;
  } cases[] = {
      {header + "HELLO" + std::string(8192 - 13, 'z'), header + "HELLO"},
      {header + "HEL", header + "HEL"},
      {std::string(100, 'z'), std::string(8, 'z')},  // no block: its header alone
      {"\x09\x00", "\x09\x00"},
  };
  for (const Case& c : cases) {
    ov_testing::TempDir dir;
    const std::string path = dir.Child("p.mmap3");
    ASSERT_TRUE(ov_testing::WriteFile(path, c.file));
    StagingMapping mapping;
    ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, mapping)) << c.file.size();
    const std::string image(mapping.data(), mapping.size());
    EXPECT_TRUE(image == c.image + std::string(8192 - c.image.size(), '\0')) << c.file.size();
    const std::string content = ov_testing::FileContents(path);
    ASSERT_EQ(content.size(), 8192u);
    const size_t kept = std::min<size_t>(c.file.size(), 8192);
    // Nothing lost before the clear.
    EXPECT_TRUE(content == c.file.substr(0, kept) + std::string(8192 - kept, '\0'));
    ASSERT_TRUE(mapping.Clear(8192));
    EXPECT_TRUE(ov_testing::FileContents(path) == std::string(8192, '\0'));
  }
}

// A clear leaves alone the pages known to be zero, yet zeroes whatever was stored, even after a
// partial clear.
TEST(StagingFile, ClearZeroesEverythingStoredSinceOpening) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  StagingMapping mapping;
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, mapping));
  ASSERT_TRUE(mapping.Clear(8192));
  const std::string block = std::string("\x09\x00\x00\x05\x00\x00\x00\x0A", 8) + "HELLO";
  std::memcpy(mapping.data(), block.data(), block.size());
  ASSERT_TRUE(mapping.Store(0, block.size()));
  ASSERT_TRUE(mapping.Clear(4));
  std::string content = ov_testing::FileContents(path);
  EXPECT_TRUE(content == std::string(4, '\0') + block.substr(4) + std::string(8192 - 13, '\0'));
  ASSERT_TRUE(mapping.Clear(8192));
  EXPECT_TRUE(ov_testing::FileContents(path) == std::string(8192, '\0'));
}

// Another program cut the file under the mapping: the next store takes no signal, and the file is
// reserved and filled again from the image, whose text the cut did not touch. In a child, so that
// a SIGBUS fails the test rather than the suite.
TEST(StagingFile, FileCutByAnotherProgramIsMappedAndFilledAgain) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  const std::string header("\x09\x00\x00\x02\x00\x00\x00\x0A", 8);
  EXPECT_EXIT(
      {
        StagingMapping mapping;
        if (!MapStagingFile(path.c_str(), 8192, mapping)) std::_Exit(2);
        std::memcpy(mapping.data(), header.data(), 8);
        mapping.data()[8] = 'a';
        if (!mapping.Store(0, 9)) std::_Exit(3);
        if (truncate(path.c_str(), 0) != 0) std::_Exit(4);
        mapping.data()[9] = 'b';
        if (!mapping.Store(9, 10)) std::_Exit(5);
        if (ov_testing::FileContents(path) != header + "ab" + std::string(8192 - 10, '\0'))
          std::_Exit(6);
        // Cut again while nothing is stored: the writer's check finds it.
        if (truncate(path.c_str(), 100) != 0) std::_Exit(7);
        bool cut = false;
        if (!mapping.Recheck(10, &cut) || !cut) std::_Exit(8);
        if (!mapping.Recheck(10, &cut) || cut) std::_Exit(9);
        if (!mapping.TakeFailure().empty()) std::_Exit(10);
        mapping.data()[10] = 'c';
        if (!mapping.Store(10, 11)) std::_Exit(11);
        UnmapStagingFile(mapping);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string content = ov_testing::FileContents(path);
  ASSERT_EQ(content.size(), 8192u);
  EXPECT_EQ(content.substr(0, 11), header + "abc");
}

// Each link or special file in the staging file's place is refused and left as it was.
TEST(StagingFile, LinksAndSpecialFilesAreNotUsed) {
  ov_testing::TempDir dir;
  const std::string secret(9000, 's');
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("target"), secret));
  ASSERT_EQ(symlink(dir.Child("target").c_str(), dir.Child("link.mmap3").c_str()), 0);
  ASSERT_EQ(symlink(dir.Child("absent").c_str(), dir.Child("dangling.mmap3").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Child("fifo.mmap3").c_str(), 0600), 0);  // must not block
  ASSERT_EQ(mkdir(dir.Child("folder.mmap3").c_str(), 0700), 0);
  for (const char* name : {"link.mmap3", "dangling.mmap3", "fifo.mmap3", "folder.mmap3"}) {
    StagingMapping mapping;
    EXPECT_FALSE(MapStagingFile(dir.Child(name).c_str(), 8192, mapping)) << name;
  }
  EXPECT_EQ(ov_testing::FileContents(dir.Child("target")), secret);
  EXPECT_FALSE(alog_test::FileExists(dir.Child("absent")));
}

}  // namespace
