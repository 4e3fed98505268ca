#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/disk_probe.h"
#include "device/disk_serial_reader.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using ovdev_test::FakeDiskProbe;
using ovdev_test::IdentifyWords;

std::string Read(const DiskProbe& probe, int* answered = nullptr) {
  char result[kDiskSerialBufferSize];
  std::memset(result, 'x', sizeof(result));  // the reader clears it first
  int r = ReadDiskSerial(probe, result);
  if (answered) *answered = r;
  return result;
}

TEST(DeviceDiskSerial, NoMethodAnswers) {
  FakeDiskProbe probe;
  int answered = -1;
  EXPECT_EQ(Read(probe, &answered), "");
  EXPECT_EQ(answered, 0);
}

TEST(DeviceDiskSerial, FirstMethodWinsAndTheFirstAcceptedDriveStays) {
  FakeDiskProbe probe;
  probe.smart[1] = IdentifyWords("DRIVE-ONE");
  probe.smart[3] = IdentifyWords("DRIVE-THREE");
  probe.storage[0] = "STORAGE-SERIAL";
  EXPECT_EQ(Read(probe), "DRIVE-ONE");
}

TEST(DeviceDiskSerial, AnsweredButEmptyEndsTheSearch) {
  FakeDiskProbe probe;
  probe.smart[0] = IdentifyWords("                    ");
  probe.storage[0] = "STORAGE-SERIAL";
  int answered = 0;
  EXPECT_EQ(Read(probe, &answered), "");
  EXPECT_EQ(answered, 1);
}

TEST(DeviceDiskSerial, LaterDriveFillsWhenTheFirstIsRefused) {
  FakeDiskProbe probe;
  probe.smart[0] = IdentifyWords("                    ");
  probe.smart[1] = IdentifyWords("GOOD-SERIAL-1");
  EXPECT_EQ(Read(probe), "GOOD-SERIAL-1");
}

TEST(DeviceDiskSerial, MiniportNeedsAModelNumber) {
  FakeDiskProbe probe;
  auto no_model = IdentifyWords("NO-MODEL-SERIAL");
  for (int i = 27; i < 47; ++i) no_model[i] = 0;
  probe.miniport[0] = no_model;                        // controller 0, target 0
  probe.miniport[3] = IdentifyWords("CTRL1-TARGET1");  // controller 1, target 1
  probe.storage[0] = "STORAGE";
  EXPECT_EQ(Read(probe), "CTRL1-TARGET1");
}

TEST(DeviceDiskSerial, StorageQueryTable) {
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {"S4EWNX0N123456", "S4EWNX0N123456"},
      {"  WD-WX41A  ", "  WD-WX41A  "},
      // Hexadecimal with the characters of each pair swapped: "WD-12345".
      {"4457312D33323534", "WD-12345"},
      // A byte with the high bit set: the text goes in as upper-case hexadecimal.
      {"AB\xE9", "4142E9"},
      {"", ""},
      {"under_score", "756E6465725F73636F7265"},
  };
  for (const Case& c : cases) {
    FakeDiskProbe probe;
    probe.storage[0] = c.text;
    probe.storage[1] = "SECOND-DRIVE";
    int answered = 0;
    EXPECT_EQ(Read(probe, &answered), c.result) << c.text;
    EXPECT_EQ(answered, 1);
  }
}

TEST(DeviceDiskSerial, StorageQueryIsCutTo259Characters) {
  FakeDiskProbe probe;
  probe.storage[0] = std::string(600, 'Q');
  EXPECT_EQ(Read(probe), std::string(259, 'Q'));
  FakeDiskProbe hex_probe;
  hex_probe.storage[0] = std::string(300, '_');
  std::string hex;
  while (hex.size() < 259) hex += "5F";
  hex.resize(259);
  EXPECT_EQ(Read(hex_probe), hex);
}

TEST(DeviceDiskSerial, MediaSerialOnlyWhenTheStorageTextIsEmpty) {
  FakeDiskProbe probe;
  probe.storage[0] = "";
  probe.media[0] = "MEDIA-1234";
  EXPECT_EQ(Read(probe), "MEDIA-1234");
  FakeDiskProbe only_media;
  only_media.media[2] = "MEDIA-ONLY";
  EXPECT_EQ(Read(only_media), "MEDIA-ONLY");
}

TEST(DeviceDiskSerial, PassThroughIsTheLastMethod) {
  FakeDiskProbe probe;
  probe.pass_through[2] = IdentifyWords("PASS-THROUGH-9");
  EXPECT_EQ(Read(probe), "PASS-THROUGH-9");
}

using DeviceDiskProbe = ovdev_test::DeviceTest;

TEST_F(DeviceDiskProbe, WholeDisksOfTheFakeTree) {
  AddDisk("loop0", "", "");
  AddDisk("zram0", "", "");
  AddDisk("dm-0", "", "");
  AddDisk("md127", "", "");
  AddDisk("sr0", "", "", /*removable=*/true);
  AddDisk("sdb", "device/vpd_pg80",
          std::string("\x00\x80\x00\x0A"
                      "ZA1B2C3D  ",
                      14));
  AddDisk("nvme0n1", "device/serial", "S4EWNX0N123456      \n");
  AddDisk("vda", "serial", "virtio-disk-7\n");
  DiskProbe probe(root_);
  EXPECT_EQ(probe.WholeDisks(), (std::vector<std::string>{"nvme0n1", "sdb", "vda"}));
  std::string text;
  ASSERT_TRUE(probe.QueryStorageSerial(0, &text));
  EXPECT_EQ(text, "S4EWNX0N123456      ");
  ASSERT_TRUE(probe.QueryStorageSerial(1, &text));
  EXPECT_EQ(text, "ZA1B2C3D  ");
  ASSERT_TRUE(probe.QueryStorageSerial(2, &text));
  EXPECT_EQ(text, "virtio-disk-7");
  EXPECT_FALSE(probe.QueryStorageSerial(3, &text));
  // A fake tree has no devices to ask.
  uint16_t words[256];
  EXPECT_FALSE(probe.SmartIdentify(0, words));
  EXPECT_FALSE(probe.SmartIdentifyPassThrough(0, words));
  EXPECT_EQ(Read(probe), "S4EWNX0N123456      ");
}

TEST_F(DeviceDiskProbe, DiskWithoutSerialAnswersEmpty) {
  AddDisk("sda", "", "");
  AddDisk("sdb", "device/serial", "SECOND\n");
  DiskProbe probe(root_);
  int answered = 0;
  EXPECT_EQ(Read(probe, &answered), "");
  EXPECT_EQ(answered, 1);
}

TEST_F(DeviceDiskProbe, VpdPageLengthIsBounded) {
  AddDisk("sda", "device/vpd_pg80",
          std::string("\x00\x80\xFF\xFF"
                      "SHORT",
                      9));
  DiskProbe probe(root_);
  std::string text;
  ASSERT_TRUE(probe.QueryStorageSerial(0, &text));
  EXPECT_EQ(text, "SHORT");
}

// A fake tree whose drives answer SCSI commands with replies recorded from drives; the commands
// sent are kept as "<node> <CDB in hex>".
class RecordedScsiProbe : public DiskProbe {
 public:
  using DiskProbe::DiskProbe;
  std::map<std::pair<std::string, uint8_t>, std::string> replies;  // (node, opcode) -> bytes
  mutable std::vector<std::string> commands;

 protected:
  bool ScsiRead(const std::string& node, const uint8_t* cdb, size_t cdb_length, uint8_t* data,
                size_t length) const override {
    commands.push_back(node + " " + HexEncodeBytes(cdb, static_cast<int>(cdb_length)));
    auto reply = replies.find({node, cdb[0]});
    if (reply == replies.end()) return false;  // a check condition: the drive refused
    std::memcpy(data, reply->second.data(), std::min(length, reply->second.size()));
    return true;
  }
};

// IDENTIFY DEVICE data as an ATA drive sends it: little-endian words, each string word with its
// first character in the high byte. Serial "     WD-WCC4N1234567" (right-aligned), model "WDC
// WD10EZEX-08WN4A0".
std::string RecordedIdentify() {
  std::string reply(512, '\0');
  reply.replace(20, 20,
                "\x20\x20\x20\x20\x57\x20\x2D\x44\x43\x57\x34\x43\x31\x4E\x33\x32\x35\x34\x37\x36");
  reply.replace(54, 40,
                "\x44\x57\x20\x43\x44\x57\x30\x31\x5A\x45\x58\x45\x30\x2D\x57\x38\x34\x4E\x30\x41"
                "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20");
  return reply;
}

TEST_F(DeviceDiskProbe, SmartIdentifyOfAScsiTargetGoesThroughAtaPassThrough) {
  AddDisk("sda", "", "");
  AddDisk("sdb", "", "");
  ovdev_test::MakeLink(Root("sys/devices/pci0/ata1/host0/target0:0:0/0:0:0:0"),
                       Root("sys/block/sda/device"));
  ovdev_test::MakeLink(Root("sys/devices/pci0/ata3/host2/target2:0:1/2:0:1:0"),
                       Root("sys/block/sdb/device"));
  RecordedScsiProbe probe(root_);
  probe.replies[{Root("dev/sdb"), 0x85}] = RecordedIdentify();
  uint16_t words[256] = {};
  EXPECT_FALSE(probe.ScsiMiniportIdentify(2, 0, words));  // no disk at that target
  EXPECT_FALSE(probe.ScsiMiniportIdentify(0, 0, words));  // a disk that refuses the command
  probe.commands.clear();
  ASSERT_TRUE(probe.ScsiMiniportIdentify(2, 1, words));
  EXPECT_EQ(probe.commands,
            (std::vector<std::string>{Root("dev/sdb") + " 85080E0000000100000000000000EC00"}));
  char result[kDiskSerialBufferSize] = {};
  TakeIdentifySerial(words, result);
  EXPECT_STREQ(result, "     WD-WCC4N1234567");
  // The search: the drive's own ioctl does not answer in a fake tree, the miniport form does.
  EXPECT_EQ(Read(probe), "     WD-WCC4N1234567");
}

TEST_F(DeviceDiskProbe, MediaSerialGoesThroughReadMediaSerialNumber) {
  AddDisk("sda", "", "");
  RecordedScsiProbe probe(root_);
  std::string text = "unchanged";
  EXPECT_FALSE(probe.QueryMediaSerial(0, &text));  // the drive refuses: most drives do
  EXPECT_EQ(text, "unchanged");
  // A 4-byte big-endian length, then the serial; bytes past the length are not part of it.
  probe.replies[{Root("dev/sda"), 0xAB}] = std::string(
      "\x00\x00\x00\x0C"
      "MEDIA-SER-01"
      "junk",
      20);
  probe.commands.clear();
  ASSERT_TRUE(probe.QueryMediaSerial(0, &text));
  EXPECT_EQ(text, "MEDIA-SER-01");
  EXPECT_EQ(probe.commands, (std::vector<std::string>{Root("dev/sda") + " AB01000000000000"
                                                                        "03EC0000"}));
  EXPECT_FALSE(probe.QueryMediaSerial(1, &text));  // no such drive: nothing is sent
  EXPECT_EQ(probe.commands.size(), 1u);
  // A length beyond the reply is cut at the reply's end.
  probe.replies[{Root("dev/sda"), 0xAB}] = std::string(
      "\xFF\xFF\xFF\xFF"
      "LONG",
      8);
  ASSERT_TRUE(probe.QueryMediaSerial(0, &text));
  EXPECT_EQ(text, "LONG");
  // The storage query finds no serial for the drive, so the media serial is taken.
  probe.replies[{Root("dev/sda"), 0xAB}] = std::string(
      "\x00\x00\x00\x0C"
      "MEDIA-SER-01",
      16);
  EXPECT_EQ(Read(probe), "MEDIA-SER-01");
}

TEST_F(DeviceDiskProbe, ForEveryUserOnlyTheStorageSerialAnswers) {
  AddDisk("sda", "", "");
  const std::string device = Root("sys/devices/pci0/ata1/host0/target0:0:0/0:0:0:0");
  ovdev_test::WriteTreeFile(device + "/serial", "READABLE-SERIAL\n");
  ovdev_test::MakeLink(device, Root("sys/block/sda/device"));
  auto recorded = std::make_shared<RecordedScsiProbe>(root_);
  recorded->replies[{Root("dev/sda"), 0x85}] = RecordedIdentify();
  // Root: the drive itself answers the miniport form first.
  EXPECT_EQ(Read(*recorded), "     WD-WCC4N1234567");
  EveryUserDiskProbe every_user(recorded);
  EXPECT_EQ(Read(every_user), "READABLE-SERIAL");
  EXPECT_EQ(every_user.root(), root_);
}

TEST(DeviceDiskProbeThisMachine, ReadsWithoutHarm) {
  // The real /sys, read only: whatever it holds, the result is a bounded text.
  DiskProbe probe("/");
  char result[kDiskSerialBufferSize];
  ReadDiskSerial(probe, result);
  EXPECT_LT(std::strlen(result), kDiskSerialBufferSize);
}

}  // namespace
}  // namespace ovdev
