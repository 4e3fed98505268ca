#include <gtest/gtest.h>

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

TEST(DeviceDiskProbeThisMachine, ReadsWithoutHarm) {
  // The real /sys, read only: whatever it holds, the result is a bounded text.
  DiskProbe probe("/");
  char result[kDiskSerialBufferSize];
  ReadDiskSerial(probe, result);
  EXPECT_LT(std::strlen(result), kDiskSerialBufferSize);
}

}  // namespace
}  // namespace ovdev
