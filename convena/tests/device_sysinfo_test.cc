/*
 * Checks the host text, serial numbers and AC adapter answers that are read from a fake sysfs tree
 * under root_. Each test writes its files first and then builds a reader on that tree. SetDmi also
 * links sys/class/dmi/id to the device folder, and with that link the reader reports ready; tests
 * that write only the device folder get ready() false and exercise the fallback path.
 */
#include <gtest/gtest.h>

#include "device/sys_info_reader.h"
#include "device/text_convert.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using DeviceSysInfo = ovdev_test::DeviceTest;
using ovdev_test::kDesktopText;
using ovdev_test::kHostPrefix;
using ovdev_test::kLaptopText;

TEST_F(DeviceSysInfo, HostTextOfADesktop) {
  SetDmi({{"sys_vendor", "LENOVO"}, {"product_name", "ThinkCentre M920"}, {"chassis_type", "3"}});
  CSysInfoReader reader(root_);
  ASSERT_TRUE(reader.ready());
  EXPECT_EQ(reader.GetHostText(), kHostPrefix + "LENOVO ThinkCentre M920 " + kDesktopText);
}

TEST_F(DeviceSysInfo, ChassisNineIsALaptop) {
  // Only the exact text "9" selects the laptop label: "10" rules out a threshold and "x9" a search
  // within the text.
  struct Case {
    const char* chassis;
    bool laptop;
  } cases[] = {{"9", true}, {"10", false}, {"3", false}, {"", false}, {"x9", false}};
  for (const Case& c : cases) {
    // SetDmi leaves files it is not given alone, so the chassis type written here is still there
    // when the reader is built.
    ovdev_test::WriteTreeFile(Root("sys/devices/virtual/dmi/id/chassis_type"),
                              std::string(c.chassis) + "\n");
    SetDmi({{"sys_vendor", "V"}, {"product_name", "N"}});
    CSysInfoReader reader(root_);
    EXPECT_EQ(reader.IsLaptopChassis(), c.laptop) << c.chassis;
    EXPECT_EQ(reader.GetHostText(), kHostPrefix + "V N " + (c.laptop ? kLaptopText : kDesktopText));
  }
}

TEST_F(DeviceSysInfo, ReadyWithEmptyValuesStillGivesPrefixSpacesAndLabel) {
  SetDmi({});
  CSysInfoReader reader(root_);
  ASSERT_TRUE(reader.ready());
  // Both separators stay around the empty vendor and product, which gives two spaces before the
  // label.
  EXPECT_EQ(reader.GetHostText(), kHostPrefix + "  " + kDesktopText);
}

TEST_F(DeviceSysInfo, WithoutTheDmiClassTheDeviceFolderAndAcAdapterAnswer) {
  // No class view (WMI not ready): the DMI device folder stands in for the BIOS key.
  ovdev_test::WriteTreeFile(Root("sys/devices/virtual/dmi/id/sys_vendor"), "Dell Inc.\n");
  ovdev_test::WriteTreeFile(Root("sys/devices/virtual/dmi/id/product_name"), "Latitude 7490\n");
  CSysInfoReader desktop(root_);
  ASSERT_FALSE(desktop.ready());
  EXPECT_EQ(desktop.GetHostText(), kHostPrefix + "Dell Inc. Latitude 7490 " + kDesktopText);
  EXPECT_EQ(desktop.GetBoardSerialNumber(), u"");
  EXPECT_EQ(desktop.GetBiosSerialNumber(), u"");

  // The tree still has no chassis type, so the mains supply alone turns the label from desktop to
  // laptop.
  ovdev_test::WriteTreeFile(Root("sys/class/power_supply/AC/type"), "Mains\n");
  CSysInfoReader laptop(root_);
  EXPECT_EQ(laptop.GetHostText(), kHostPrefix + "Dell Inc. Latitude 7490 " + kLaptopText);
}

TEST_F(DeviceSysInfo, FallbackWithoutProductNameIsEmpty) {
  // A vendor without a product drops the whole text, prefix included.
  ovdev_test::WriteTreeFile(Root("sys/devices/virtual/dmi/id/sys_vendor"), "Acme\n");
  CSysInfoReader reader(root_);
  EXPECT_EQ(reader.GetHostText(), "");
}

TEST_F(DeviceSysInfo, FallbackWithoutManufacturerKeepsTheProduct) {
  ovdev_test::WriteTreeFile(Root("sys/devices/virtual/dmi/id/product_name"), "Box 1\n");
  CSysInfoReader reader(root_);
  // No separator is left for the missing vendor here, unlike the ready path, which keeps both
  // spaces.
  EXPECT_EQ(reader.GetHostText(), kHostPrefix + "Box 1 " + kDesktopText);
}

TEST_F(DeviceSysInfo, NoDmiAtAllGivesEmptyTexts) {
  CSysInfoReader reader(root_);
  EXPECT_FALSE(reader.ready());
  EXPECT_EQ(reader.GetHostText(), "");
  // The starting value shows that a failed call leaves the output as it was.
  std::string out = "kept";
  EXPECT_FALSE(reader.GetRegistryHostText(&out));
  EXPECT_EQ(out, "kept");
}

TEST_F(DeviceSysInfo, SerialsLoseEverySpace) {
  SetDmi({{"board_serial", "M1 23 45"}, {"product_serial", " BIOS 9 "}});
  CSysInfoReader reader(root_);
  EXPECT_EQ(reader.GetBoardSerialNumber(), u"M12345");
  EXPECT_EQ(reader.GetBiosSerialNumber(), u"BIOS9");
}

TEST_F(DeviceSysInfo, UnreadableSerialIsEmpty) {
  SetDmi({{"board_serial", "SECRET"}});
  ASSERT_EQ(::chmod(Root("sys/devices/virtual/dmi/id/board_serial").c_str(), 0), 0);
  CSysInfoReader reader(root_);
  // Root reads a file whatever its mode bits, so the check means something only for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(reader.GetBoardSerialNumber(), u"");
  }
  EXPECT_EQ(reader.GetBiosSerialNumber(), u"");  // missing file
}

TEST_F(DeviceSysInfo, AcAdapterSources) {
  EXPECT_FALSE(HasAcAdapter(root_));
  ovdev_test::WriteTreeFile(Root("sys/class/power_supply/BAT0/type"), "Battery\n");
  EXPECT_FALSE(HasAcAdapter(root_));
  // The folder's presence is enough; the only power supply listed is still a battery.
  std::filesystem::create_directories(Root("sys/bus/acpi/devices/ACPI0003:00"));
  EXPECT_TRUE(HasAcAdapter(root_));
}

TEST_F(DeviceSysInfo, UnknownQueriesGiveEmptyText) {
  SetDmi({{"sys_vendor", "V"}});
  CSysInfoReader reader(root_);
  // The vendor is set for all three queries, so the empty answers come from the unknown property
  // and class, not from missing data.
  EXPECT_EQ(reader.QueryWmi("SELECT * FROM Win32_ComputerSystemProduct", u"Vendor"), "V");
  EXPECT_EQ(reader.QueryWmi("SELECT * FROM Win32_ComputerSystemProduct", u"Other"), "");
  EXPECT_EQ(reader.QueryWmi("SELECT Vendor FROM Win32_Nothing", u"Vendor"), "");
}

}  // namespace
}  // namespace ovdev
