#include "setup/window/setup_wnd.h"

#include <gtest/gtest.h>

#include "setup_test_support.h"
#include "testing/temp_dir.h"

namespace {

using setup_test::U16;
using setup_test::U8;

TEST(SetupWndTest, InstallFolderForAppendsTheSuffixOnce) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"/data/Apps", u"/data/Apps/VOK_ROVORIV/"},
      {u"/data/Apps/", u"/data/Apps/VOK_ROVORIV/"},
      {u"\\data\\apps\\vok_rovoriv", u"/data/apps/vok_rovoriv/"},
      {u"/data//apps/VOK_ROVORIV//", u"/data/apps/VOK_ROVORIV/"},
      {u"/data/xVOK_ROVORIV", u"/data/xVOK_ROVORIV/VOK_ROVORIV/"},
      // Only a folder longer than the suffix can end with it.
      {u"/VOK_ROVORIV", u"/VOK_ROVORIV/VOK_ROVORIV/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(InstallFolderFor(c.text)), U8(c.expected)) << U8(c.text);
  }
}

TEST(SetupWndTest, IsValidInstallPathTable) {
  struct Case {
    std::u16string path;
    bool valid;
  } cases[] = {
      {u"/opt/Orvale/", true},
      {u"/home/用户/应用/", true},
      {u"/", false},
      {u"", false},
      {u"relative/dir/", false},
      {u"//server/share/", true},
      {u"/opt/a*b/", false},
      {u"/opt/a|b/", false},
      {u"/opt/a:b/", false},
      {u"/opt/a\"b/", false},
      {u"/opt/<a>/", false},
      {u"/opt/a?/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidInstallPath(c.path), c.valid) << U8(c.path);
}

TEST(SetupWndTest, FreeSpaceTextSwitchesToGigabytesAbove1024) {
  EXPECT_EQ(U8(FreeSpaceText(1024)), "可用空间：1024.00M");
  EXPECT_EQ(U8(FreeSpaceText(2048)), "可用空间：2.00G");
  EXPECT_EQ(U8(FreeSpaceText(0)), "可用空间：0.00M");
  // Above 4 GiB nothing wraps.
  EXPECT_EQ(U8(FreeSpaceText(6.5 * 1024 * 1024)), "可用空间：6656.00G");
}

TEST(SetupWndTest, DiskFreeMegabytesOfAFolderNotYetMade) {
  ov_testing::TempDir dir;
  const double free = GetDiskFreeMegabytes(U16(dir.path() + "/not/yet/there/"));
  EXPECT_GT(free, 0.0);
  EXPECT_EQ(GetDiskFreeMegabytes(u"relative/folder/"), 0.0);
  EXPECT_EQ(GetDiskFreeMegabytes(u""), 0.0);
}

}  // namespace
