/*
 * Checks how a machine's card address, disk serial and board serial texts are worked out from a
 * fake system tree and two fakes. A test puts cards, DMI values or a hosts file into the tree, and
 * sets addresses and the host name on net_ or raw serials on disk_. Info() then hands the same
 * tree and fakes to a COVPCInfo, so a change made between two expectations shows in the next
 * result. Some tests ask net_ directly for the card list or the host address.
 */
#include <gtest/gtest.h>

#include "device/cov_pc_info.h"
#include "device/text_convert.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using ovdev_test::FakeDiskProbe;
using ovdev_test::FakeNetFacts;
using ovdev_test::Ipv4;

class DevicePcInfo : public ovdev_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    net_ = std::make_shared<FakeNetFacts>(root_);
    disk_ = std::make_shared<FakeDiskProbe>();
  }
  // Builds a new COVPCInfo for each call, so nothing an earlier one may have kept can affect the
  // next expectation.
  COVPCInfo Info() {
    MachineSources sources;
    sources.root = root_;
    sources.net = net_;
    sources.disk = disk_;
    return COVPCInfo(sources);
  }

  std::shared_ptr<FakeNetFacts> net_;
  std::shared_ptr<FakeDiskProbe> disk_;
};

TEST_F(DevicePcInfo, CardsArePhysicalInterfacesInIndexOrder) {
  AddVirtualInterface("lo", "00:00:00:00:00:00", 1, 772);
  AddVirtualInterface("br0", "02:00:00:00:00:01", 2);
  AddCard("wlan0", "iwlwifi", "aa:bb:cc:dd:ee:01", 5);
  AddCard("eth0", "e1000e", "aa:bb:cc:dd:ee:02", 3);
  // lo and br0 have the lowest indexes but are left out. Index 3 then puts eth0 before wlan0 with
  // index 5, although wlan0 was added first.
  auto cards = net_->ListCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].service_name, "eth0");
  EXPECT_EQ(cards[0].description, "eth0 e1000e");
  EXPECT_EQ(cards[1].service_name, "wlan0");
  EXPECT_EQ(cards[1].description, "wlan0 iwlwifi");
}

TEST_F(DevicePcInfo, FirstCardWithAPermanentAddressWins) {
  AddCard("eth0", "e1000e", "aa:bb:cc:dd:ee:02", 2);
  AddCard("eth1", "igb", "aa:bb:cc:dd:ee:03", 3);
  // eth0 comes first by index but has no permanent address yet, so the walk goes on to eth1. Once
  // eth0 gets one below, it wins.
  net_->permanent["eth1"] = {0x00, 0x1b, 0x21, 0x3a, 0x4b, 0x5c};
  EXPECT_EQ(Info().GetCardMac(), u"00:1B:21:3A:4B:5C");
  net_->permanent["eth0"] = {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5};
  EXPECT_EQ(Info().GetMacText(), u"A0:B1:C2:D3:E4:F5");
}

TEST_F(DevicePcInfo, VirtualAnd1394CardsAreNeverQueried) {
  AddCard("eth0", "VirtualBox_Net", "aa:bb:cc:dd:ee:02", 2);
  AddCard("fw0", "firewire-net-1394", "aa:bb:cc:dd:ee:03", 3);
  // Both cards get a permanent address, so the empty result shows that they were passed over and
  // not that they had nothing to report.
  net_->permanent["eth0"] = {1, 2, 3, 4, 5, 6};
  net_->permanent["fw0"] = {1, 2, 3, 4, 5, 7};
  EXPECT_EQ(Info().GetCardMac(), u"");
}

TEST_F(DevicePcInfo, FilteredCardAddressFallsBackToTheAdapter) {
  AddCard("eth0", "e1000e", "52:54:00:12:34:56", 2);
  AddCard("eth1", "igb", "52:54:00:12:34:57", 3);
  // The walk stops at eth0's broadcast address, which the filter then drops.
  net_->permanent["eth0"] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  net_->permanent["eth1"] = {0x00, 0x1b, 0x21, 0x00, 0x00, 0x01};
  EXPECT_EQ(Info().GetCardMac(), u"FF:FF:FF:FF:FF:FF");
  net_->host_name = "box";
  ovdev_test::WriteTreeFile(Root("etc/hosts"), "127.0.0.1 localhost\n10.1.2.3 box box.lan\n");
  net_->addresses = {{"lo", Ipv4(127, 0, 0, 1)}, {"eth1", Ipv4(10, 1, 2, 3)}};
  // eth1 carries the host address: its permanent address.
  EXPECT_EQ(Info().GetMacText(), u"00:1B:21:00:00:01");
  // Without a permanent address the adapter's current one is used.
  net_->permanent.erase("eth1");
  EXPECT_EQ(Info().GetMacText(), u"52:54:00:12:34:57");
}

TEST_F(DevicePcInfo, AdapterMustBeEthernetAndCarryTheHostAddress) {
  AddCard("wlan0", "iwlwifi", "52:54:00:00:00:0a", 2, /*arp_type=*/801);
  AddCard("eth0", "e1000e", "52:54:00:00:00:0b", 3);
  net_->host_name = "box";
  ovdev_test::WriteTreeFile(Root("etc/hosts"), "10.0.0.7 box\n");
  net_->addresses = {{"wlan0", Ipv4(10, 0, 0, 7)}, {"eth0", Ipv4(10, 0, 0, 8)}};
  EXPECT_EQ(Info().GetAdapterMac(), u"");  // wireless is not Ethernet; eth0 has another address
  // Both interfaces now carry 10.0.0.7. wlan0 has the lower index but is still passed over for its
  // type, and eth0's current address is returned in upper case.
  net_->addresses = {{"wlan0", Ipv4(10, 0, 0, 7)}, {"eth0", Ipv4(10, 0, 0, 7)}};
  EXPECT_EQ(Info().GetAdapterMac(), u"52:54:00:00:00:0B");
}

TEST_F(DevicePcInfo, HostAddressFromHostsElseFirstNonLoopbackInterface) {
  net_->host_name = "box";
  net_->addresses = {{"lo", Ipv4(127, 0, 0, 1)}, {"eth0", Ipv4(192, 168, 5, 9)}};
  uint32_t address = 0;
  // No hosts file: the interfaces answer.
  ASSERT_TRUE(net_->HostAddress(&address));
  EXPECT_EQ(address, Ipv4(192, 168, 5, 9));
  // The name maps to a loopback address, as Debian writes it: the interfaces answer too.
  ovdev_test::WriteTreeFile(Root("etc/hosts"), "# comment\n127.0.1.1 box\n");
  ASSERT_TRUE(net_->HostAddress(&address));
  EXPECT_EQ(address, Ipv4(192, 168, 5, 9));
  ovdev_test::WriteTreeFile(Root("etc/hosts"), "10.9.8.7 other\n10.9.8.6 alias box # x\n");
  ASSERT_TRUE(net_->HostAddress(&address));
  EXPECT_EQ(address, Ipv4(10, 9, 8, 6));
  net_->addresses = {{"lo", Ipv4(127, 0, 0, 1)}};
  net_->host_name = "nobody";
  EXPECT_FALSE(net_->HostAddress(&address));
}

TEST_F(DevicePcInfo, FakeTreeNeverAsksTheKernel) {
  AddCard("eth0", "e1000e", "52:54:00:00:00:0b", 3);
  // This is the real NetFacts and not the fake. Given the test tree as its root it answers
  // nothing, even for the eth0 added there, so results do not depend on the machine that runs the
  // tests.
  NetFacts facts(root_);
  std::array<uint8_t, 6> address;
  EXPECT_FALSE(facts.PermanentAddress("eth0", &address));
  EXPECT_EQ(facts.HostName(), "");
  EXPECT_TRUE(facts.InterfaceAddresses().empty());
}

TEST_F(DevicePcInfo, DiskSerialIsTrimmedThenSanitised) {
  disk_->storage[0] = "   WD-WCC4N1234567   ";
  EXPECT_EQ(Info().GetDiskSerialText(), u"WD-WCC4N1234567");
  disk_->storage[0] = "  12345  ";  // trimmed to five characters
  EXPECT_EQ(Info().GetDiskSerialText(), u"");
  // Trimming leaves nine characters and the result is still empty, whereas the fifteen of
  // WD-WCC4N1234567 were kept.
  disk_->storage[0] = "   123456789   ";
  EXPECT_EQ(Info().GetDiskSerialText(), u"");
}

TEST_F(DevicePcInfo, BoardSerialFallsBackToTheBios) {
  // The board serial is a filler text, so the product serial is used instead, with its inner
  // spaces removed.
  SetDmi({{"board_serial", "To be filled by O.E.M."}, {"product_serial", "PF1 ABC 23"}});
  EXPECT_EQ(Info().GetBoardSerialText(), u"PF1ABC23");
  SetDmi({{"board_serial", "L1HF 7AB 12C"}});
  EXPECT_EQ(Info().GetBoardSerialText(), u"L1HF7AB12C");
}

TEST_F(DevicePcInfo, BoardSerialIsEmptyWithoutDmi) { EXPECT_EQ(Info().GetBoardSerialText(), u""); }

}  // namespace
}  // namespace ovdev
