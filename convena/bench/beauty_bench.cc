// The beauty filter on 1280x720 I420 frames at levels 5 and 10: frames handed to the controller as
// the engine's capture thread hands them (hand-over to the render thread and back included),
// beside the stand-in's render call made directly on a thread with a hidden GL context. The
// ratio is the hand-over's cost. Each side is warmed up by a round that is not counted. Needs Xvfb
// (the process starts its own). Prints its rows for scripts/bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/report.h"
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

std::vector<uint8_t> RandomFrame() {
  std::vector<uint8_t> frame(kFrameBytes);
  std::mt19937 random(1);
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
  return frame;
}

// The stand-in's render call alone, on this thread with its own hidden window.
class DirectRender {
 public:
  DirectRender(int level, std::vector<uint8_t>* frame) : frame_(frame) {
    if (!window_.ok()) return;
    std::string bundle = nama_standin::kBundleHeader;
    item_ = fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
    const ovroom::OVRoomBeautyController::BeautyParams params =
        ovroom::OVRoomBeautyController::ParamsOfLevel(level);
    fuItemSetParamd(item_, "filter_level", params.filter_level);
    fuItemSetParamd(item_, "color_level", params.color_level);
    fuItemSetParamd(item_, "red_level", params.red_level);
    fuItemSetParamd(item_, "blur_level", params.blur_level);
    fuItemSetParamd(item_, "eye_bright", params.eye_bright);
    ok_ = true;
  }
  ~DirectRender() {
    if (!ok_) return;
    fuDestroyAllItems();
    fuOnDeviceLost();
    fuDestroyLibData();
  }
  bool ok() const { return ok_; }
  double Round() {
    return FramesPerSecond([&] {
      fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame_->data(), FU_FORMAT_I420_BUFFER, frame_->data(),
                       kWidth, kHeight, 0, &item_, 1, 496, nullptr);
    });
  }

 private:
  ov_testing::HiddenGlWindow window_;
  std::vector<uint8_t>* frame_;
  int item_ = 0;
  bool ok_ = false;
};

// Frames handed to the controller on this thread, as the engine's capture thread does.
class ThroughController {
 public:
  ThroughController(int level, std::vector<uint8_t>* frame) : data_(frame->data()) {
    controller_.setFaceBeautyParams(level, false, nullptr);
    controller_.setFaceBeautyEnable(true);
    const int renders = nama_standin::RenderCount();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (nama_standin::RenderCount() == renders && Clock::now() < deadline) HandOver();
    ok_ = nama_standin::RenderCount() != renders;  // else the render thread never came up
  }
  ~ThroughController() { controller_.setFaceBeautyEnable(false); }
  bool ok() const { return ok_; }
  double Round() {
    return FramesPerSecond([&] { HandOver(); });
  }

 private:
  void HandOver() { controller_.onFrame(data_, 0, kWidth, kHeight, 0, 0, 0, 0); }

  ovroom::OVRoomBeautyController controller_;
  void* data_;
  bool ok_ = false;
};

int NoGlDisplay() {
  std::fprintf(stderr, "convena_beauty_bench: no display with OpenGL (is Xvfb installed?)\n");
  return 1;
}

}  // namespace

int main() {
  constexpr char kBench[] = "convena_beauty_bench";
  if (!ov_testing::UseGlDisplay()) {
    std::fprintf(stderr, "convena_beauty_bench: no display (is Xvfb installed?)\n");
    return 1;
  }
  std::vector<uint8_t> frame = RandomFrame();
  ov_bench::PrintNote(kBench, "best of " + std::to_string(kRounds) +
                                  " rounds of 2 s per side, "
                                  "after a warm-up round each");
  for (int level : {5, 10}) {
    // GLFW is process-wide and the controller's render thread uses it too: the two sides run one
    // after the other, never at once.
    double ours = 0, reference = 0;
    {
      DirectRender direct(level, &frame);
      if (!direct.ok()) return NoGlDisplay();
      direct.Round();
      for (int round = 0; round < kRounds; ++round) reference = std::max(reference, direct.Round());
    }
    {
      ThroughController controller(level, &frame);
      if (!controller.ok()) return NoGlDisplay();
      controller.Round();
      for (int round = 0; round < kRounds; ++round) ours = std::max(ours, controller.Round());
    }
    ov_bench::PrintRow(kBench, {"1280x720 I420 frames per second at level " +
                                    std::to_string(level) + " (ratio of times)",
                                ov_bench::Unit::kRate, ours, "the render call alone", reference,
                                ov_bench::RatioOfTimes(ours, reference), ""});
  }
  return 0;
}
