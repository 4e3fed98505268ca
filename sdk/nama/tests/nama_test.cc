/*
 * Drives the C interface with a real OpenGL context and the built bundle, on small frames of
 * repeatable noise. The fixture resets the process-wide library before each test and tears it down
 * after, so counts start from zero. Tests make an item, set its levels and render; they judge the
 * result by averages over the planes, by exact pixel values where these can be worked out, or by
 * equality with a newly made noise frame. Refused calls are checked both by their return value and
 * by what they left unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nama/cnama_sdk.h"
#include "nama/nama_standin_control.h"
#include "testing/hidden_gl_window.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// 64 * 48 = 3072 luma bytes, followed by two chroma planes of 32 * 24 = 768.
constexpr size_t kLuma = kWidth * kHeight;
constexpr size_t kChroma = (kWidth / 2) * (kHeight / 2);

// Five parameters of a beauty level, as the kit's level table gives them.
struct Level {
  // The constants below fill these by position, so the order matters: blur is the fourth value, in
  // pixels, and not a share like the others.
  double filter, color, red, blur, eye;
};
constexpr Level kLevel0{0, 0, 0, 0, 0};
constexpr Level kLevel5{0.5, 0.5, 0.5, 3.0, 0.5};
constexpr Level kLevel10{1.0, 1.0, 1.0, 6.0, 1.0};

// The bundle the build puts where the kit looks: "assert/" beside the executable.
std::vector<uint8_t> Bundle() {
  std::error_code error;
  // With an error code, a failed read gives an empty path instead of an exception. The file then
  // does not open and the result is empty, which SetUp reports.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::ifstream file(exe.parent_path() / "assert/face_beautification.bundle", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A noisy mid-grey face-like frame: luma 60..200 at random, chroma 128.
std::vector<uint8_t> NoisyFrame() {
  std::vector<uint8_t> frame(kLuma + 2 * kChroma, 128);
  // The fixed seed makes every call return the same bytes. Tests rely on this when they compare a
  // rendered or refused frame with a new NoisyFrame().
  std::mt19937 random(7);
  std::uniform_int_distribution<int> luma(60, 200);
  for (size_t i = 0; i < kLuma; ++i) frame[i] = static_cast<uint8_t>(luma(random));
  return frame;
}

double MeanLuma(const std::vector<uint8_t>& frame) {
  double sum = 0;
  for (size_t i = 0; i < kLuma; ++i) sum += frame[i];
  return sum / kLuma;
}

// Mean absolute difference of horizontal neighbours: the grain smoothing takes out.
double Grain(const std::vector<uint8_t>& frame) {
  double sum = 0;
  // A row has one pair fewer than it has pixels, so x starts at 1 and the divisor is 48 * 63 =
  // 3024.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 1; x < kWidth; ++x)
      sum += std::abs(frame[y * kWidth + x] - frame[y * kWidth + x - 1]);
  }
  return sum / (kHeight * (kWidth - 1));
}

double MeanV(const std::vector<uint8_t>& frame) {
  double sum = 0;
  // V is the last plane, behind the luma and U.
  for (size_t i = kLuma + kChroma; i < frame.size(); ++i) sum += frame[i];
  return sum / kChroma;
}

// The window is a member, so its context exists before SetUp and outlives TearDown, where the SDK
// is torn down on the same thread.
class NamaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nama_standin::Reset();
    // A fatal failure in SetUp keeps the test body from running without a context or a bundle.
    ASSERT_TRUE(window_.ok()) << "no display or no OpenGL";
    bundle_ = Bundle();
    ASSERT_FALSE(bundle_.empty());
  }
  void TearDown() override {
    fuDestroyAllItems();
    fuOnDeviceLost();
    fuDestroyLibData();
  }

  int CreateItem() {
    return fuCreateItemFromPackage(bundle_.data(), static_cast<int>(bundle_.size()));
  }

  // Each call must return 1, so a parameter name the library does not know fails the test here and
  // not later as a puzzling picture.
  static void SetLevel(int item, const Level& level) {
    EXPECT_EQ(fuItemSetParamd(item, "filter_level", level.filter), 1);
    EXPECT_EQ(fuItemSetParamd(item, "color_level", level.color), 1);
    EXPECT_EQ(fuItemSetParamd(item, "red_level", level.red), 1);
    EXPECT_EQ(fuItemSetParamd(item, "blur_level", level.blur), 1);
    EXPECT_EQ(fuItemSetParamd(item, "eye_bright", level.eye), 1);
  }

  // Renders in place with a list of one; `&item` points to this call's own copy of the handle.
  static int Render(std::vector<uint8_t>* frame, int item) {
    return fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame->data(), FU_FORMAT_I420_BUFFER,
                            frame->data(), kWidth, kHeight, 0, &item, 1, 496, nullptr);
  }

  // The frame rendered in place by a fresh item at `level`.
  std::vector<uint8_t> RenderedAt(const Level& level) {
    // Each call adds an item that lives until teardown, so items from earlier calls are still
    // registered but not drawn.
    const int item = CreateItem();
    EXPECT_GT(item, 0);
    SetLevel(item, level);
    std::vector<uint8_t> frame = NoisyFrame();
    EXPECT_EQ(Render(&frame, item), 1);
    return frame;
  }

  ov_testing::HiddenGlWindow window_;
  std::vector<uint8_t> bundle_;
};

// Radius and weight are 0, the brightening table is the identity and the V shift is 0, so equality
// is exact. The count shows that the render did happen and was not refused.
TEST_F(NamaTest, LevelZeroLeavesTheFrameAsItIs) {
  EXPECT_EQ(RenderedAt(kLevel0), NoisyFrame());
  EXPECT_EQ(nama_standin::RenderCount(), 1);
}

TEST_F(NamaTest, HigherLevelsSmoothBrightenAndTintMore) {
  const std::vector<uint8_t> original = NoisyFrame();
  const std::vector<uint8_t> level5 = RenderedAt(kLevel5);
  const std::vector<uint8_t> level10 = RenderedAt(kLevel10);

  // Noise of 60 to 200 averages about 130. Level 5 lifts that by about 0.15 * 125 = 19 and level
  // 10 by about 38, well beyond the margin of 5.
  EXPECT_GT(MeanLuma(level5), MeanLuma(original) + 5);
  EXPECT_GT(MeanLuma(level10), MeanLuma(level5) + 5);
  // Level 5 mixes half of a 7-pixel-wide blur into the frame; level 10 replaces the luma with a
  // 13-pixel-wide blur, so little grain is left.
  EXPECT_LT(Grain(level5), Grain(original) * 0.7);
  EXPECT_LT(Grain(level10), Grain(level5) * 0.7);
  // V goes from 128 to 134 at level 5 and to 140 at level 10.
  EXPECT_GT(MeanV(level5), MeanV(original));
  EXPECT_GT(MeanV(level10), MeanV(level5));
  // U stays.
  EXPECT_TRUE(std::equal(level10.begin() + kLuma, level10.begin() + kLuma + kChroma,
                         original.begin() + kLuma));
}

TEST_F(NamaTest, ASmoothFrameKeepsItsShapeAndOnlyBrightens) {
  // Flat luma has nothing to smooth: every pixel lifts by the same amount.
  const int item = CreateItem();
  SetLevel(item, kLevel10);
  // The box mean of equal pixels is 100 again, edges included, because edge pixels are repeated
  // and not taken as zero.
  std::vector<uint8_t> frame(kLuma + 2 * kChroma, 100);
  ASSERT_EQ(Render(&frame, item), 1);
  for (size_t i = 0; i < kLuma; ++i) ASSERT_EQ(frame[i], 147) << i;  // 100 + 0.3 * 155
}

// The library copies the input to the output and then filters there, so the result must match an
// in-place render byte for byte.
TEST_F(NamaTest, RendersIntoASeparateOutputAndLeavesTheInput) {
  const int item = CreateItem();
  SetLevel(item, kLevel5);
  std::vector<uint8_t> in = NoisyFrame();
  // Zeros differ from any byte of the noise frame, so an output that was never written could not
  // match.
  std::vector<uint8_t> out(in.size(), 0);
  ASSERT_EQ(fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, out.data(), FU_FORMAT_I420_BUFFER, in.data(),
                             kWidth, kHeight, 0, const_cast<int*>(&item), 1, 496, nullptr),
            1);
  EXPECT_EQ(in, NoisyFrame());
  EXPECT_EQ(out, RenderedAt(kLevel5));
}

TEST_F(NamaTest, RefusesBadRendersAndLeavesTheFrame) {
  int item = CreateItem();
  SetLevel(item, kLevel10);
  // Handles count upwards from the last one given out, so this number has not been used.
  int unknown = item + 100;
  std::vector<uint8_t> frame = NoisyFrame();
  struct Case {
    const char* what;
    int out_format, in_format, width, height;
    int* items;
    int count;
  } cases[] = {
      {"other output format", 1, FU_FORMAT_I420_BUFFER, kWidth, kHeight, &item, 1},
      {"other input format", FU_FORMAT_I420_BUFFER, 0, kWidth, kHeight, &item, 1},
      {"no width", FU_FORMAT_I420_BUFFER, FU_FORMAT_I420_BUFFER, 0, kHeight, &item, 1},
      {"negative height", FU_FORMAT_I420_BUFFER, FU_FORMAT_I420_BUFFER, kWidth, -2, &item, 1},
      {"no item list", FU_FORMAT_I420_BUFFER, FU_FORMAT_I420_BUFFER, kWidth, kHeight, nullptr, 1},
      {"no items", FU_FORMAT_I420_BUFFER, FU_FORMAT_I420_BUFFER, kWidth, kHeight, &item, 0},
      {"unknown item", FU_FORMAT_I420_BUFFER, FU_FORMAT_I420_BUFFER, kWidth, kHeight, &unknown, 1},
  };
  // All cases share one frame, which is compared once after the loop; a write by any of them would
  // show.
  for (const Case& c : cases) {
    EXPECT_EQ(fuRenderItemsEx2(c.out_format, frame.data(), c.in_format, frame.data(), c.width,
                               c.height, 0, c.items, c.count, 496, nullptr),
              0)
        << c.what;
  }
  // Tested apart from the table, whose cases all pass the frame as output.
  EXPECT_EQ(fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, nullptr, FU_FORMAT_I420_BUFFER, frame.data(),
                             kWidth, kHeight, 0, &item, 1, 496, nullptr),
            0);
  EXPECT_EQ(frame, NoisyFrame());
  // Refused calls do not count as renders.
  EXPECT_EQ(nama_standin::RenderCount(), 0);
}

// A GL context is current only on the thread that made it so, and the new thread has none even
// though the window is open.
TEST_F(NamaTest, RefusesToWorkOnAThreadWithoutAContext) {
  const int item = CreateItem();
  SetLevel(item, kLevel10);
  std::vector<uint8_t> frame = NoisyFrame();
  // Starting from -1 tells a returned 0 from a call that was never made.
  int created = -1;
  int rendered = -1;
  double level = 0;
  std::thread other([&] {
    created = CreateItem();
    rendered = Render(&frame, item);
    // Parameters need no context: the kit sets them from its caller's thread.
    fuItemSetParamd(item, "color_level", 0.25);
  });
  // The results are plain variables written by the other thread; joining it makes them ready to
  // read.
  other.join();
  EXPECT_EQ(created, 0);
  EXPECT_EQ(rendered, 0);
  EXPECT_EQ(frame, NoisyFrame());
  ASSERT_TRUE(nama_standin::ItemParam(item, "color_level", &level));
  EXPECT_EQ(level, 0.25);
}

TEST_F(NamaTest, CreatesItemsOnlyFromABundle) {
  std::string not_a_bundle = "PK\x03\x04 something else entirely";
  // These five bytes match the start of the header, so it is the length check that refuses them.
  std::vector<uint8_t> truncated(bundle_.begin(), bundle_.begin() + 5);
  EXPECT_EQ(fuCreateItemFromPackage(nullptr, 100), 0);
  EXPECT_EQ(fuCreateItemFromPackage(bundle_.data(), 0), 0);
  EXPECT_EQ(fuCreateItemFromPackage(not_a_bundle.data(), static_cast<int>(not_a_bundle.size())), 0);
  EXPECT_EQ(fuCreateItemFromPackage(truncated.data(), static_cast<int>(truncated.size())), 0);
  // Holds for one call: the same bundle is refused once and then accepted.
  nama_standin::RefuseNextItem();
  EXPECT_EQ(CreateItem(), 0);
  EXPECT_GT(CreateItem(), 0);
  // Refused creations register nothing, so only the last call left an item.
  EXPECT_EQ(nama_standin::LiveItems(), 1);
}

TEST_F(NamaTest, ParametersNeedAKnownItemAndName) {
  const int item = CreateItem();
  EXPECT_EQ(fuItemSetParamd(-1, "filter_level", 0.5), 0);
  EXPECT_EQ(fuItemSetParamd(item, "sharpen", 0.5), 0);
  EXPECT_EQ(fuItemSetParamd(item, nullptr, 0.5), 0);
  // Values that are not finite are refused before they reach the item, so the filter does not have
  // to round them.
  EXPECT_EQ(fuItemSetParamd(item, "filter_level", std::nan("")), 0);
  EXPECT_EQ(fuItemSetParamd(item, "blur_level", HUGE_VAL), 0);
  // The item still accepts good values after the refusals, and the read-back below returns what
  // was stored.
  SetLevel(item, kLevel5);
  double value = 0;
  ASSERT_TRUE(nama_standin::ItemParam(item, "blur_level", &value));
  EXPECT_EQ(value, 3.0);
}

TEST_F(NamaTest, TeardownForgetsItemsAndNeverReusesTheirHandles) {
  const int first = CreateItem();
  SetLevel(first, kLevel5);
  fuDestroyAllItems();
  fuOnDeviceLost();
  fuDestroyLibData();
  EXPECT_EQ(nama_standin::LiveItems(), 0);
  EXPECT_EQ(fuItemSetParamd(first, "filter_level", 0.5), 0);
  // The same frame goes to both renders, so the final comparison also covers the refused one.
  std::vector<uint8_t> frame = NoisyFrame();
  EXPECT_EQ(Render(&frame, first), 0);

  const int second = CreateItem();
  // Clearing the library does not restart the numbering, so a handle kept from before teardown
  // cannot come to mean a newer item.
  EXPECT_GT(second, first);
  EXPECT_EQ(Render(&frame, second), 1);
  EXPECT_EQ(frame, NoisyFrame());  // a new item starts at level 0
}

}  // namespace
