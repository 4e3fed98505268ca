/*
 * Checks how the machine identity text is put together from the parts the flags select: network
 * address, disk serial, board serial and stored unique id. The fixture lays out a fake tree with
 * fake network and disk answers, and Build hands them over with a text that is both input and
 * output. The last test calls GetMachineIdentity instead, which works from the device settings and
 * is given neither fake.
 */
#include <gtest/gtest.h>

#include "device/cov_p_uuid.h"
#include "device/machine_identity.h"
#include "device/text_convert.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using ovdev_test::FakeDiskProbe;
using ovdev_test::FakeNetFacts;

class DeviceIdentity : public ovdev_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    AddCard("eth0", "e1000e", "52:54:00:00:00:0b", 2);
    SetDmi({{"board_serial", "BOARD 1234"}});
    net_ = std::make_shared<FakeNetFacts>(root_);
    // Differs from the card's own 52:54:00:00:00:0b, so the expected 00:1B:21:3A:4B:5C shows that
    // the permanent address is the one taken.
    net_->permanent["eth0"] = {0x00, 0x1b, 0x21, 0x3a, 0x4b, 0x5c};
    disk_ = std::make_shared<FakeDiskProbe>();
    disk_->storage[0] = "DISK-5678";
  }
  HRESULT Build(int32_t flags, const char16_t* separator, std::u16string& out,
                const std::string& common = std::string()) {
    MachineSources sources;
    sources.root = root_;
    sources.net = net_;
    sources.disk = disk_;
    return BuildMachineIdentity(flags, separator, out, sources, common.empty() ? common_ : common);
  }
  // Gives the bare id, as the text starts empty. Later builds on the same common folder must
  // repeat it, which the table relies on.
  std::u16string StoredId() {
    std::u16string id;
    Build(PCINFO_UUID, nullptr, id);
    return id;
  }

  std::shared_ptr<FakeNetFacts> net_;
  std::shared_ptr<FakeDiskProbe> disk_;
};

TEST_F(DeviceIdentity, FlagAndSeparatorTable) {
  const std::u16string id = StoredId();
  ASSERT_EQ(id.size(), 64u);
  // The address replaces the text passed in, while the other parts are added to it: "old" gives
  // way to the address but becomes "old|DISK-5678" for the disk. Selected parts come in the order
  // address, disk, board, id, and a null separator joins them with nothing.
  struct Case {
    int32_t flags;
    const char16_t* separator;
    std::u16string before;
    std::u16string after;
  } cases[] = {
      {0, u"|", u"kept", u"kept"},
      {PCINFO_MAC, u"|", u"old", u"00:1B:21:3A:4B:5C"},
      {PCINFO_DISK, u"|", u"", u"DISK-5678"},
      {PCINFO_DISK, u"|", u"old", u"old|DISK-5678"},
      {PCINFO_BOARD, nullptr, u"old", u"oldBOARD1234"},
      {PCINFO_UUID, u"-", u"old", u"old-" + id},
      {PCINFO_MAC | PCINFO_DISK, u", ", u"x", u"00:1B:21:3A:4B:5C, DISK-5678"},
      {PCINFO_MAC | PCINFO_DISK | PCINFO_BOARD | PCINFO_UUID, u"/", u"",
       u"00:1B:21:3A:4B:5C/DISK-5678/BOARD1234/" + id},
      {PCINFO_DISK | PCINFO_BOARD, nullptr, u"", u"DISK-5678BOARD1234"},
      {16 | 32, u"|", u"kept", u"kept"},  // other bits are ignored
  };
  for (const Case& c : cases) {
    std::u16string out = c.before;
    EXPECT_EQ(Build(c.flags, c.separator, out), S_OK) << c.flags;
    EXPECT_EQ(out, c.after) << c.flags;
  }
}

TEST_F(DeviceIdentity, SeparatorFollowsTextEvenBeforeAnEmptyPart) {
  disk_->storage[0] = "";
  std::u16string out;
  EXPECT_EQ(Build(PCINFO_MAC | PCINFO_DISK, u"#", out), S_OK);
  EXPECT_EQ(out, u"00:1B:21:3A:4B:5C#");
  // An empty part while the text is still empty adds nothing, not even the separator.
  net_->permanent.clear();
  out.clear();
  EXPECT_EQ(Build(PCINFO_MAC | PCINFO_DISK | PCINFO_BOARD, u"#", out), S_OK);
  EXPECT_EQ(out, u"BOARD1234");
}

TEST_F(DeviceIdentity, StatusComesOnlyFromTheUniqueId) {
  ovdev_test::WriteTreeFile(temp_.Child("plain-file"), "x");
  std::u16string out;
  // A plain file stands where the common folder should be, so no store can be made there; these
  // three parts do not need one.
  EXPECT_EQ(Build(PCINFO_MAC | PCINFO_DISK | PCINFO_BOARD, u"|", out, temp_.Child("plain-file")),
            S_OK);
  out.clear();
  EXPECT_EQ(Build(PCINFO_MAC | PCINFO_UUID, u"|", out, temp_.Child("plain-file")), E_ACCESSDENIED);
  // The separator was already added when the id failed, and neither it nor the address is taken
  // back.
  EXPECT_EQ(out, u"00:1B:21:3A:4B:5C|");
}

TEST_F(DeviceIdentity, EntryUsesTheSettings) {
  // The settings point at the fake tree, where no kernel is asked: only the board and the
  // stored id answer.
  std::u16string out;
  EXPECT_EQ(GetMachineIdentity(PCINFO_MAC | PCINFO_BOARD | PCINFO_UUID, u"|", out), S_OK);
  const std::string text = ToAnsi(out);
  ASSERT_EQ(text.size(), std::string("BOARD1234|").size() + 64) << text;
  EXPECT_EQ(text.substr(0, 10), "BOARD1234|");
  EXPECT_TRUE(COVPUuid::IsWellFormedId(text.substr(10)));
  EXPECT_TRUE(std::filesystem::exists(StorePath()));
}

}  // namespace
}  // namespace ovdev
