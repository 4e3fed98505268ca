/*
 * Packs small files in a temporary directory and reads them back, checking the lookup, the exact
 * file layout and the refusals. Each fixture test starts from a fresh 16-byte file with mode 0751.
 * The damage cases share a helper that packs, alters the bytes and expects a Resources object
 * without entries. The last test runs the packing tool on a copy of /bin/true, so it needs the
 * VOKRES environment variable to name that tool.
 */
#include "platform/resources/resources.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Text(ResourceView view) {
  // A missing and an empty resource both come back as an empty string, since Find returns null for
  // either; only count() tells them apart.
  return view.data ? std::string(reinterpret_cast<const char*>(view.data), view.size) : "";
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Child("program");
    ASSERT_TRUE(ov_testing::WriteFile(path_, image_));
    chmod(path_.c_str(), 0751);
  }

  ov_testing::TempDir dir_;
  std::string path_;
  // The literal is split because the E is a hex digit and would otherwise join the \x7f escape.
  // The length 16 is that byte plus 15 characters.
  const std::string image_ = std::string(
      "\x7f"
      "ELF image bytes",
      16);
};

TEST_F(ResourcesTest, AppendedBlobsAreFoundByTypeAndId) {
  std::string error;
  ASSERT_TRUE(AppendResources(
      path_, {{"ZIP", 132, "payload"}, {"ZIP", 133, "skin"}, {"TWELVECHARSX", 1, ""}}, &error))
      << error;
  auto resources = Resources::OpenFile(path_);
  EXPECT_EQ(3u, resources->count());
  EXPECT_EQ("payload", Text(resources->Find("ZIP", 132)));
  EXPECT_EQ("skin", Text(resources->Find("ZIP", 133)));
  // This type fills all 12 bytes with no NUL. The empty resource is counted above, yet Find
  // returns null for it.
  EXPECT_EQ(nullptr, resources->Find("TWELVECHARSX", 1).data);
  EXPECT_EQ(0u, resources->Find("TWELVECHARSX", 1).size);
  EXPECT_EQ(nullptr, resources->Find("ZIP", 1).data);
  EXPECT_EQ(nullptr, resources->Find("RAW", 132).data);

  std::string file = ov_testing::FileContents(path_);
  EXPECT_EQ(0u, file.find(image_));
  // 16 + 7 + 4 + 96 + 24 = 147 bytes; the empty blob adds only its directory entry.
  EXPECT_EQ(image_.size() + 7 + 4 + 3 * kResourceEntrySize + kResourceFooterSize, file.size());
  EXPECT_EQ("VOKRSRC1", file.substr(file.size() - 8));
  struct stat st;
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0751u, st.st_mode & 07777);
}

TEST_F(ResourcesTest, AppendingAgainReplacesTheOldResources) {
  std::string error;
  ASSERT_TRUE(AppendResources(path_, {{"ZIP", 132, "first version"}}, &error));
  ASSERT_TRUE(AppendResources(path_, {{"ZIP", 132, "second"}}, &error));
  EXPECT_EQ("second", Text(Resources::OpenFile(path_)->Find("ZIP", 132)));
  // 16 + 6 + 32 + 24 = 78 bytes: the 13 bytes of the first version are gone along with their
  // directory and footer.
  EXPECT_EQ(image_.size() + 6 + kResourceEntrySize + kResourceFooterSize,
            ov_testing::FileContents(path_).size());
  // An empty list still writes a footer with count 0, so 16 + 24 = 40 bytes remain.
  ASSERT_TRUE(AppendResources(path_, {}, &error));
  EXPECT_EQ(0u, Resources::OpenFile(path_)->count());
  EXPECT_EQ(image_.size() + kResourceFooterSize, ov_testing::FileContents(path_).size());
}

TEST_F(ResourcesTest, RefusesBadTypesAndTooManyBlobs) {
  std::string error;
  EXPECT_FALSE(AppendResources(path_, {{"", 1, "x"}}, &error));
  EXPECT_FALSE(AppendResources(path_, {{"THIRTEENCHARS", 1, "x"}}, &error));
  std::vector<ResourceBlob> many(kMaxResources + 1, ResourceBlob{"ZIP", 1, "x"});
  EXPECT_FALSE(AppendResources(path_, many, &error));
  // Each refusal above returns before the write, so the image is unchanged.
  EXPECT_EQ(image_, ov_testing::FileContents(path_));
  EXPECT_FALSE(AppendResources(dir_.Child("missing"), {{"ZIP", 1, "x"}}, &error));
}

// The program to pack must be a regular file: a link is not followed and a FIFO does not block.
TEST_F(ResourcesTest, PackingRefusesALinkOrFifoInPlaceOfTheProgram) {
  std::string error;
  const std::string link = dir_.Child("link");
  ASSERT_EQ(0, symlink(path_.c_str(), link.c_str()));
  EXPECT_FALSE(AppendResources(link, {{"ZIP", 1, "x"}}, &error));
  EXPECT_EQ(image_, ov_testing::FileContents(path_));
  const std::string fifo = dir_.Child("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_FALSE(AppendResources(fifo, {{"ZIP", 1, "x"}}, &error));
  // The message shows that the FIFO was turned down at the reading step, before any write.
  EXPECT_NE(std::string::npos, error.find("cannot read"));
}

// Packs once, lets `damage` change the bytes, and checks that nothing is found.
void ExpectNoResourcesAfter(const std::string& path,
                            const std::function<void(std::string*)>& damage) {
  std::string error;
  ASSERT_TRUE(AppendResources(path, {{"ZIP", 132, "payload"}, {"ZIP", 133, "skin"}}, &error));
  std::string file = ov_testing::FileContents(path);
  damage(&file);
  ASSERT_TRUE(ov_testing::WriteFile(path, file));
  auto resources = Resources::OpenFile(path);
  EXPECT_EQ(0u, resources->count());
  EXPECT_EQ(nullptr, resources->Find("ZIP", 132).data);
}

// Overwrites 8 bytes in place, low byte first as ReadU64 expects; the file must already reach at +
// 8.
void PutU64(std::string* file, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) (*file)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST_F(ResourcesTest, ADamagedFooterOrDirectoryMeansNoResources) {
  // Each call packs the file the previous one left damaged. The old footer is not recognised, so
  // those bytes count as image and the new blobs, directory and footer go after them.
  ExpectNoResourcesAfter(path_, [](std::string* f) { (*f)[f->size() - 1] = 'X'; });  // magic
  ExpectNoResourcesAfter(path_, [](std::string* f) { f->pop_back(); });              // truncated
  // Size - 16 is byte 8 of the footer, the low byte of the count; 65 exceeds the limit of 64.
  ExpectNoResourcesAfter(path_, [](std::string* f) {  // count beyond the limit
    (*f)[f->size() - 16] = static_cast<char>(kMaxResources + 1);
  });
  ExpectNoResourcesAfter(path_, [](std::string* f) {  // directory offset past the footer
    PutU64(f, f->size() - kResourceFooterSize, f->size());
  });
  // Byte 24 of an entry is its size; only 7 + 4 = 11 bytes lie between the start of the first blob
  // and the directory.
  ExpectNoResourcesAfter(path_, [](std::string* f) {  // first blob runs into the directory
    size_t dir = f->size() - kResourceFooterSize - 2 * kResourceEntrySize;
    PutU64(f, dir + 24, 1000);
  });
  ExpectNoResourcesAfter(path_, [](std::string* f) {  // second blob starts past the directory
    size_t dir = f->size() - kResourceFooterSize - 2 * kResourceEntrySize;
    PutU64(f, dir + kResourceEntrySize + 16, f->size());
  });
  ASSERT_TRUE(ov_testing::WriteFile(path_, ""));
  EXPECT_EQ(0u, Resources::OpenFile(path_)->count());
  EXPECT_EQ(0u, Resources::OpenFile(dir_.Child("missing"))->count());
}

TEST_F(ResourcesTest, ThePackingToolKeepsTheProgramRunnable) {
  const char* tool = getenv("VOKRES");
  ASSERT_NE(nullptr, tool);
  std::string program = dir_.Child("true-packed");
  fs::copy_file("/bin/true", program);
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("payload.7z"), "seven zip bytes"));
  std::string command =
      std::string(tool) + " append '" + program + "' 'ZIP:132=" + dir_.Child("payload.7z") + "'";
  ASSERT_EQ(0, system(command.c_str()));
  EXPECT_EQ("seven zip bytes", Text(Resources::OpenFile(program)->Find("ZIP", 132)));
  EXPECT_EQ(0, system(("'" + program + "'").c_str()));
  EXPECT_NE(
      0,
      system((std::string(tool) + " append '" + program + "' 'ZIP=nofile' 2>/dev/null").c_str()));
  EXPECT_NE(0, system((std::string(tool) + " append '" + program +
                       "' 'ZIP:1=" + dir_.Child("missing") + "' 2>/dev/null")
                          .c_str()));
}

}  // namespace
}  // namespace platform
