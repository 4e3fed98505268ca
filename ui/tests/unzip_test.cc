/*
 * Tests reading a zip archive held in memory: opening it, looking entries up, describing them and
 * unpacking them into a caller's buffer. Ordinary and encrypted archives come from ZipTree, while
 * BuildZip writes damaged or unusual ones byte by byte. A handle carries state between calls,
 * namely the current index set by a lookup, the last described entry and a partly read stream, so
 * in several tests the order of calls is the very thing under test. The archive bytes stay in the
 * test's own string while the handle is in use.
 */
#include "ui/resources/unzip.h"

#include <gtest/gtest.h>
#include <time.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/zip_tree.h"

namespace ui {
namespace {

// 1970-01-01 as a file time, which counts 100 ns ticks from 1601.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// One second is 10,000,000 ticks. The cast to unsigned comes first, so a time before 1970 would
// wrap; the tests pass later times.
uint64_t FileTimeOf(int64_t unix_seconds) {
  return static_cast<uint64_t>(unix_seconds) * 10000000ULL + kUnixEpochInFileTime;
}

// Stored (uncompressed) entries written byte by byte, for the cases the zip tool will not make.
struct CraftedEntry {
  std::string name;
  std::string data;
  // Goes into the local header only; BuildZip writes a central extra length of 0.
  std::string local_extra;
  uint16_t version_made_by = 20;  // host 0 (FAT)
  uint32_t external_attributes = 0x20;
  // Packed as year since 1980, month, day, hour, minute and seconds / 2: 44, 3, 5, 9, 7, 1 is
  // 2024-03-05 09:07:02.
  uint32_t dos_date = (44u << 25) | (3u << 21) | (5u << 16) | (9u << 11) | (7u << 5) | 1u;
  // 64 bits wide so that -1 stays apart from any 32-bit size: 0x80000000 is still positive here.
  // BuildZip writes the value to the local header as well as to the directory.
  int64_t central_uncompressed = -1;  // -1: the data's size
  // Like the size, this reaches both headers, so they agree with each other and only the data
  // contradicts them.
  int64_t central_crc = -1;           // -1: the data's CRC
  bool break_local_signature = false;
};

// Low byte first, as zip fields are stored. Bits above the lower 16 are dropped.
void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Builds two strings side by side: zip collects the local headers with their data, central the
// matching directory records. The directory and the end record are appended after the last entry.
// Lengths and offsets are taken from the strings as they grow, so the order of the Put calls is
// the file format itself.
std::string BuildZip(const std::vector<CraftedEntry>& entries) {
  std::string zip;
  std::string central;
  for (const CraftedEntry& e : entries) {
    // Taken before anything of this entry is written, because the directory must point at the
    // start of the local header.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint32_t crc =
        e.central_crc >= 0
            ? static_cast<uint32_t>(e.central_crc)
            : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                          static_cast<uInt>(e.data.size())));
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    // Only the uncompressed size can be overridden; the compressed size is the true length of the
    // data, so the next header is still where it should be.
    const uint32_t usize =
        e.central_uncompressed >= 0 ? static_cast<uint32_t>(e.central_uncompressed) : size;
    // The broken value differs from the real signature in its lowest byte.
    Put32(&zip, e.break_local_signature ? 0x04034b51 : 0x04034b50);
    Put16(&zip, 20);
    Put16(&zip, 0);  // flags
    Put16(&zip, 0);  // stored
    Put32(&zip, e.dos_date);
    Put32(&zip, crc);
    Put32(&zip, size);
    Put32(&zip, usize);
    // The length field has 16 bits, so 65535 is the longest name that can be written whole.
    Put16(&zip, static_cast<uint32_t>(e.name.size()));
    Put16(&zip, static_cast<uint32_t>(e.local_extra.size()));
    zip += e.name + e.local_extra + e.data;

    Put32(&central, 0x02014b50);
    Put16(&central, e.version_made_by);
    Put16(&central, 20);
    Put16(&central, 0);
    Put16(&central, 0);
    Put32(&central, e.dos_date);
    Put32(&central, crc);
    Put32(&central, size);
    Put32(&central, usize);
    Put16(&central, static_cast<uint32_t>(e.name.size()));
    Put16(&central, 0);  // central extra
    Put16(&central, 0);  // comment
    Put16(&central, 0);  // disk
    Put16(&central, 0);  // internal attributes
    Put32(&central, e.external_attributes);
    Put32(&central, offset);
    central += e.name;
  }
  // Must be read before the directory is appended, since it is the directory's own start.
  const uint32_t central_offset = static_cast<uint32_t>(zip.size());
  zip += central;
  Put32(&zip, 0x06054b50);
  Put16(&zip, 0);
  Put16(&zip, 0);
  // The entry count appears twice: for this disk and for the whole archive.
  Put16(&zip, static_cast<uint32_t>(entries.size()));
  Put16(&zip, static_cast<uint32_t>(entries.size()));
  Put32(&zip, static_cast<uint32_t>(central.size()));
  Put32(&zip, central_offset);
  Put16(&zip, 0);
  return zip;
}

// An extra field block is a two-character id, a 16-bit data length and the data. A reader skips a
// block it does not know by that length.
std::string ExtraBlock(const std::string& id, const std::string& data) {
  std::string block = id;
  Put16(&block, static_cast<uint32_t>(data.size()));
  return block + data;
}

// Lines differ only in their running number, so deflate shrinks them well. The final resize cuts
// the last line to give exactly the size asked for, and the same size gives the same text each
// time.
std::string Compressible(size_t size) {
  std::string text;
  while (text.size() < size) text += "<Label text=\"line " + std::to_string(text.size()) + "\"/>\n";
  text.resize(size);
  return text;
}

// Opens a three-entry archive for each test. bytes_ is declared before handle_, so the handle is
// destroyed while the bytes it was opened on still exist.
class SkinArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ov_testing::ZipTree zip;
    zip.Add("res/global.xml", "<Global/>");
    zip.Add("res/form/msgbox.xml", msgbox_);
    zip.Add("res/gdstrings.ini", "ok=OK\n");
    bytes_ = zip.Pack();
    handle_ = OpenArchiveFromMemory(bytes_.data(), bytes_.size(), "");
    ASSERT_NE(handle_, nullptr);
  }

  // A successful lookup makes the entry current, and its index is read back from the handle
  // straight afterwards. Any failure gives -1, which is not a valid entry index.
  int32_t IndexOf(const char* name) {
    if (LocateArchiveEntry(handle_.get(), name) != ArchiveResult::Ok) return -1;
    return ArchiveCurrentIndex(handle_.get());
  }

  const std::string msgbox_ = Compressible(20000);
  std::string bytes_;
  std::unique_ptr<ArchiveHandle> handle_;
};

TEST_F(SkinArchiveTest, SummaryGivesTheEntryCount) {
  ArchiveEntry entry;
  entry.name = u"stale";
  // Index -1 asks about the archive as a whole: the index field then carries the number of
  // entries, and the other fields are cleared, the stale name included.
  ASSERT_EQ(GetArchiveEntry(handle_.get(), -1, &entry), ArchiveResult::Ok);
  EXPECT_EQ(entry.index, 3);
  EXPECT_EQ(entry.name, u"");
  EXPECT_EQ(entry.uncompressed_size, 0);
}

TEST_F(SkinArchiveTest, EntriesAreDescribedInDirectoryOrder) {
  // The same order as the Add calls in SetUp.
  const char* expected[] = {"res/global.xml", "res/form/msgbox.xml", "res/gdstrings.ini"};
  for (int i = 0; i < 3; ++i) {
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveEntry(handle_.get(), i, &entry), ArchiveResult::Ok);
    EXPECT_EQ(entry.index, i);
    EXPECT_EQ(obase::UTF16ToUTF8(entry.name), expected[i]);
    EXPECT_TRUE(entry.attributes & kAttributeArchive);
    EXPECT_FALSE(entry.attributes & kAttributeReadOnly);  // written by its owner
  }
  ArchiveEntry entry;
  ASSERT_EQ(GetArchiveEntry(handle_.get(), 1, &entry), ArchiveResult::Ok);
  EXPECT_EQ(entry.uncompressed_size, 20000);
  // Smaller than the original, so this entry really is deflated and the unpacking tests below go
  // through inflate.
  EXPECT_LT(entry.compressed_size, 20000);
  // The zip tool stores the modification time as a "UT" field too: the files were just made.
  EXPECT_GT(entry.modification_time, FileTimeOf(1600000000));
}

TEST_F(SkinArchiveTest, LookupFoldsAsciiCase) {
  EXPECT_EQ(IndexOf("RES/FORM/MSGBOX.XML"), 1);
  ArchiveEntry entry;
  // The lookup was made in capitals, but the description gives the name as it is stored.
  ASSERT_EQ(GetArchiveEntry(handle_.get(), ArchiveCurrentIndex(handle_.get()), &entry),
            ArchiveResult::Ok);
  EXPECT_EQ(obase::UTF16ToUTF8(entry.name), "res/form/msgbox.xml");
  EXPECT_EQ(IndexOf("res/gdstrings.ini"), 2);
  EXPECT_EQ(IndexOf("res/form/missing.xml"), -1);
  // An overlong name is simply not found, with no error of its own.
  EXPECT_EQ(LocateArchiveEntry(handle_.get(), std::string(256, 'a').c_str()),
            ArchiveResult::NotFound);
  // A null handle gives NotFound here, whereas describing and unpacking report BadArguments for
  // it.
  EXPECT_EQ(LocateArchiveEntry(nullptr, "res/global.xml"), ArchiveResult::NotFound);
}

TEST_F(SkinArchiveTest, WholeEntryInflatesInOneCall) {
  std::string out(msgbox_.size(), '\0');
  // The buffer is exactly as large as the entry: the call that delivers the last byte already
  // returns Ok, with no further call needed to learn that the end was reached.
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, out.data(), out.size()), ArchiveResult::Ok);
  EXPECT_TRUE(out == msgbox_);
  // Again from the start: the stream was closed.
  std::string again(msgbox_.size(), '\0');
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, again.data(), again.size()), ArchiveResult::Ok);
  EXPECT_TRUE(again == msgbox_);
}

TEST_F(SkinArchiveTest, MoreDataThenContinues) {
  // One byte short: 19999 of the 20000 bytes fit, the stream stays open, and the next call for the
  // same index delivers the one that is left.
  std::string out(msgbox_.size() - 1, '\0');
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, out.data(), out.size()), ArchiveResult::MoreData);
  char last = 0;
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, &last, 1), ArchiveResult::Ok);
  EXPECT_TRUE(out + last == msgbox_);
}

TEST_F(SkinArchiveTest, DescribingClosesTheOpenStream) {
  std::string out(100, '\0');
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, out.data(), out.size()), ArchiveResult::MoreData);
  ArchiveEntry entry;
  // Describing a different entry ends the read begun above. If the stream stayed open, the next
  // call would go on at byte 100 instead of starting over.
  ASSERT_EQ(GetArchiveEntry(handle_.get(), 0, &entry), ArchiveResult::Ok);
  std::string whole(msgbox_.size(), '\0');
  ASSERT_EQ(UnzipItemToMemory(handle_.get(), 1, whole.data(), whole.size()), ArchiveResult::Ok);
  EXPECT_TRUE(whole == msgbox_);
}

TEST_F(SkinArchiveTest, SameIndexTwiceUsesTheCachedRecord) {
  ArchiveEntry first;
  // Fills the handle's record for index 2. The wipe that follows changes the bytes in place and
  // keeps their address and size, so the handle's view of the block stays valid.
  ASSERT_EQ(GetArchiveEntry(handle_.get(), 2, &first), ArchiveResult::Ok);
  // Wipe the archive bytes: a second description must not read them.
  std::memset(bytes_.data(), 0, bytes_.size());
  ArchiveEntry second;
  ASSERT_EQ(GetArchiveEntry(handle_.get(), 2, &second), ArchiveResult::Ok);
  EXPECT_EQ(second.name, first.name);
  EXPECT_EQ(second.uncompressed_size, first.uncompressed_size);
}

TEST_F(SkinArchiveTest, BadArgumentsAndHandles) {
  ArchiveEntry entry;
  char byte = 0;
  EXPECT_EQ(GetArchiveEntry(nullptr, 0, &entry), ArchiveResult::BadArguments);
  // -1 is the summary, so -2 is the first negative index refused; 3 is one past the last entry.
  EXPECT_EQ(GetArchiveEntry(handle_.get(), -2, &entry), ArchiveResult::BadArguments);
  EXPECT_EQ(GetArchiveEntry(handle_.get(), 3, &entry), ArchiveResult::BadArguments);
  EXPECT_EQ(UnzipItemToMemory(nullptr, 0, &byte, 1), ArchiveResult::BadArguments);
  EXPECT_EQ(UnzipItemToMemory(handle_.get(), 3, &byte, 1), ArchiveResult::BadArguments);
  // The summary has no data, so unpacking refuses the -1 that describing accepts.
  EXPECT_EQ(UnzipItemToMemory(handle_.get(), -1, &byte, 1), ArchiveResult::BadArguments);
  auto wrong = std::make_unique<ArchiveHandle>();
  // The handle is otherwise empty: its kind has to be checked before the index or the archive.
  wrong->kind = 2;
  EXPECT_EQ(GetArchiveEntry(wrong.get(), 0, &entry), ArchiveResult::WrongHandleKind);
  EXPECT_EQ(UnzipItemToMemory(wrong.get(), 0, &byte, 1), ArchiveResult::WrongHandleKind);
  EXPECT_EQ(CloseArchive(wrong), ArchiveResult::WrongHandleKind);
  // Success resets the caller's pointer, so a second close meets a null handle and is refused
  // instead of freeing twice.
  EXPECT_EQ(CloseArchive(handle_), ArchiveResult::Ok);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(CloseArchive(handle_), ArchiveResult::BadArguments);
}

TEST(SkinArchive, BlockWithoutEndRecordGivesNoHandle) {
  ov_testing::ZipTree zip;
  zip.Add("a.txt", "abc");
  std::string bytes = zip.Pack();
  // Searched from the back, because the end record is the last thing in the archive. Cutting there
  // leaves entries and directory intact and removes just the record that leads to them.
  const size_t end_record = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end_record, std::string::npos);
  bytes.resize(end_record);
  EXPECT_EQ(OpenArchiveFromMemory(bytes.data(), bytes.size(), ""), nullptr);
  const std::string garbage(1000, 'x');
  EXPECT_EQ(OpenArchiveFromMemory(garbage.data(), garbage.size(), ""), nullptr);
  EXPECT_EQ(OpenArchiveFromMemory(nullptr, 0, ""), nullptr);
}

TEST(SkinArchive, PasswordIsUsedOnlyForEncryptedEntries) {
  ov_testing::ZipTree plain_zip;
  plain_zip.Add("a.txt", "plain text");
  const std::string plain = plain_zip.Pack();
  // The cast gives the braced list a single element type; a bare nullptr beside string literals
  // would not compile.
  for (const char* password : {static_cast<const char*>(nullptr), "", "other"}) {
    auto handle = OpenArchiveFromMemory(plain.data(), plain.size(), password);
    ASSERT_NE(handle, nullptr);
    std::string out(10, '\0');
    EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out.data(), out.size()), ArchiveResult::Ok);
    EXPECT_EQ(out, "plain text");
  }
  // Encrypted entries are never handed out as plain data: without decryption in the library,
  // or with the wrong password, they fail as a password failure and leave no stream open.
  ov_testing::ZipTree secret_zip;
  secret_zip.Add("s.txt", Compressible(3000));
  const std::string secret = secret_zip.Pack("-P right");
  // Opening succeeds with any password, since nothing is decrypted until an entry is read.
  for (const char* password : {"wrong", "", static_cast<const char*>(nullptr)}) {
    auto handle = OpenArchiveFromMemory(secret.data(), secret.size(), password);
    ASSERT_NE(handle, nullptr);
    std::string out(3000, '\0');
    EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out.data(), out.size()),
              ArchiveResult::BadPassword);
    // The same answer again: a stream left behind by the first call would be continued here
    // instead of being refused.
    EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out.data(), out.size()),
              ArchiveResult::BadPassword);
    ArchiveEntry entry;
    // Names and sizes are not encrypted, so describing needs no password.
    EXPECT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
    EXPECT_EQ(entry.name, u"s.txt");
  }
}

TEST(SkinArchive, EncryptedEntriesDecryptWithTheRightPassword) {
  const std::string text = Compressible(3000);
  // Deflated and stored entries, as `zip -P` writes them.
  for (const char* options : {"-P right", "-0 -P right"}) {
    ov_testing::ZipTree zip;
    zip.Add("s.txt", text);
    zip.Add("t.txt", "second");
    const std::string bytes = zip.Pack(options);
    auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "right");
    ASSERT_NE(handle, nullptr) << options;
    ASSERT_EQ(LocateArchiveEntry(handle.get(), "s.txt"), ArchiveResult::Ok);
    const int32_t index = ArchiveCurrentIndex(handle.get());
    // In two parts: the second call continues where the first stopped.
    std::string out(3000, '\0');
    // 1000 of 3000 bytes: the decryption state has to survive between the calls along with the
    // inflate state, or the second part would come out wrong.
    EXPECT_EQ(UnzipItemToMemory(handle.get(), index, out.data(), 1000), ArchiveResult::MoreData);
    EXPECT_EQ(UnzipItemToMemory(handle.get(), index, out.data() + 1000, 2000), ArchiveResult::Ok);
    EXPECT_EQ(out, text) << options;
    ASSERT_EQ(LocateArchiveEntry(handle.get(), "t.txt"), ArchiveResult::Ok);
    std::string second(6, '\0');
    // Reading one entry to its end must not spoil the decryption of the next, which starts afresh
    // from the password.
    EXPECT_EQ(UnzipItemToMemory(handle.get(), ArchiveCurrentIndex(handle.get()), second.data(), 6),
              ArchiveResult::Ok);
    EXPECT_EQ(second, "second");

    // Differs from the right password in case alone.
    auto wrong = OpenArchiveFromMemory(bytes.data(), bytes.size(), "Right");
    std::string nothing(3000, '\0');
    EXPECT_EQ(UnzipItemToMemory(wrong.get(), index, nothing.data(), nothing.size()),
              ArchiveResult::BadPassword);
    EXPECT_EQ(nothing, std::string(3000, '\0')) << "nothing of the entry is handed out";
  }
}

struct NameCase {
  std::u16string stored;
  std::u16string sanitised;
};

TEST(SanitizeArchiveName, Table) {
  // A name keeps what follows its last ".." component; the path is not resolved, so
  // res/sub/../a.png gives a.png and not res/a.png. Drive prefixes and leading separators are then
  // stripped as often as they occur, as in C:/D:/\a. Both kinds of slash separate components, and
  // dots inside a longer component, as in ..a or a..b, mean nothing.
  const NameCase cases[] = {
      {u"C:\\skin\\a.png", u"skin\\a.png"},
      {u"/res/a.png", u"res/a.png"},
      {u"res/sub/../a.png", u"a.png"},
      {u"a\\..\\b.png", u"b.png"},
      {u"res/../../a.png", u"a.png"},
      {u"a/../../b.txt", u"b.txt"},
      {u"../a.png", u"a.png"},
      {u"..\\..\\a.png", u"a.png"},
      {u"a/..", u""},
      {u"..", u""},
      {u"..a/b", u"..a/b"},
      {u"x\\../y", u"y"},
      {u"x/..\\y", u"y"},
      {u"C:/D:/\\a", u"a"},
      {u"res/a..b/c", u"res/a..b/c"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SanitizeArchiveName(c.stored), c.sanitised) << obase::UTF16ToUTF8(c.stored);
  }
}

TEST(SkinArchive, CraftedEntryNamesAreSanitised) {
  std::vector<CraftedEntry> entries(2);
  entries[0].name = "C:\\skin\\a.png";
  entries[1].name = "res/sub/../a.png";
  const std::string bytes = BuildZip(entries);
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  ASSERT_NE(handle, nullptr);
  ArchiveEntry entry;
  ASSERT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
  // Describing an entry applies the same rules as SanitizeArchiveName; the separators that remain
  // are kept as stored.
  EXPECT_EQ(entry.name, u"skin\\a.png");
  ASSERT_EQ(GetArchiveEntry(handle.get(), 1, &entry), ArchiveResult::Ok);
  EXPECT_EQ(entry.name, u"a.png");
}

TEST(SkinArchive, NamesLongerThanTheLimitAreRefusedNotCut) {
  // 259 characters is the longest name accepted. The last case fills the 16-bit length field.
  const struct {
    size_t length;
    bool readable;
  } cases[] = {{259, true}, {260, false}, {261, false}, {300, false}, {65535, false}};
  for (const auto& c : cases) {
    CraftedEntry crafted;
    // The suffix counts towards the length, hence the 4 taken off.
    crafted.name = std::string(c.length - 4, 'n') + ".txt";
    crafted.data = "long";
    const std::string bytes = BuildZip({crafted});
    auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
    ASSERT_NE(handle, nullptr) << c.length;
    ArchiveEntry entry;
    // A marker that must survive a refusal: a failed description leaves the caller's entry alone,
    // with no shortened name in it.
    entry.name = u"untouched";
    const ArchiveResult result = GetArchiveEntry(handle.get(), 0, &entry);
    if (c.readable) {
      ASSERT_EQ(result, ArchiveResult::Ok) << c.length;
      EXPECT_EQ(entry.name, obase::UTF8ToUTF16(crafted.name).value()) << c.length;
    } else {
      EXPECT_EQ(result, ArchiveResult::Corrupt) << c.length;
      EXPECT_EQ(entry.name, u"untouched") << c.length;
    }
  }
}

TEST(SkinArchive, ExtendedTimestampAfterAForeignBlock) {
  std::string times;
  times.push_back(7);  // modification, access and creation
  Put32(&times, 1700000000);
  Put32(&times, 1700000100);
  Put32(&times, 1700000200);
  CraftedEntry crafted;
  crafted.name = "t.txt";
  crafted.data = "time";
  // The unknown block must be stepped over by its length. 300 needs both bytes of the length
  // field, so reading just the low one (44) would land inside the filler and miss the times.
  crafted.local_extra = ExtraBlock("XY", std::string(300, 'U')) + ExtraBlock("UT", times);
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  ASSERT_NE(handle, nullptr);
  ArchiveEntry entry;
  ASSERT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
  EXPECT_EQ(entry.modification_time, FileTimeOf(1700000000));
  EXPECT_EQ(entry.access_time, FileTimeOf(1700000100));
  EXPECT_EQ(entry.creation_time, FileTimeOf(1700000200));
}

TEST(SkinArchive, TruncatedTimestampBlockKeepsTheDosTime) {
  std::string times;
  times.push_back(1);
  times += "ab";  // cut short of its 4 bytes
  CraftedEntry crafted;
  crafted.name = "t.txt";
  // The block's length field says 3, which matches its data; it is the flag byte that promises a
  // time the block cannot hold.
  crafted.local_extra = ExtraBlock("UT", times);
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  ArchiveEntry entry;
  ASSERT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
  // The DOS date supplies the same value for all the times, so equal fields show that nothing was
  // taken from the broken block.
  EXPECT_EQ(entry.modification_time, entry.access_time);
}

TEST(SkinArchive, DosTimeIsLocalTime) {
  CraftedEntry crafted;  // 2024-03-05 09:07:02 local
  crafted.name = "d.txt";
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  ArchiveEntry entry;
  ASSERT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
  struct tm local = {};
  // Years count from 1900 and months from 0, so 124 and 2 are March 2024.
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  local.tm_sec = 2;
  // Lets mktime work out whether daylight saving applies, so the expected value is right in
  // whatever time zone the test runs.
  local.tm_isdst = -1;
  const uint64_t expected = FileTimeOf(::mktime(&local));
  EXPECT_EQ(entry.modification_time, expected);
  EXPECT_EQ(entry.access_time, expected);
  EXPECT_EQ(entry.creation_time, expected);
}

TEST(SkinArchive, AttributesFollowTheHostSystem) {
  // The high byte of version_made_by names the host. For 0 and 0x0B the low DOS bits count: 0x21
  // is read-only (0x01) plus archive (0x20), and 0x16 is directory, system and hidden. For 3,
  // Unix, the mode sits in the upper 16 bits: 0444 lacks the owner's write bit and becomes
  // read-only.
  struct Case {
    uint16_t version_made_by;
    uint32_t external;
    uint32_t attributes;
  } cases[] = {
      {0x0014, 0x21, kAttributeReadOnly | kAttributeArchive},
      {0x0014, 0x16, kAttributeHidden | kAttributeSystem | kAttributeDirectory},
      {0x0B14, 0x01, kAttributeReadOnly},
      {0x0314, 0100644u << 16, kAttributeArchive},
      {0x0314, 0100444u << 16, kAttributeReadOnly | kAttributeArchive},
      {0x0314, (040755u << 16) | 0x10, kAttributeArchive | kAttributeDirectory},
  };
  for (const Case& c : cases) {
    CraftedEntry crafted;
    crafted.name = "x";
    crafted.version_made_by = c.version_made_by;
    crafted.external_attributes = c.external;
    const std::string bytes = BuildZip({crafted});
    auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Ok);
    EXPECT_EQ(entry.attributes, c.attributes) << std::hex << c.version_made_by << " " << c.external;
  }
}

TEST(SkinArchive, LocalHeaderThatDoesNotMatchIsCorrupt) {
  CraftedEntry crafted;
  crafted.name = "x";
  crafted.data = "data";
  crafted.break_local_signature = true;
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  // Opening reads the directory, which is intact; the bad local header comes to light when the
  // entry itself is used.
  ASSERT_NE(handle, nullptr);
  ArchiveEntry entry;
  EXPECT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Corrupt);
  char out[4];
  EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out, sizeof(out)), ArchiveResult::Corrupt);
}

TEST(SkinArchive, ShortLocalExtraFieldIsAReadError) {
  // The entry's local header lies at the very end, after the directory, and claims 300 bytes of
  // extra field of which only 10 are there.
  const std::string name = "x";
  std::string central;
  // Written by hand because BuildZip puts local headers first, where bytes of later records would
  // follow the short extra field and could be read in its place.
  Put32(&central, 0x02014b50);
  Put16(&central, 20);
  Put16(&central, 20);
  Put16(&central, 0);
  Put16(&central, 0);
  Put32(&central, 0);
  Put32(&central, 0);  // CRC of no data
  Put32(&central, 0);
  Put32(&central, 0);
  Put16(&central, static_cast<uint32_t>(name.size()));
  Put16(&central, 0);
  Put16(&central, 0);
  Put16(&central, 0);
  Put16(&central, 0);
  Put32(&central, 0x20);
  // The fixed part of a directory record is 46 bytes and the end record 22, so with a one-byte
  // name the local header starts at 69.
  const uint32_t local_offset = static_cast<uint32_t>(46 + name.size() + 22);
  Put32(&central, local_offset);
  central += name;
  std::string zip = central;
  Put32(&zip, 0x06054b50);
  Put16(&zip, 0);
  Put16(&zip, 0);
  Put16(&zip, 1);
  Put16(&zip, 1);
  Put32(&zip, static_cast<uint32_t>(central.size()));
  // The directory starts at offset 0, since it comes first in this archive.
  Put32(&zip, 0);
  Put16(&zip, 0);
  // Confirms the offset computed above before the local header is written there.
  ASSERT_EQ(zip.size(), local_offset);
  Put32(&zip, 0x04034b50);
  Put16(&zip, 20);
  Put16(&zip, 0);
  Put16(&zip, 0);
  Put32(&zip, 0);
  Put32(&zip, 0);
  Put32(&zip, 0);
  Put32(&zip, 0);
  Put16(&zip, static_cast<uint32_t>(name.size()));
  Put16(&zip, 300);
  zip += name + std::string(10, 'e');
  auto handle = OpenArchiveFromMemory(zip.data(), zip.size(), "");
  ASSERT_NE(handle, nullptr);
  ArchiveEntry entry;
  EXPECT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::ReadError);
  // The archive stays usable.
  EXPECT_EQ(GetArchiveEntry(handle.get(), -1, &entry), ArchiveResult::Ok);
  // One entry: the failed read has not damaged what the handle knows of the archive.
  EXPECT_EQ(entry.index, 1);
}

TEST(SkinArchive, CrcMismatchIsAFailure) {
  CraftedEntry crafted;
  crafted.name = "x";
  crafted.data = "payload";
  crafted.central_crc = 0x12345678;
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  // Room for the whole entry, so the read reaches its end, where the checksum is compared. All 7
  // bytes are there; the checksum alone makes it fail.
  std::string out(7, '\0');
  EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out.data(), out.size()),
            ArchiveResult::InflateError);
}

TEST(SkinArchive, DataShorterThanTheDirectorySaysIsAFailure) {
  CraftedEntry crafted;
  crafted.name = "x";
  crafted.data = "short";
  // Both headers promise 50 bytes while 5 are stored. Running out of input must count as an error,
  // not as MoreData or a short success.
  crafted.central_uncompressed = 50;
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  std::string out(50, '\0');
  EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out.data(), out.size()),
            ArchiveResult::InflateError);
}

TEST(SkinArchive, HugeOrNegativeSizesAreRefused) {
  // One above the limit, then two values that turn negative as signed 32-bit numbers: 0x80000000
  // and 0xFFFFFFFE, which would be -2. They must be caught before a caller sizes a buffer from
  // them.
  for (int64_t size : {kMaxArchiveEntrySize + 1, int64_t{0x80000000}, int64_t{0xFFFFFFFE}}) {
    CraftedEntry crafted;
    crafted.name = "x";
    crafted.data = "tiny";
    crafted.central_uncompressed = size;
    const std::string bytes = BuildZip({crafted});
    auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
    ASSERT_NE(handle, nullptr);
    ArchiveEntry entry;
    EXPECT_EQ(GetArchiveEntry(handle.get(), 0, &entry), ArchiveResult::Corrupt) << size;
    char out[4];
    // Unpacking makes the same check itself, without relying on a description having been asked
    // for first.
    EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out, sizeof(out)), ArchiveResult::Corrupt);
  }
}

TEST(SkinArchive, EmptyEntryReadsOk) {
  CraftedEntry crafted;
  crafted.name = "empty";
  const std::string bytes = BuildZip({crafted});
  auto handle = OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  // An array cannot have length 0, so one byte is declared and a size of 0 is passed. A full
  // buffer of no bytes is the end of this entry, hence Ok and not MoreData.
  char out[1];
  EXPECT_EQ(UnzipItemToMemory(handle.get(), 0, out, 0), ArchiveResult::Ok);
}

}  // namespace
}  // namespace ui
