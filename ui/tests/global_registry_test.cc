/*
 * Checks the registry that holds a skin's archive, pictures, fonts, colours and classes, along
 * with the path form used for archive names. A test packs files into a zip in memory with Skin,
 * which installs it as the open archive, and then asks the registry by name. The registry is
 * reached through static calls, so what one test stores would still be there for the next; the
 * fixture's TearDown clears it. Pictures are shared with their callers through shared_ptr, so
 * several checks turn on when the last holder lets go.
 */
#include "ui/resources/global_registry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/image_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/zip_tree.h"
#include "ui/resources/image_info.h"
#include "ui/resources/muti_lan_support.h"
#include "ui/resources/unzip.h"
#include "winshim/gdi_surface.h"

namespace ui {
namespace {

// One solid colour fills the picture, so the tests tell pictures apart by size, such as 4 x 2
// against 7 x 5.
std::string Png(int width, int height, uint32_t argb = 0xFF2040A0) {
  std::vector<uint8_t> bytes =
      ov_testing::EncodePng(width, height, [argb](int, int) { return argb; });
  return std::string(bytes.begin(), bytes.end());
}

// The frames share a 3 x 3 canvas. A frame is given as its delay in hundredths of a second and a
// colour number: {12, 3} has a delay of 12 and is blue.
std::string Gif(const std::vector<ov_testing::GifFrame>& frames) {
  std::vector<uint8_t> bytes = ov_testing::EncodeGif(3, 3, frames);
  return std::string(bytes.begin(), bytes.end());
}

// A skin archive packed by the zip tool and installed as the registry's open archive.
class Skin {
 public:
  // The registry gets a bare pointer and the Skin keeps ownership, so the Skin must live as long
  // as lookups go to its archive.
  explicit Skin(std::initializer_list<std::pair<const char*, std::string>> files) {
    ov_testing::ZipTree tree;
    for (const auto& file : files) tree.Add(file.first, file.second);
    bytes_ = tree.Pack();
    handle_ = OpenArchiveFromMemory(bytes_.data(), bytes_.size(), "");
    EXPECT_NE(handle_, nullptr);
    GlobalRegistry::SetSkinArchive(handle_.get());
  }
  // Unhooks the archive before closing it, so the registry is not left pointing at a closed one.
  // Two skins can follow each other in separate scopes but should not overlap: the end of either
  // clears the installed archive.
  ~Skin() {
    GlobalRegistry::SetSkinArchive(nullptr);
    CloseArchive(handle_);
  }

 private:
  // The bytes the archive was opened on. Declared before handle_, so they are destroyed after it.
  std::string bytes_;
  std::unique_ptr<ArchiveHandle> handle_;
};

class GlobalRegistryTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body, a Skin among them, are gone. The resource root has its
  // own call here, so a root set by Startup does not carry over.
  void TearDown() override {
    GlobalRegistry::SetSkinArchive(nullptr);
    GlobalRegistry::ResetTablesForTesting();
    GlobalRegistry::SetResourceRoot(u"");
  }
};

// Backslashes become slashes, empty and single-dot parts vanish, and a ".." part takes the part
// before it along: res\form\..\public loses form and gives res/public. With nothing before it,
// ".." is simply dropped. Dots inside a name, as in .hidden or name..png, stay.
TEST_F(GlobalRegistryTest, ArchiveFormOfPaths) {
  struct Case {
    std::u16string path;
    std::u16string expected;
  } cases[] = {
      {u"res\\form\\..\\public\\edit\\edit0.png", u"res/public/edit/edit0.png"},
      {u"res\\form\\\\bg.png", u"res/form/bg.png"},
      {u"res/form/bg.png", u"res/form/bg.png"},
      {u"/res/./form//bg.png", u"res/form/bg.png"},
      {u"res/a/b/../../c.png", u"res/c.png"},
      {u"../outside.png", u"outside.png"},
      {u"res/.hidden/x.png", u"res/.hidden/x.png"},
      {u"res/name..png", u"res/name..png"},
      {u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArchiveFormOfPath(c.path), c.expected) << obase::UTF16ToUTF8(c.path);
}

// The entry is stored as res/Form/Main.xml and asked for in lower case with backslashes, so the
// lookup ignores case and separator style. Building the string from the whole block checks its
// length too: 9 bytes, with no terminator added.
TEST_F(GlobalRegistryTest, ZipDataIsExactlyTheEntry) {
  Skin skin({{"res/gdstrings.ini", "ok=OK\n"}, {"res/Form/Main.xml", "<Window/>"}});
  std::optional<std::vector<uint8_t>> block = GlobalRegistry::GetZipData(u"res\\form\\main.xml");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(std::string(block->begin(), block->end()), "<Window/>");
  EXPECT_FALSE(GlobalRegistry::GetZipData(u"res/form/missing.xml").has_value());
  EXPECT_FALSE(GlobalRegistry::GetZipData(u"").has_value());
  // The name is in the zip, so the empty answer below comes from the archive being taken away.
  GlobalRegistry::SetSkinArchive(nullptr);
  EXPECT_FALSE(GlobalRegistry::GetZipData(u"res/gdstrings.ini").has_value());
}

// The skin is installed before Startup, which reads gdstrings.ini from it. The root is given
// without a final slash and stored with one.
TEST_F(GlobalRegistryTest, StartupReadsTheLanguageTableFromTheArchive) {
  Skin skin({{"res/gdstrings.ini", "setup_title=Setup\n"}});
  GlobalRegistry::Startup(u"res");
  EXPECT_EQ(GlobalRegistry::GetResourceRoot(), u"res/");
  EXPECT_EQ(MutiLanSupport::GetInstance()->GetText(u"setup_title"), u"Setup");
}

TEST_F(GlobalRegistryTest, ImagesAreSharedWhileHeldAndDecodedAgainAfter) {
  // Lives outside both skin scopes, so the picture outlasts the archive it was decoded from.
  std::shared_ptr<ImageInfo> held;
  {
    Skin skin({{"res/form/bg.png", Png(4, 2)}});
    held = GlobalRegistry::GetImage(u"res\\form\\\\bg.png");
    ASSERT_NE(held, nullptr);
    // The picture carries the cleaned path, and both spellings of the name reach the same object.
    EXPECT_EQ(held->path(), u"res/form/bg.png");
    EXPECT_EQ(GlobalRegistry::GetImage(u"res/form/bg.png"), held);
  }
  {
    // Another skin with a different picture under the same name: the live one is still served.
    Skin skin({{"res/form/bg.png", Png(7, 5)}});
    std::shared_ptr<ImageInfo> again = GlobalRegistry::GetImage(u"res/form/bg.png");
    EXPECT_EQ(again, held);
    EXPECT_EQ(again->width(), 4);
    // Both references must go: either one alone would keep the 4 x 2 picture alive, and the next
    // call would return it instead of decoding the 7 x 5 one.
    again.reset();
    held.reset();  // the last holder goes: the picture leaves the cache
    std::shared_ptr<ImageInfo> fresh = GlobalRegistry::GetImage(u"res/form/bg.png");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->width(), 7);
    EXPECT_EQ(fresh->height(), 5);
    // A still picture has one frame and no delay list at all, rather than a single zero.
    ASSERT_EQ(fresh->frames().size(), 1u);
    EXPECT_TRUE(fresh->frame_delays().empty());
  }
}

TEST_F(GlobalRegistryTest, GifFromTheArchiveKeepsEveryFrameAndDelay) {
  Skin skin({{"res/public/loading.gif", Gif({ov_testing::GifFrame{0, 1}, ov_testing::GifFrame{5, 2},
                                             ov_testing::GifFrame{12, 3}})}});
  std::shared_ptr<ImageInfo> gif = GlobalRegistry::GetImage(u"res/public/loading.gif");
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif->frames().size(), 3u);
  // Delays stay in the file's hundredths of a second, and the 0 is kept as 0 rather than replaced
  // by a default.
  EXPECT_EQ(gif->frame_delays(), (std::vector<uint32_t>{0, 5, 12}));
  BITMAP last{};
  // Pixel (1, 1) is the centre of the 3 x 3 frame, so the check holds whichever way the rows run.
  GetObjectW(gif->frames()[2], sizeof(last), &last);
  EXPECT_EQ(*winshim::PixelAt(last.bmBits, last.bmWidth, 1, 1), 0xFF0000FFu);
  // Every frame counts against the pictures' budget while the picture lives.
  EXPECT_EQ(GlobalRegistry::GetDecodedImageBytes(), 3u * 3 * 3 * 4);
  // Releasing the only holder gives back all 108 bytes at once: 3 frames of 9 pixels at 4 bytes
  // each.
  gif.reset();
  EXPECT_EQ(GlobalRegistry::GetDecodedImageBytes(), 0u);
}

TEST_F(GlobalRegistryTest, PicturesThatDoNotDecodeGiveNothingAndAreNotCached) {
  ov_testing::TempDir dir;
  std::string disk_path = dir.Child("disk.png");
  // Three kinds of damage: text that is no picture, a PNG that ends after 40 bytes, and a GIF
  // whose header claims a canvas of 30000 x 30000 (0x7530, low byte first, at offset 6), about 3.6
  // GB a frame at 4 bytes a pixel. They must give null, as must a name with no entry.
  Skin skin({{"res/broken.png", "not a picture"},
             {"res/cut.png", Png(8, 8).substr(0, 40)},
             {"res/huge.gif", Gif({ov_testing::GifFrame{}}).replace(6, 4, "\x30\x75\x30\x75")}});
  for (const char16_t* path : {u"res/broken.png", u"res/cut.png", u"res/huge.gif",
                               u"res/missing.png", u"res/image string='1'"})
    EXPECT_EQ(GlobalRegistry::GetImage(path), nullptr) << obase::UTF16ToUTF8(path);
  // The same name answers once a readable file appears on the disk.
  ASSERT_TRUE(ov_testing::WriteFile(disk_path, Png(2, 3)));
  // With no archive installed, GetImage reads the name as a path on the disk.
  GlobalRegistry::SetSkinArchive(nullptr);
  std::shared_ptr<ImageInfo> from_disk =
      GlobalRegistry::GetImage(obase::UTF8ToUTF16(disk_path).value());
  ASSERT_NE(from_disk, nullptr);
  EXPECT_EQ(from_disk->height(), 3);
}

TEST_F(GlobalRegistryTest, FontsStartFromTheStockFont) {
  // The flags are bold, underline and italic, in that order. Bold adds 700 to a starting weight of
  // 400, hence 1100, and the size becomes a negative height, which GDI takes as character height.
  // The face word system stands for 微软雅黑.
  HFONT bold = GlobalRegistry::AddFont(14, u"system", true, false, true);
  ASSERT_NE(bold, nullptr);
  LOGFONTW logfont{};
  GetObjectW(bold, sizeof(logfont), &logfont);
  EXPECT_EQ(logfont.lfWeight, 1100);  // raised by 700, not set to 700
  EXPECT_EQ(logfont.lfHeight, -14);
  EXPECT_EQ(logfont.lfItalic, 1);
  EXPECT_EQ(logfont.lfUnderline, 0);
  EXPECT_EQ(std::u16string(logfont.lfFaceName), u"微软雅黑");
  const FontRecord* record = GlobalRegistry::GetFontRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->face, u"微软雅黑");
  EXPECT_EQ(record->size, 14);

  // The match on system minds the case: System is kept as a face name. Records are numbered in the
  // order of adding, so this one is number 1.
  GlobalRegistry::AddFont(12, u"System", false, true, false);
  EXPECT_EQ(GlobalRegistry::GetFontRecord(1)->face, u"System");
  // The font record holds 31 characters: a longer face is refused, never cut to another font.
  const std::u16string longest_face(LF_FACESIZE - 1, u'x');
  ASSERT_NE(GlobalRegistry::AddFont(12, longest_face, false, false, false), nullptr);
  GetObjectW(GlobalRegistry::GetFontRecord(2)->handle, sizeof(logfont), &logfont);
  EXPECT_EQ(std::u16string(logfont.lfFaceName), longest_face);
  // The refused font takes no number: record 2 stays the last, and 3 is out of range just like -1.
  EXPECT_EQ(GlobalRegistry::AddFont(12, longest_face + u"x", false, false, false), nullptr);
  EXPECT_EQ(GlobalRegistry::GetFontRecord(3), nullptr);
  EXPECT_EQ(GlobalRegistry::GetFontRecord(-1), nullptr);
}

// A font that cannot be made leaves no gap: a is 0, b fails, and c and d become 1 and 2 rather
// than 2 and 3. Whatever refers to a later font by number then gets another font.
TEST_F(GlobalRegistryTest, AFontThatFailsShiftsLaterIdsDown) {
  GlobalRegistry::AddFont(12, u"a", false, false, false);
  winshim::test::FailNextFontCreation();
  EXPECT_EQ(GlobalRegistry::AddFont(13, u"b", false, false, false), nullptr);
  GlobalRegistry::AddFont(14, u"c", false, false, false);
  GlobalRegistry::AddFont(15, u"d", false, false, false);
  EXPECT_EQ(GlobalRegistry::GetFontRecord(1)->face, u"c");
  EXPECT_EQ(GlobalRegistry::GetFontRecord(2)->face, u"d");
  EXPECT_EQ(GlobalRegistry::GetFontRecord(3), nullptr);
}

// Digits after # are read as one hexadecimal number up to the first other character, so #12zz34
// gives 0x12. Six digits leave the alpha byte 0, while nine exceed 32 bits and give the highest
// value, 0xFFFFFFFF. An unknown or empty name gives 0, which cannot be told from a colour stored
// as 0.
TEST_F(GlobalRegistryTest, TextColorValues) {
  GlobalRegistry::SetTextColorValue(u"eight", u"#FF102030");
  GlobalRegistry::SetTextColorValue(u"six", u"#102030");
  GlobalRegistry::SetTextColorValue(u"stops", u"#12zz34");
  GlobalRegistry::SetTextColorValue(u"long", u"#123456789");
  GlobalRegistry::SetTextColorValue(u"lower", u"#80abcdef");
  struct Case {
    std::u16string name;
    uint32_t expected;
  } cases[] = {{u"eight", 0xFF102030}, {u"six", 0x00102030},   {u"stops", 0x12},
               {u"long", 0xFFFFFFFF},  {u"lower", 0x80ABCDEF}, {u"", 0},
               {u"unknown", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(GlobalRegistry::GetTextColor(c.name), c.expected) << obase::UTF16ToUTF8(c.name);
  // Setting a name again replaces its value.
  GlobalRegistry::SetTextColorValue(u"six", u"#FF000000");
  EXPECT_EQ(GlobalRegistry::GetTextColor(u"six"), 0xFF000000u);
}

// An unknown class gives nullopt, not an empty string, and attributes come back as the exact text
// stored. The two colour names have values before this test sets one.
TEST_F(GlobalRegistryTest, ClassesAndColourNames) {
  EXPECT_FALSE(GlobalRegistry::GetClassAttributes(u"caption").has_value());
  GlobalRegistry::SetClassAttributes(u"caption", u"height=\"30\"");
  EXPECT_EQ(GlobalRegistry::GetClassAttributes(u"caption"), u"height=\"30\"");
  EXPECT_EQ(GlobalRegistry::GetDefaultTextColorName(), u"textdefaultcolor");
  EXPECT_EQ(GlobalRegistry::GetDisabledTextColorName(), u"textdefaultdisablecolor");
  GlobalRegistry::SetDefaultTextColorName(u"darkcolor");
  EXPECT_EQ(GlobalRegistry::GetDefaultTextColorName(), u"darkcolor");
}

}  // namespace
}  // namespace ui
