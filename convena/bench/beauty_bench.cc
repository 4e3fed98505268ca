// The beauty filter on 1280x720 I420 frames at levels 5 and 10: frames handed to the controller as
// the engine's capture thread hands them (hand-over to the render thread and back included),
// beside the stand-in's render call made directly on a thread with a hidden GL context. The
// ratio is the hand-over's cost. Needs Xvfb (the process starts its own). Prints one table.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controllers/ov_room_beauty_controller.h"
#include "nama/cnama_sdk.h"
#include "nama/nama_standin_control.h"
#include "testing/gl_display.h"
#include "testing/hidden_gl_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr auto kRunTime = std::chrono::seconds(2);
constexpr int kRounds = 3;

double FramesPerSecond(const std::function<void()>& step) {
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

double BestOf(const std::function<void()>& step) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) best = std::max(best, FramesPerSecond(step));
  return best;
}

std::vector<uint8_t> RandomFrame() {
  std::vector<uint8_t> frame(kFrameBytes);
  std::mt19937 random(1);
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
  return frame;
}

// The stand-in's render call alone, on this thread with its own hidden window.
double DirectRender(int level, std::vector<uint8_t>* frame) {
  ov_testing::HiddenGlWindow window;
  if (!window.ok()) return 0;
  std::string bundle = nama_standin::kBundleHeader;
  int item = fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
  const ovroom::OVRoomBeautyController::BeautyParams params =
      ovroom::OVRoomBeautyController::ParamsOfLevel(level);
  fuItemSetParamd(item, "filter_level", params.filter_level);
  fuItemSetParamd(item, "color_level", params.color_level);
  fuItemSetParamd(item, "red_level", params.red_level);
  fuItemSetParamd(item, "blur_level", params.blur_level);
  fuItemSetParamd(item, "eye_bright", params.eye_bright);
  const double rate = BestOf([&] {
    fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame->data(), FU_FORMAT_I420_BUFFER, frame->data(),
                     kWidth, kHeight, 0, &item, 1, 496, nullptr);
  });
  fuDestroyAllItems();
  fuOnDeviceLost();
  fuDestroyLibData();
  return rate;
}

// Frames handed to the controller on this thread, as the engine's capture thread does.
double ThroughController(int level, std::vector<uint8_t>* frame) {
  ovroom::OVRoomBeautyController controller;
  controller.setFaceBeautyParams(level, false, nullptr);
  controller.setFaceBeautyEnable(true);
  void* data = frame->data();
  const auto hand_over = [&] { controller.onFrame(data, 0, kWidth, kHeight, 0, 0, 0, 0); };
  const int renders = nama_standin::RenderCount();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (nama_standin::RenderCount() == renders && Clock::now() < deadline) hand_over();
  if (nama_standin::RenderCount() == renders) return 0;  // the render thread never came up
  const double rate = BestOf(hand_over);
  controller.setFaceBeautyEnable(false);
  return rate;
}

}  // namespace

int main() {
  if (!ov_testing::UseGlDisplay()) {
    std::fprintf(stderr, "convena_beauty_bench: no display (is Xvfb installed?)\n");
    return 1;
  }
  std::vector<uint8_t> frame = RandomFrame();
  std::printf("%-58s %10s %10s %7s\n", "measured (1280x720 I420, frames/s)", "ours", "reference",
              "ratio");
  for (int level : {5, 10}) {
    const double reference = DirectRender(level, &frame);
    const double ours = ThroughController(level, &frame);
    if (reference == 0 || ours == 0) {
      std::fprintf(stderr, "convena_beauty_bench: no display with OpenGL (is Xvfb installed?)\n");
      return 1;
    }
    char what[80];
    std::snprintf(what, sizeof(what), "level %d through the controller vs render call alone",
                  level);
    std::printf("%-58s %10.0f %10.0f %6.2fx\n", what, ours, reference, reference / ours);
  }
  return 0;
}
