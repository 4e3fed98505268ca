// What the beauty filter's tests share: the media engine stand-in started through the manager (so
// captured frames reach the controller as the engine hands them over), frames pushed on the
// test's thread as the engine's capture thread, and the bundle beside the executable.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controllers/ov_room_beauty_controller.h"
#include "extension/path_util.h"
#include "manager/rtc_manager.h"
#include "nama/nama_standin_control.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {

class BeautyControllerFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    ovrtc::standin::Reset();
    nama_standin::Reset();
    RtcManager::GetInstance()->uninit();
    int code = -1;
    ASSERT_TRUE(RtcManager::GetInstance()->init(&code, "beauty-key", logs_.Child("OvRTC"), false));
    controller_ = std::make_unique<OVRoomBeautyController>();
  }
  void TearDown() override {
    controller_.reset();
    RtcManager::GetInstance()->uninit();
  }

  static std::vector<uint8_t> Pattern(int index) {
    std::vector<uint8_t> frame;
    ovrtc::standin::FillTestPattern(kWidth, kHeight, index, &frame);
    return frame;
  }
  // The frame as the engine encodes it after the frame handler.
  static std::vector<uint8_t> Deliver(int index) {
    return ovrtc::standin::DeliverCapturedFrame(kWidth, kHeight, index);
  }
  // Pushes frames until one comes back rendered: the render thread is taking frames.
  static bool WaitUntilRendering(std::chrono::milliseconds limit = ov_testing::kWaitLimit) {
    return ov_testing::WaitUntil([] { return Deliver(0) != Pattern(0); }, limit);
  }
  static std::vector<char> Bundle() {
    std::ifstream file(obase::GetExecutableDirectory() + OVRoomBeautyController::kBundleFolder +
                           OVRoomBeautyController::kBundleName,
                       std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
  }

  ov_testing::TempDir logs_;
  std::unique_ptr<OVRoomBeautyController> controller_;
};

}  // namespace ovroom
