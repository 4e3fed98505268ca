/*
 * Runs ConfinedTree on real folders: files go through CreateFile, Write and Commit, and the tests
 * then look at the disk for the target's content, a leftover temp file or anything made outside
 * the root. WriteThrough does the whole sequence in one call. The cases about abandoned and failed
 * writes hold the PendingFile themselves and destroy it without Commit, which is what removes the
 * temp file.
 */
#include "platform/confined_tree/confined_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using ov_testing::FileContents;
using ov_testing::TempDir;

// A tree rooted at the folder `root`, made first with its missing parents.
std::unique_ptr<ConfinedTree> TreeAt(const std::string& root) {
  fs::create_directories(root);
  // This descriptor closes on return; the tree goes on working because OpenAt keeps a duplicate.
  const common::ScopedFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.is_valid() ? ConfinedTree::OpenAt(folder.get()) : nullptr;
}

// Stops at the first step that fails, and the uncommitted PendingFile then removes its temp file
// on return. The result does not tell which step failed.
bool WriteThrough(ConfinedTree* tree, const std::string& relative, const std::string& text,
                  mode_t mode = 0644) {
  auto file = tree->CreateFile(relative);
  return file && file->Write(text.data(), text.size()) && file->Commit(mode);
}

TEST(ConfinedTree, WritesNestedFilesWithTheirModeAndNoTempLeft) {
  TempDir dir;
  auto tree = TreeAt(dir.Child("made/root"));
  ASSERT_TRUE(tree);
  ASSERT_TRUE(WriteThrough(tree.get(), "a/b/run.sh", "#!/bin/sh\n", 0755));
  // Writing zero bytes still yields a file, since CreateFile makes the temp file and Commit
  // renames it.
  ASSERT_TRUE(WriteThrough(tree.get(), "empty", ""));
  EXPECT_EQ("#!/bin/sh\n", FileContents(dir.Child("made/root/a/b/run.sh")));
  struct stat info;
  ASSERT_EQ(0, stat(dir.Child("made/root/a/b/run.sh").c_str(), &info));
  // Commit sets the mode with fchmod, which the umask does not affect, so 0755 arrives in full
  // although the temp file was created with 0600.
  EXPECT_EQ(0755u, info.st_mode & 07777);
  EXPECT_TRUE(fs::exists(dir.Child("made/root/empty")));
  EXPECT_EQ(0u, fs::file_size(dir.Child("made/root/empty")));
  EXPECT_FALSE(fs::exists(dir.Child("made/root/a/b/run.sh.vokpart")));
}

// A tree opened from a folder's descriptor writes into that folder, even once it is renamed away
// and a link to another put in its place.
TEST(ConfinedTree, OpenedAtADescriptorWritesIntoThatFolderWhateverItsNameLeadsTo) {
  TempDir dir;
  fs::create_directories(dir.Child("held"));
  fs::create_directories(dir.Child("elsewhere"));
  const int folder = open(dir.Child("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  auto tree = ConfinedTree::OpenAt(folder);
  // Closed before the first write, so the writes below can only work through the tree's own
  // duplicate.
  close(folder);
  ASSERT_TRUE(tree);
  fs::rename(dir.Child("held"), dir.Child("away"));
  fs::create_directory_symlink(dir.Child("elsewhere"), dir.Child("held"));
  ASSERT_TRUE(WriteThrough(tree.get(), "a/file.txt", "text"));
  EXPECT_EQ("text", FileContents(dir.Child("away/a/file.txt")));
  EXPECT_TRUE(fs::is_empty(dir.Child("elsewhere")));

  const int file = open(dir.Child("away/a/file.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(nullptr, ConfinedTree::OpenAt(file));
  EXPECT_EQ(ENOTDIR, errno);
  close(file);
}

TEST(ConfinedTree, RefusesPathsThatAreNotConfined) {
  // "..a/b.." is accepted because only a component that is exactly "." or ".." is refused, while
  // "a//b" and "a/" fail for an empty component.
  const struct {
    const char* path;
    bool confined;
  } cases[] = {
      {"a", true},     {"a/b.txt", true}, {"文件/名.txt", true}, {"..a/b..", true},
      {"", false},     {"/etc/x", false}, {"..", false},         {"a/../b", false},
      {"./a", false},  {"a//b", false},   {"a/", false},         {"a/.", false},
      {"../x", false},
  };
  TempDir dir;
  auto tree = TreeAt(dir.Child("root"));
  ASSERT_TRUE(tree);
  for (const auto& c : cases) {
    EXPECT_EQ(c.confined, ConfinedTree::IsConfinedPath(c.path)) << c.path;
    if (!c.confined) {
      EXPECT_EQ(nullptr, tree->CreateFile(c.path)) << c.path;
    }
  }
  // Lists what lies beside the root: a "../x" that got through would add a second name here.
  EXPECT_EQ(std::vector<std::string>{"root"}, [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }());
}

TEST(ConfinedTree, NeverWritesThroughALinkInsideTheRoot) {
  TempDir dir;
  fs::create_directories(dir.Child("outside"));
  fs::create_directories(dir.Child("root"));
  fs::create_directory_symlink(dir.Child("outside"), dir.Child("root/escape"));
  // The file this link names does not exist, so a write that followed the link would create it
  // outside the root.
  fs::create_symlink(dir.Child("outside/target.txt"), dir.Child("root/dangling"));
  ov_testing::WriteFile(dir.Child("outside/kept.txt"), "kept");
  fs::create_symlink(dir.Child("outside/kept.txt"), dir.Child("root/file-link"));
  auto tree = TreeAt(dir.Child("root"));
  ASSERT_TRUE(tree);

  errno = 0;
  EXPECT_EQ(nullptr, tree->CreateFile("escape/x.txt"));
  // Both errors are accepted: opening a link with O_NOFOLLOW gives ELOOP, but can give ENOTDIR
  // when O_DIRECTORY is asked for too.
  EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  EXPECT_EQ(nullptr, tree->CreateFile("escape/sub/x.txt"));
  // A link at the target itself is replaced, never written through.
  EXPECT_TRUE(WriteThrough(tree.get(), "dangling", "new"));
  // The text goes to a temp file and renameat then replaces the link's own name, so the file it
  // pointed to keeps its content.
  EXPECT_TRUE(WriteThrough(tree.get(), "file-link", "new"));
  // symlink_status does not follow links, so this shows that the link itself gave way to a regular
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Child("root/file-link"))));
  EXPECT_EQ("kept", FileContents(dir.Child("outside/kept.txt")));
  EXPECT_FALSE(fs::exists(dir.Child("outside/target.txt")));
  EXPECT_FALSE(fs::exists(dir.Child("outside/x.txt")));
  EXPECT_FALSE(fs::exists(dir.Child("outside/sub")));
}

TEST(ConfinedTree, AFolderAtTheTargetCannotBeOpened) {
  TempDir dir;
  fs::create_directories(dir.Child("root/taken"));
  auto tree = TreeAt(dir.Child("root"));
  ASSERT_TRUE(tree);
  errno = 0;
  // CreateFile finds the folder with fstatat and fails before it makes a temp file.
  EXPECT_EQ(nullptr, tree->CreateFile("taken"));
  EXPECT_EQ(EISDIR, errno);
  ov_testing::WriteFile(dir.Child("root/plain"), "x");
  // The walk needs "plain" to be a folder; it is a regular file, so the path fails there.
  EXPECT_EQ(nullptr, tree->CreateFile("plain/under-a-file"));
}

TEST(ConfinedTree, AnAbandonedWriteLeavesTheOldFileAndNoTemp) {
  TempDir dir;
  auto tree = TreeAt(dir.Child("root"));
  ASSERT_TRUE(tree);
  ASSERT_TRUE(WriteThrough(tree.get(), "lib.so", "old library"));
  {
    auto file = tree->CreateFile("lib.so");
    ASSERT_TRUE(file);
    // These bytes reach only lib.so.vokpart; leaving the block without Commit makes the destructor
    // unlink it.
    ASSERT_TRUE(file->Write("half", 4));
  }
  EXPECT_EQ("old library", FileContents(dir.Child("root/lib.so")));
  EXPECT_FALSE(fs::exists(dir.Child("root/lib.so.vokpart")));
  // A temp file left by a killed run is taken over.
  ov_testing::WriteFile(dir.Child("root/lib.so.vokpart"), "stale");
  // Creating the temp file with O_EXCL fails with EEXIST on the stale one, so CreateFile unlinks
  // it and tries once more, and none of the old bytes can end up in the target.
  ASSERT_TRUE(WriteThrough(tree.get(), "lib.so", "new library"));
  EXPECT_EQ("new library", FileContents(dir.Child("root/lib.so")));
  EXPECT_FALSE(fs::exists(dir.Child("root/lib.so.vokpart")));
}

TEST(ConfinedTree, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  ov_testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  auto tree = TreeAt(disk.Child("root"));
  ASSERT_TRUE(tree);
  ASSERT_TRUE(WriteThrough(tree.get(), "data.bin", "old"));
  // Comes after the old file is in place and leaves about 8 KiB, so the 64 KiB write below has to
  // run out of space.
  ASSERT_TRUE(disk.FillLeaving(8 * 1024));
  const std::string big(64 * 1024, 'x');
  auto file = tree->CreateFile("data.bin");
  ASSERT_TRUE(file);
  errno = 0;
  EXPECT_FALSE(file->Write(big.data(), big.size()));
  EXPECT_EQ(ENOSPC, errno);
  // Destroys the PendingFile now, so that its temp file is already removed when the checks below
  // look for it.
  file.reset();
  EXPECT_EQ("old", FileContents(disk.Child("root/data.bin")));
  EXPECT_FALSE(fs::exists(disk.Child("root/data.bin.vokpart")));
}

}  // namespace
}  // namespace platform
