/*
 * Checks KeyedRecordFile against the raw bytes it leaves on disk, through writes, replacements,
 * removals, damaged images and failing file operations. An image starts with a magic, a version
 * word and, at byte 8, an MD5 digest of everything from byte 24 on. The record count is at 24,
 * followed from 28 by 12-byte directory entries of id, offset and length, and then by the data
 * without gaps. Tests switch between calls on file_ and direct access to the same path through
 * Image() and SetImage(), which is how damage gets in between two calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "device/keyed_record_file.h"
#include "device/md5_context.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

// Reads a little-endian word by starting at its highest byte: 28 00 00 00 gives 40. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended into the result. The image must hold
// at + 4 bytes, as nothing here checks that.
uint32_t U32At(const std::string& image, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i]);
  return value;
}

// The reverse of U32At, low byte first. It overwrites four existing bytes and does not lengthen
// the image.
void PutU32(std::string* image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<char>(value >> (8 * i));
}

// Recomputes the digest as anyone can, so only the directory checks stand in the way.
void Reseal(std::string* image) {
  // The digest is stored in bytes 8 to 23, outside the range it covers, so storing it does not
  // make it stale. The image must have at least 24 bytes, or the length would wrap round.
  auto digest = Md5Context::Of(image->data() + 24, image->size() - 24);
  std::memcpy(&(*image)[8], digest.data(), 16);
}

class DeviceRecordFile : public ovdev_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    path_ = temp_.Child("store.dat");
    file_.SetPath(path_);
  }
  std::string Image() const { return ov_testing::FileContents(path_); }
  void SetImage(const std::string& image) { ovdev_test::WriteTreeFile(path_, image); }
  bool Exists() const { return ::access(path_.c_str(), F_OK) == 0; }

  std::string path_;
  KeyedRecordFile file_;
  // The lengths 80 and 84 lead to the image sizes expected below: 28 + 12 + 80 = 120 with one
  // record, and 28 + 24 + 80 + 84 = 216 with both.
  const std::string id_data_ = std::string(80, 'I');
  const std::string marker_data_ = std::string(84, 'M');
};

TEST_F(DeviceRecordFile, FirstRecordGivesTheExact120ByteImage) {
  ASSERT_EQ(file_.Write(589825, id_data_.data(), id_data_.size()), S_OK);
  const std::string image = Image();
  ASSERT_EQ(image.size(), 120u);
  EXPECT_EQ(image.substr(0, 4), "PFDW");
  // The length is given because the bytes include zeros, at the first of which a plain literal
  // would end.
  EXPECT_EQ(image.substr(4, 4), std::string("\x00\x00\x3C\x00", 4));
  auto digest = Md5Context::Of(image.data() + 24, image.size() - 24);
  EXPECT_EQ(image.substr(8, 16), std::string(reinterpret_cast<const char*>(digest.data()), 16));
  EXPECT_EQ(U32At(image, 24), 1u);
  EXPECT_EQ(U32At(image, 28), 589825u);
  // The data starts right after the one directory entry: 28 + 12 = 40.
  EXPECT_EQ(U32At(image, 32), 40u);
  EXPECT_EQ(U32At(image, 36), 80u);
  EXPECT_EQ(image.substr(40), id_data_);
}

TEST_F(DeviceRecordFile, SecondRecordGivesThe216ByteImage) {
  ASSERT_EQ(file_.Write(589825, id_data_.data(), id_data_.size()), S_OK);
  ASSERT_EQ(file_.Write(4097, marker_data_.data(), marker_data_.size()), S_OK);
  const std::string image = Image();
  ASSERT_EQ(image.size(), 216u);
  EXPECT_EQ(U32At(image, 24), 2u);
  EXPECT_EQ(U32At(image, 28), 589825u);
  // A second entry lengthens the directory by 12 bytes, so the first record's data moves from 40
  // to 52. The new record follows at 52 + 80 = 132. Records stay in the order they were written,
  // as 4097 comes after 589825.
  EXPECT_EQ(U32At(image, 32), 52u);
  EXPECT_EQ(U32At(image, 36), 80u);
  EXPECT_EQ(U32At(image, 40), 4097u);
  EXPECT_EQ(U32At(image, 44), 132u);
  EXPECT_EQ(U32At(image, 48), 84u);
  EXPECT_EQ(image.substr(52, 80), id_data_);
  EXPECT_EQ(image.substr(132, 84), marker_data_);

  std::string read;
  ASSERT_EQ(file_.Read(4097, &read), S_OK);
  EXPECT_EQ(read, marker_data_);
  ASSERT_EQ(file_.Read(589825, &read), S_OK);
  EXPECT_EQ(read, id_data_);
}

TEST_F(DeviceRecordFile, ReplacingKeepsSizeAndOffsetsAndChangesDataAndDigest) {
  ASSERT_EQ(file_.Write(589825, id_data_.data(), id_data_.size()), S_OK);
  ASSERT_EQ(file_.Write(4097, marker_data_.data(), marker_data_.size()), S_OK);
  const std::string before = Image();
  const std::string other(80, 'J');
  ASSERT_EQ(file_.Write(589825, other.data(), other.size()), S_OK);
  const std::string after = Image();
  ASSERT_EQ(after.size(), 216u);
  // The 28 bytes from 24 on are the count and both directory entries. They stay the same because
  // the new data has the old length.
  EXPECT_EQ(after.substr(24, 28), before.substr(24, 28));
  EXPECT_NE(after.substr(8, 16), before.substr(8, 16));
  EXPECT_EQ(after.substr(52, 80), other);
  EXPECT_EQ(after.substr(132), marker_data_);
}

TEST_F(DeviceRecordFile, ReplacingWithOtherLengthMovesLaterRecords) {
  ASSERT_EQ(file_.Write(1, "aaaa", 4), S_OK);
  ASSERT_EQ(file_.Write(2, "bb", 2), S_OK);
  ASSERT_EQ(file_.Write(3, "c", 1), S_OK);
  ASSERT_EQ(file_.Write(2, "BBBBBB", 6), S_OK);
  const std::string image = Image();
  // Three entries take 36 bytes and the data 4 + 6 + 1 = 11, which makes 75 in all.
  EXPECT_EQ(image.size(), 28u + 36 + 11);
  // The offset is the second word of an entry. Data starts at 28 + 36 = 64, so record 2 is at 68,
  // and record 3 moves from 70 to 74 because record 2 grew by four bytes.
  EXPECT_EQ(U32At(image, 28 + 12 + 4), 68u);
  EXPECT_EQ(U32At(image, 28 + 24 + 4), 74u);
  EXPECT_EQ(image.substr(64), "aaaaBBBBBBc");
  std::string read;
  ASSERT_EQ(file_.Read(3, &read), S_OK);
  EXPECT_EQ(read, "c");
}

TEST_F(DeviceRecordFile, RemovingRecords) {
  ASSERT_EQ(file_.Write(1, "aaaa", 4), S_OK);
  ASSERT_EQ(file_.Write(2, "bb", 2), S_OK);
  // A length of zero removes the record. Its directory entry goes too, so record 2 becomes the
  // first entry and its data starts at 40.
  ASSERT_EQ(file_.Write(1, nullptr, 0), S_OK);
  std::string image = Image();
  ASSERT_EQ(image.size(), 28u + 12 + 2);
  EXPECT_EQ(U32At(image, 28), 2u);
  EXPECT_EQ(U32At(image, 32), 40u);
  // The length alone decides: a non-null pointer with length zero still means removal.
  EXPECT_EQ(file_.Write(7, "x", 0), E_FAIL);  // no such record: unchanged
  EXPECT_EQ(Image(), image);
  ASSERT_EQ(file_.Write(2, "", 0), S_OK);
  image = Image();
  ASSERT_EQ(image.size(), 28u);
  EXPECT_EQ(U32At(image, 24), 0u);
  std::string read;
  EXPECT_EQ(file_.Read(2, &read), E_FAIL);
  EXPECT_TRUE(Exists());  // a valid empty file is kept
  ASSERT_EQ(file_.Write(5, "z", 1), S_OK);
  ASSERT_EQ(file_.Read(5, &read), S_OK);
  EXPECT_EQ(read, "z");
}

TEST_F(DeviceRecordFile, EmptyRecordIntoNewFileIsInvalidArgument) {
  // With no file there is nothing to remove from, which gives E_INVALIDARG. An unknown id in an
  // existing file gives E_FAIL instead.
  EXPECT_EQ(file_.Write(1, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(file_.Write(1, "x", 0), E_INVALIDARG);
}

TEST_F(DeviceRecordFile, MissingOrEmptyFileReadsAsFailure) {
  std::string read;
  EXPECT_EQ(file_.Read(1, &read), E_FAIL);
  SetImage("");
  EXPECT_EQ(file_.Read(1, &read), E_FAIL);
  // The zero-byte file that Read refused does not stop a write from storing the first record.
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  EXPECT_EQ(file_.Read(99, &read), E_FAIL);
  EXPECT_TRUE(Exists());  // an absent id keeps the file
}

// A FIFO or a link in the store's place neither blocks (while holding the machine-wide lock)
// nor leads elsewhere: read and write fail at once and the target stays as it was.
TEST_F(DeviceRecordFile, FifoOrLinkInItsPlaceFailsAtOnce) {
  const std::string target = temp_.Child("target");
  ovdev_test::WriteTreeFile(target, "elsewhere");
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    ::unlink(path_.c_str());
    // The link points to an existing file, so the failures below cannot come from a dangling link.
    ASSERT_EQ(fifo ? ::mkfifo(path_.c_str(), 0600) : ::symlink(target.c_str(), path_.c_str()), 0);
    std::string read;
    EXPECT_EQ(file_.Read(1, &read), E_FAIL);
    EXPECT_EQ(file_.Write(1, "abc", 3), E_FAIL);
    EXPECT_EQ(ov_testing::FileContents(target), "elsewhere");
    // Such a failure must not be taken for a file that another opener holds.
    EXPECT_FALSE(file_.found_held_elsewhere());
  }
}

TEST_F(DeviceRecordFile, TamperingFromOffset24DeletesOnRead) {
  ASSERT_EQ(file_.Write(589825, id_data_.data(), id_data_.size()), S_OK);
  const std::string good = Image();
  // These offsets fall in the record count, in the id of the directory entry, in the data and on
  // the last byte. Flipping one bit makes the stored digest wrong in each case. Read deletes the
  // file every time, so SetImage has to create it again.
  for (size_t at : {size_t{24}, size_t{30}, size_t{60}, good.size() - 1}) {
    std::string bad = good;
    bad[at] ^= 0x01;
    SetImage(bad);
    std::string read;
    EXPECT_EQ(file_.Read(589825, &read), E_FAIL) << at;
    EXPECT_FALSE(Exists()) << at;
  }
  std::string truncated = good.substr(0, 100);
  SetImage(truncated);
  std::string read;
  EXPECT_EQ(file_.Read(589825, &read), E_FAIL);
  EXPECT_FALSE(Exists());
}

TEST_F(DeviceRecordFile, TamperingWithTheMagicIsNotNoticed) {
  ASSERT_EQ(file_.Write(589825, id_data_.data(), id_data_.size()), S_OK);
  std::string image = Image();
  image[0] = 'X';
  SetImage(image);
  std::string read;
  // The magic lies before byte 24, so the digest does not cover it, and Read returns the record
  // whatever it holds.
  EXPECT_EQ(file_.Read(589825, &read), S_OK);
  EXPECT_EQ(read, id_data_);
}

TEST_F(DeviceRecordFile, TamperingDeletesOnWriteToo) {
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  std::string image = Image();
  // Byte 40 is the first data byte, so the stored abc becomes Abc while the digest stays as it
  // was.
  image[40] ^= 0x20;
  SetImage(image);
  EXPECT_EQ(file_.Write(2, "def", 3), E_FAIL);
  EXPECT_FALSE(Exists());
  EXPECT_EQ(file_.Write(2, "def", 3), S_OK);  // the next write starts a new file
  // 28 + 12 + 3 = 43: the new file holds record 2 alone, and record 1 went with the deleted one.
  EXPECT_EQ(Image().size(), 43u);
}

TEST_F(DeviceRecordFile, VersionWordIsCheckedByReadOnly) {
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  std::string image = Image();
  PutU32(&image, 4, 0x00010000);  // outside the digest
  SetImage(image);
  EXPECT_EQ(file_.Write(2, "de", 2), S_OK);  // accepted by a write, version copied
  EXPECT_EQ(U32At(Image(), 4), 0x00010000u);
  std::string read;
  // The write kept the foreign version word, so Read refuses the image and deletes the file with
  // both records in it.
  EXPECT_EQ(file_.Read(1, &read), E_FAIL);
  EXPECT_FALSE(Exists());
}

TEST_F(DeviceRecordFile, CraftedDirectoryWithValidDigestIsRefused) {
  ASSERT_EQ(file_.Write(1, "abcd", 4), S_OK);
  ASSERT_EQ(file_.Write(2, "efgh", 4), S_OK);
  const std::string good = Image();
  // The good image has 60 bytes, with data at 52 and 56. Two of the edits would slip past sums
  // done in 32 bits: 0x40000000 entries of 12 bytes wrap to a directory size of 0, and offset 52
  // plus length 0xFFFFFFF0 wraps to 36, inside the image. The others break the rule that records
  // follow each other from the end of the directory to the end of the file.
  struct Craft {
    const char* what;
    void (*apply)(std::string*);
  } crafts[] = {
      {"huge count", [](std::string* i) { PutU32(i, 24, 0x40000000); }},
      {"offset past the end", [](std::string* i) { PutU32(i, 32, 0x7FFFFFF0); }},
      {"length past the end", [](std::string* i) { PutU32(i, 36, 0xFFFFFFF0); }},
      {"overlapping records", [](std::string* i) { PutU32(i, 44, 52); }},
      {"gap before the data", [](std::string* i) { PutU32(i, 32, 53); }},
      {"trailing bytes", [](std::string* i) { i->append("zz"); }},
  };
  for (const Craft& craft : crafts) {
    std::string bad = good;
    craft.apply(&bad);
    Reseal(&bad);
    EXPECT_FALSE(file_.Validate(bad)) << craft.what;
    SetImage(bad);
    EXPECT_EQ(file_.Write(1, "zzzzzzzz", 8), E_FAIL) << craft.what;
    EXPECT_FALSE(Exists()) << craft.what;
    // The refused write has deleted the file, so the image is put back for Read to meet it as
    // well.
    SetImage(bad);
    std::string read;
    EXPECT_EQ(file_.Read(2, &read), E_FAIL) << craft.what;
    EXPECT_FALSE(Exists()) << craft.what;
  }
  EXPECT_TRUE(file_.Validate(good));
}

TEST_F(DeviceRecordFile, ValidateNeedsTwentyEightBytes) {
  // Builds the smallest valid image: 8 bytes of magic and version, 16 for the digest that Reseal
  // fills in, and a record count of zero. One byte less cuts into the count.
  std::string image("PFDW\0\0\x3C\0", 8);
  image.append(16, '\0');
  image.append(4, '\0');
  Reseal(&image);
  EXPECT_TRUE(file_.Validate(image));
  EXPECT_FALSE(file_.Validate(image.substr(0, 27)));
}

TEST_F(DeviceRecordFile, FailedWriteIsReportedAndLeavesTheOldFile) {
  const std::string folder = temp_.Child("ro");
  std::filesystem::create_directories(folder);
  // The other user must be able to pass through the temp folder and to create files in its locks
  // folder, or the check below could fail for the wrong reason.
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Child("locks").c_str(), 0777), 0);
  KeyedRecordFile file;
  file.SetPath(folder + "/store.dat");
  ASSERT_EQ(file.Write(1, "abc", 3), S_OK);
  const std::string before = ov_testing::FileContents(folder + "/store.dat");
  ASSERT_EQ(::chmod((folder + "/store.dat").c_str(), 0666), 0);  // writable, in a locked folder
  // Putting a new file in place needs write permission on the folder, whatever the mode of the
  // file itself.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root is not bound by these mode bits, so the check runs as an unprivileged user. It returns 0
  // when the lambda holds, and 3 when that user cannot reach the folder.
  const int result = ovdev_test::RunUnprivileged(folder, [&] {
    KeyedRecordFile other;
    other.SetPath(folder + "/store.dat");
    std::string read;
    // Reading works; the new image cannot be put in place, and the write says so.
    return other.Read(1, &read) == S_OK && read == "abc" && other.Write(1, "xyz", 3) == E_FAIL;
  });
  ::chmod(folder.c_str(), 0755);
  if (result == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ov_testing::FileContents(folder + "/store.dat"), before);
}

TEST_F(DeviceRecordFile, ShortWriteIsReportedAndLeavesTheOldFile) {
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  const std::string before = Image();
  // In a child whose file size limit stops the write of the new image part-way.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The new image would take 28 + 12 + 200 = 240 bytes, well over the 64 allowed. With SIGXFSZ
    // ignored, the write returns an error and does not kill the child. The limit is set after the
    // fork, so the parent keeps its own, and _exit leaves without going back into the test
    // framework.
    struct rlimit limit = {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(200, 'B');
    KeyedRecordFile file;
    file.SetPath(path_);
    ::_exit(file.Write(1, big.data(), big.size()) == E_FAIL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Image(), before);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
    // Counts names that begin with store.dat, so a leftover whose name extends the store's would
    // be counted beside the store itself.
    entries += entry.path().filename().string().rfind("store.dat", 0) == 0;
  }
  EXPECT_EQ(entries, 1u);  // the partial temp file is removed
}

TEST_F(DeviceRecordFile, RewritesReplaceTheFileAtomically) {
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  // Writing in place would keep the inode number. With a rename both files exist at the same time
  // for a moment, so their numbers must differ.
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  ASSERT_EQ(file_.Write(1, "xyz", 3), S_OK);
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
  // No temp file is left behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
    entries += entry.path().filename().string().rfind("store.dat", 0) == 0;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(DeviceRecordFile, AFileHeldByAnotherOpenerIsASharingConflict) {
  ASSERT_EQ(file_.Write(1, "abc", 3), S_OK);
  EXPECT_FALSE(file_.found_held_elsewhere());
  int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file and not to the process, so this second descriptor
  // conflicts with file_ just as another program would.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::string read;
  EXPECT_EQ(file_.Read(1, &read), E_FAIL);
  EXPECT_EQ(file_.Write(1, "xyz", 3), E_FAIL);
  EXPECT_TRUE(file_.found_held_elsewhere());
  ::close(fd);
  // Closing the descriptor released the lock. Unlike a damaged image, a held file is not deleted,
  // and the refused write left abc in it.
  ASSERT_EQ(file_.Read(1, &read), S_OK);
  EXPECT_EQ(read, "abc");
}

}  // namespace
}  // namespace ovdev
