/*
 * Builds small PNG, GIF, BMP and icon files in memory, decodes them through the GDI+ Bitmap and
 * checks status, size, frame count, delays and pixels. A failed decode still yields an object, so
 * the tests look at GetLastStatus before they rely on the picture. Delays and FramePixel read back
 * what a caller would see: the frame delay property, and the premultiplied pixels of an HBITMAP.
 * One test loads from a path on disk instead of from memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/image_fixtures.h"
#include "testing/temp_dir.h"
#include "winshim/gdi_surface.h"
#include "winshim/gdiplus.h"

namespace {

using Gdiplus::Bitmap;
using ov_testing::EncodeGif;
using ov_testing::EncodePng;
using ov_testing::GifFrame;

// The caller owns the result. The tests dereference it without a null check even for bad bytes, so
// a failure has to arrive as a status on a live object.
std::unique_ptr<Bitmap> Decode(const std::vector<std::uint8_t>& bytes) {
  return std::unique_ptr<Bitmap>(Bitmap::FromStream(bytes.data(), bytes.size()));
}

// Follows the two-step property call: ask for the byte size, then fill a buffer of that size. The
// item's length counts bytes, so 12 bytes make three 32-bit delays. An empty result means either
// no delay property or a failed read.
std::vector<std::uint32_t> Delays(const Bitmap& bitmap) {
  UINT size = bitmap.GetPropertyItemSize(Gdiplus::PropertyTagFrameDelay);
  if (size == 0) return {};
  std::vector<std::uint8_t> buffer(size);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
  if (bitmap.GetPropertyItem(Gdiplus::PropertyTagFrameDelay, size, item) != Gdiplus::Ok) return {};
  const auto* values = static_cast<const std::uint32_t*>(item->value);
  return std::vector<std::uint32_t>(values, values + item->length / 4);
}

// Leaves the chosen frame active on the bitmap. The checks are EXPECT because ASSERT macros work
// only in functions that return void.
std::uint32_t FramePixel(Bitmap* bitmap, UINT frame, int x, int y) {
  EXPECT_EQ(bitmap->SelectActiveFrame(&Gdiplus::FrameDimensionTime, frame), Gdiplus::Ok);
  HBITMAP hbitmap = nullptr;
  EXPECT_EQ(bitmap->GetHBITMAP(Gdiplus::Color(255, 0, 0, 0), &hbitmap), Gdiplus::Ok);
  BITMAP info{};
  GetObjectW(hbitmap, sizeof(info), &info);
  // The pixel is copied before DeleteObject releases the memory that bmBits points into.
  std::uint32_t pixel = *winshim::PixelAt(info.bmBits, info.bmWidth, x, y);
  DeleteObject(hbitmap);
  return pixel;
}

TEST(GdiplusImageTest, PngDecodesToOnePremultipliedFrameWithoutDelays) {
  auto png = EncodePng(3, 2, [](int x, int) { return x == 0 ? 0x80FF0000u : 0xFF00FF00u; });
  auto bitmap = Decode(png);
  ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(bitmap->GetWidth(), 3u);
  EXPECT_EQ(bitmap->GetHeight(), 2u);
  // A fatal check, because the list fetched next has room for one GUID only.
  ASSERT_EQ(bitmap->GetFrameDimensionsCount(), 1u);
  Gdiplus::GUID dimension{};
  bitmap->GetFrameDimensionsList(&dimension, 1);
  EXPECT_EQ(bitmap->GetFrameCount(&dimension), 1u);
  EXPECT_EQ(bitmap->GetPropertyItemSize(Gdiplus::PropertyTagFrameDelay), 0u);
  // Premultiplying 0x80FF0000 gives red 255 * 128 / 255 = 128, hence 0x80800000. Blending in the
  // opaque black passed to GetHBITMAP would have raised the alpha to 0xFF.
  EXPECT_EQ(FramePixel(bitmap.get(), 0, 0, 1), 0x80800000u);
  EXPECT_EQ(FramePixel(bitmap.get(), 0, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(bitmap->SelectActiveFrame(&Gdiplus::FrameDimensionTime, 1), Gdiplus::InvalidParameter);
}

TEST(GdiplusImageTest, GifFramesComeWithTheirRawDelays) {
  auto gif = EncodeGif(4, 4, {GifFrame{0, 1}, GifFrame{5, 2}, GifFrame{10, 3}});
  auto bitmap = Decode(gif);
  ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  Gdiplus::GUID dimension{};
  bitmap->GetFrameDimensionsList(&dimension, 1);
  EXPECT_TRUE(dimension == Gdiplus::FrameDimensionTime);
  EXPECT_EQ(bitmap->GetFrameCount(&dimension), 3u);
  EXPECT_EQ(Delays(*bitmap), (std::vector<std::uint32_t>{0, 5, 10}));
  // The second number of a GifFrame picks its colour: 1 reads back as red, 2 as green, 3 as blue.
  EXPECT_EQ(FramePixel(bitmap.get(), 0, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(FramePixel(bitmap.get(), 1, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(FramePixel(bitmap.get(), 2, 3, 3), 0xFF0000FFu);
}

TEST(GdiplusImageTest, GifWithZeroDelaysKeepsThemZero) {
  // The encoded bytes are a temporary that dies with this statement, so selecting frame 1 later
  // must not need the caller's buffer.
  auto bitmap = Decode(EncodeGif(2, 2, {GifFrame{0, 1}, GifFrame{0, 2, false}}));
  ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(Delays(*bitmap), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(FramePixel(bitmap.get(), 1, 0, 0), 0xFF00FF00u);
}

TEST(GdiplusImageTest, BadPicturesGiveNoImage) {
  auto png = EncodePng(8, 8, [](int, int) { return 0xFF336699u; });
  // After the 8-byte signature and the chunk's 4-byte length and 4-byte type, the width starts at
  // byte 16 and the height at byte 20, both big-endian: 00 00 75 30 is 30000. The chunk's checksum
  // is not updated to match.
  std::vector<std::uint8_t> huge_png = png;
  // IHDR says 30000 x 30000.
  huge_png[16] = 0;
  huge_png[17] = 0;
  huge_png[18] = 0x75;
  huge_png[19] = 0x30;
  huge_png[20] = 0;
  huge_png[21] = 0;
  huge_png[22] = 0x75;
  huge_png[23] = 0x30;
  // A 14-byte file header and a 40-byte info header with no pixel data. BMP fields are
  // little-endian, so 30 75 00 00 is 30000.
  std::vector<std::uint8_t> huge_bmp = {'B', 'M', 0, 0, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,
                                        40,  0,   0, 0, 0x30, 0x75, 0, 0, 0x30, 0x75, 0,  0, 1, 0,
                                        24,  0,   0, 0, 0,    0,    0, 0, 0,    0,    0,  0, 0, 0,
                                        0,   0,   0, 0, 0,    0,    0, 0, 0,    0,    0,  0};
  std::vector<std::uint8_t> bmp_huge_header = {'B', 'M'};
  bmp_huge_header.resize(47, 0x51);
  // A 6-byte directory and one 16-byte entry. The entry claims 0x10000000 bytes at offset 22,
  // which is exactly where the file ends.
  std::vector<std::uint8_t> ico_past_end = {0, 0,  1, 0, 1, 0, 16,   16, 0, 0, 1,
                                            0, 32, 0, 0, 0, 0, 0x10, 22, 0, 0, 0};
  std::vector<GifFrame> thousands(3000, GifFrame{0, 1});
  std::vector<GifFrame> two(2, GifFrame{1, 2});
  auto truncated_gif = EncodeGif(4, 4, {GifFrame{1, 1}, GifFrame{1, 2}});
  truncated_gif.resize(30);

  // The expected status tells three failures apart: UnknownImageFormat when no signature matches,
  // GenericError when a known format breaks off early, and ValueOverflow when a header or frame
  // count asks for too much.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Gdiplus::Status expected;
  } cases[] = {
      {"empty", {}, Gdiplus::UnknownImageFormat},
      {"text",
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       Gdiplus::UnknownImageFormat},
      {"png signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
       Gdiplus::GenericError},
      {"truncated png", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
       Gdiplus::GenericError},
      {"30000 x 30000 png", huge_png, Gdiplus::ValueOverflow},
      {"30000 x 30000 bmp", huge_bmp, Gdiplus::ValueOverflow},
      // Headers whose lengths and offsets the decoders would allocate from before any size.
      {"bmp header length 0x51515151", bmp_huge_header, Gdiplus::ValueOverflow},
      {"icon entry past the end", ico_past_end, Gdiplus::ValueOverflow},
      {"30000 x 30000 gif screen", EncodeGif(30000, 30000, two, 1, 1), Gdiplus::ValueOverflow},
      {"30000 x 1 gif frames", EncodeGif(1, 1, two, 30000, 1), Gdiplus::ValueOverflow},
      {"3000 gif frames", EncodeGif(1, 1, thousands), Gdiplus::ValueOverflow},
      {"truncated gif", truncated_gif, Gdiplus::GenericError},
      {"gif header only", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'},
       Gdiplus::GenericError},
  };
  for (const Case& c : cases) {
    auto bitmap = Decode(c.bytes);
    EXPECT_EQ(bitmap->GetLastStatus(), c.expected) << c.name;
    EXPECT_EQ(bitmap->GetWidth(), 0u) << c.name;
    EXPECT_EQ(bitmap->GetFrameDimensionsCount(), 0u) << c.name;
    // Starts as a non-null dummy so that the null check below proves the failing call wrote to it.
    HBITMAP hbitmap = reinterpret_cast<HBITMAP>(1);
    EXPECT_NE(bitmap->GetHBITMAP(Gdiplus::Color(), &hbitmap), Gdiplus::Ok) << c.name;
    EXPECT_EQ(hbitmap, nullptr) << c.name;
  }
}

TEST(GdiplusImageTest, EveryCutOfAPictureDecodesOrFailsCleanly) {
  // Green is x * 40 and blue is y * 50, at most 200 each, so neither spills into the next byte.
  // Alpha is always 0xFF, which the non-zero pixel check below relies on.
  auto png = EncodePng(6, 5, [](int x, int y) { return 0xFF000000u | (x * 40) << 8 | y * 50; });
  auto gif = EncodeGif(3, 3, {GifFrame{0, 1}, GifFrame{5, 2}, GifFrame{10, 3}});
  for (const auto* whole : {&png, &gif}) {
    // The range takes in both the empty input and the uncut file.
    for (size_t cut = 0; cut <= whole->size(); ++cut) {
      std::vector<std::uint8_t> part(whole->begin(), whole->begin() + cut);
      auto bitmap = Decode(part);
      if (bitmap->GetLastStatus() != Gdiplus::Ok) {
        EXPECT_EQ(bitmap->GetFrameDimensionsCount(), 0u) << cut;
        continue;
      }
      // What decodes has whole frames, as many delays as frames when it has delays.
      Gdiplus::GUID dimension{};
      bitmap->GetFrameDimensionsList(&dimension, 1);
      UINT frames = bitmap->GetFrameCount(&dimension);
      EXPECT_GE(frames, 1u) << cut;
      std::vector<std::uint32_t> delays = Delays(*bitmap);
      if (!delays.empty()) {
        EXPECT_EQ(delays.size(), frames) << cut;
      }
      // The last frame is the one a cut would leave unfinished, and a pixel that was never decoded
      // would read as 0.
      EXPECT_NE(FramePixel(bitmap.get(), frames - 1, 0, 0), 0u) << cut;
    }
  }
}

TEST(GdiplusImageTest, BitmapFromAFile) {
  ov_testing::TempDir dir;
  auto png = EncodePng(5, 7, [](int, int) { return 0xFF000000u; });
  std::string path = dir.Child("picture.png");
  ASSERT_TRUE(ov_testing::WriteFile(path, std::string(png.begin(), png.end())));
  // Widens byte by byte, which is correct for an ASCII path.
  std::u16string wide(path.begin(), path.end());
  Bitmap bitmap(wide.c_str());
  EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(bitmap.GetHeight(), 7u);
  std::u16string missing = wide + u".gone";
  Bitmap none(missing.c_str());
  EXPECT_EQ(none.GetLastStatus(), Gdiplus::FileNotFound);
}

}  // namespace
