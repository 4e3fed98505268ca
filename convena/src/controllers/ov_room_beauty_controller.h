// The face-beauty filter: a render thread of its own holds a hidden GLFW window's OpenGL context
// and drives the beauty SDK; the media engine's capture thread hands each captured frame over
// and waits while the render thread renders it in place at the chosen level.
//
// Each enable starts a render thread and each disable joins it, so two render threads (and two
// GLFW lives) never overlap; one that finds no usable OpenGL tears its set-up down and waits for
// that disable. The capture thread waits only for a render thread that is running
// its frame loop, and at most kFrameWaitLimit for one to take the frame; a frame not taken by
// then passes unchanged.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iov_room_beauty_controller.h"
#include "kit/kit_lock.h"
#include "manager/rtc_channel_event_handler.h"

namespace ovroom {

class OVRoomBeautyController : public IRtcFrameEventHandler, public IOVInRoomBeautyController {
 public:
  struct BeautyParams {
    float filter_level = 0;
    float color_level = 0;
    float red_level = 0;
    float blur_level = 0;
    float eye_bright = 0;
  };

  static constexpr int kMaxLevel = 10;
  // The beauty SDK's I420 buffer format, for both sides of the render call.
  static constexpr int kFrameFormat = 13;
  static constexpr int kRenderFlags = 496;
  static constexpr std::chrono::milliseconds kFrameWaitLimit{200};
  // Under the executable's folder.
  static constexpr char kBundleFolder[] = "assert/";
  static constexpr char kBundleName[] = "face_beautification.bundle";

  // Registers as the media engine's frame handler.
  OVRoomBeautyController();
  // Stops the render thread, then unregisters (waiting for a frame call in progress).
  ~OVRoomBeautyController() override;
  OVRoomBeautyController(const OVRoomBeautyController&) = delete;
  OVRoomBeautyController& operator=(const OVRoomBeautyController&) = delete;

  bool setFaceBeautyEnable(bool enable) override;
  bool isFaceBeautyEnabled() override;
  bool setFaceBeautyParams(int level, bool save, const BeautyParamsCompletion& completion) override;
  int getFaceBeautyLevel() override;

  // The engine's capture thread: returns once the frame is rendered, or unchanged at once when
  // the filter is off, not ready or at level 0.
  void onFrame(void*& data, int32_t type, int32_t width, int32_t height, int32_t count,
               int32_t offset_u, int32_t offset_v, int32_t rotation) override;

  // The parameters of a level, clamped to 0..10.
  static BeautyParams ParamsOfLevel(int level);

  // A call the render thread makes right before it makes its window (null: none).
  static void SetBeforeWindowForTesting(void (*hook)());

 private:
  void renderThread();
  // Sets glInited_ when the hidden window's context is current and its OpenGL is new enough.
  void initOpenGL();
  // The software road: Mesa's llvmpipe. Throws std::runtime_error with the reason.
  void initMesaOpenGL();
  void checkOpenGLVersion();
  GLFWwindow* createHiddenWindow();
  void destroyGLContext();
  void loadBeautyBundle();
  static bool readFileData(const std::string& path, std::vector<char>* data);
  static void onGlfwError(int code, const char* description);
  // Takes frames until a disable; the frame loop of the render thread.
  void renderFrames();
  void renderFrame();
  // Ends the frame loop's life: a waiting capture thread is released, the SDK and GLFW torn down.
  void stopRendering();
  // The current level's parameters to the item, when one exists; paramsMutex_ held.
  void applyLevelLocked();
  void saveLevel(int level, const BeautyParamsCompletion& completion);
  // switchMutex_ held.
  void startRenderThread();
  void stopRenderThread();

  GLFWwindow* window_ = nullptr;  // the render thread's
  std::atomic<bool> glInited_{false};
  std::atomic<int> beautyItem_{-1};
  std::atomic<bool> enabled_{false};
  std::atomic<int> level_{0};
  const std::map<int, BeautyParams> levelParams_;

  KitMutex switchMutex_;  // one enable or disable at a time
  std::thread renderWorker_;
  // Held while parameters go to the item and while the item is made or torn down, so the item
  // always ends with the level stored last.
  KitMutex paramsMutex_;

  KitMutex frameMutex_;
  std::condition_variable_any frameCondition_;
  bool renderRunning_ = false;  // the frame loop takes frames
  bool frameDone_ = true;       // false while a frame waits for the render thread
  int32_t frameType_ = 0;
  void* frameData_ = nullptr;
  int32_t frameWidth_ = 0;
  int32_t frameHeight_ = 0;
};

}  // namespace ovroom
