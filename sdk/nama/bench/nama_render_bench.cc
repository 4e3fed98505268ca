// The beauty stand-in's render call on 1280x720 I420 frames, in place, at levels 5 and 10 of the
// kit's level table, on a thread with a hidden GL context; beside a plain copy of the same frame
// (the least any in-place filter costs: every byte read and written once). Prints its rows for
// scripts/bench.sh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/report.h"
#include "nama/cnama_sdk.h"
#include "nama/nama_standin_control.h"
#include "testing/hidden_gl_window.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both sides are even, so the three planes fit in 1280 * 720 * 3 / 2 = 1,382,400 bytes with no
// rounding of the chroma size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr auto kRunTime = std::chrono::seconds(2);

// Calls `step` in batches of ten until two seconds have passed, so the clock is read once per ten
// frames. The last batch may overrun the limit; its frames and its time both count, which keeps
// the rate right.
template <typename Step>
double FramesPerSecond(Step step) {
  int frames = 0;
  const Clock::time_point start = Clock::now();
  Clock::duration elapsed{};
  do {
    for (int i = 0; i < 10; ++i) step();
    frames += 10;
    elapsed = Clock::now() - start;
  } while (elapsed < kRunTime);
  return frames / std::chrono::duration<double>(elapsed).count();
}

// Return codes are not checked here. If creation gives 0, the renders are refused too, and main
// notices because the render count stands still.
int LevelItem(double share, double blur) {
  std::string bundle = nama_standin::kBundleHeader;
  const int item = fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
  for (const char* name : {"filter_level", "color_level", "red_level", "eye_bright"})
    fuItemSetParamd(item, name, share);
  fuItemSetParamd(item, "blur_level", blur);
  return item;
}

}  // namespace

int main() {
  // Must come before the first item: creation and rendering return 0 without a current context.
  ov_testing::HiddenGlWindow window;
  if (!window.ok()) {
    std::fprintf(stderr, "nama_bench: no display with OpenGL (is Xvfb installed?)\n");
    return 1;
  }
  std::vector<uint8_t> frame(kFrameBytes);
  // A fixed seed gives every run the same noise.
  std::mt19937 random(1);
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> copy(kFrameBytes);

  // One step copies the frame there and back, which is two copies, so the rate is doubled to count
  // single copies.
  const double reference = FramesPerSecond([&] {
                             std::memcpy(copy.data(), frame.data(), kFrameBytes);
                             std::memcpy(frame.data(), copy.data(), kFrameBytes);
                           }) *
                           2;

  constexpr char kBench[] = "nama_bench";
  for (const auto& [level, share, blur] :
       {std::tuple<int, double, double>{5, 0.5, 3.0}, {10, 1.0, 6.0}}) {
    int item = LevelItem(share, blur);
    // Compared again after the timed loop: an unchanged count means that every render was refused
    // and the measured rate is only that of failing calls.
    const int renders = nama_standin::RenderCount();
    // Each render filters the output of the one before. The loops depend on the frame's size and
    // not on its pixel values, so the work stays the same.
    const double ours = FramesPerSecond([&] {
      fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame.data(), FU_FORMAT_I420_BUFFER, frame.data(),
                       kWidth, kHeight, 0, &item, 1, 496, nullptr);
    });
    if (nama_standin::RenderCount() == renders) {
      return ov_bench::CannotMeasure(
          kBench, "the stand-in rendered nothing at level " + std::to_string(level));
    }
    ov_bench::PrintRow(kBench, {"1280x720 I420 rendered in place at level " +
                                    std::to_string(level) + " (frames per second; ratio of times)",
                                ov_bench::Unit::kRate, ours, "a copy of the frame", reference,
                                ov_bench::RatioOfTimes(ours, reference), ""});
  }
  // Runs while `window` still exists; its destructor follows at the end of main.
  fuDestroyAllItems();
  fuOnDeviceLost();
  fuDestroyLibData();
  return 0;
}
