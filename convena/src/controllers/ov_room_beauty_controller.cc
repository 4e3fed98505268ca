#include "controllers/ov_room_beauty_controller.h"

#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"
#include "extension/path_util.h"
#include "http/http_json.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"
#include "nama/cnama_sdk.h"
#include "platform/gl/gl_loader.h"
#include "services/auth_service.h"

// GLFW's X connection (glfw3native.h, whose X11 part needs headers the build has no use for).
extern "C" struct _XDisplay* glfwGetX11Display(void);

namespace ovroom {

namespace {

constexpr char kNoContextText[] = "OpenGL: fail to create window context!";
constexpr char kTooOldText[] =
    "OpenGL version is too old, we only support above opengl2.1 and glsl1.2.0";
constexpr char kMesaInitText[] = "MESA OpenGL: fail to init glfw";
constexpr char kMesaWindowText[] = "MESA OpenGL: fail to create window context!";
constexpr char kMesaLoaderText[] = "MESA OpenGL: fail to init gl3w\n";
constexpr char kWindowTitle[] = "hello";
constexpr int kWindowSize = 10;
constexpr double kMinGlVersion = 2.1;
constexpr double kMinGlslVersion = 1.2;

std::map<int, OVRoomBeautyController::BeautyParams> LevelTable() {
  static constexpr float kBlur[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
  std::map<int, OVRoomBeautyController::BeautyParams> table;
  for (int level = 0; level <= OVRoomBeautyController::kMaxLevel; ++level) {
    const float share = static_cast<float>(level) / OVRoomBeautyController::kMaxLevel;
    table[level] = {share, share, share, kBlur[level], share};
  }
  return table;
}

std::atomic<void (*)()> g_before_window{nullptr};

// The text of a glGetString name, "" without one.
std::string GlText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// The software OpenGL library beside the executable when one is shipped there, else the
// system's, which Mesa then runs on llvmpipe.
std::string SoftwareGlLibrary(const std::string& folder) {
  const std::string beside = folder + platform::gl::kSystemLibrary;
  return access(beside.c_str(), R_OK) == 0 ? beside : platform::gl::kSystemLibrary;
}

}  // namespace

OVRoomBeautyController::OVRoomBeautyController() : levelParams_(LevelTable()) {
  RtcManager::GetInstance()->setFrameEventHandler(this);
}

OVRoomBeautyController::~OVRoomBeautyController() {
  {
    std::lock_guard<KitMutex> hold(switchMutex_);
    stopRenderThread();
  }
  RtcManager::GetInstance()->removeFrameEventHandler(this);
}

OVRoomBeautyController::BeautyParams OVRoomBeautyController::ParamsOfLevel(int level) {
  static const auto* const table = new std::map<int, BeautyParams>(LevelTable());  // never freed
  return table->at(std::clamp(level, 0, kMaxLevel));
}

bool OVRoomBeautyController::setFaceBeautyEnable(bool enable) {
  const KitEntry entry;
  std::lock_guard<KitMutex> hold(switchMutex_);
  if (enable == enabled_) {
    KIT_LOG(ALOG_LEVEL_WARN) << "setFaceBeautyEnable set same enable status, enable: "
                             << (enable ? 1 : 0) << ALOGEnd();
    return true;
  }
  if (enable)
    startRenderThread();
  else
    stopRenderThread();
  return true;
}

bool OVRoomBeautyController::isFaceBeautyEnabled() {
  const KitEntry entry;
  return enabled_;
}

int OVRoomBeautyController::getFaceBeautyLevel() {
  const KitEntry entry;
  return level_;
}

void OVRoomBeautyController::startRenderThread() {
  // A render thread that ended on its own (no OpenGL) is joined before the next starts.
  base::WaitRule::Join(renderWorker_);
  enabled_ = true;
  try {
    renderWorker_ = std::thread(&OVRoomBeautyController::renderThread, this);
  } catch (const std::system_error& error) {
    enabled_ = false;
    KIT_LOG(ALOG_LEVEL_ERROR) << "start beauty render thread failed: " << error.what() << ALOGEnd();
  }
}

void OVRoomBeautyController::stopRenderThread() {
  {
    std::lock_guard<KitMutex> hold(frameMutex_);
    enabled_ = false;
  }
  frameCondition_.notify_all();
  base::WaitRule::Join(renderWorker_);
}

void OVRoomBeautyController::renderThread() {
  const base::WaitRule::ScopedBusy joined;  // a disable or the teardown joins it
  // All but its waits for a frame is the kit's work: the process's exit stops it where it would
  // start some (base/threading/exit_stop.h).
  const base::ExitStop::ScopedWork work(true);
  glInited_ = false;
  initOpenGL();
  base::ExitStop::Checkpoint();
  loadBeautyBundle();
  KIT_LOG(ALOG_LEVEL_INFO) << "initOpenGL GLInited:" << (glInited_ ? 1 : 0) << ALOGEnd();
  KIT_LOG(ALOG_LEVEL_INFO) << "initFaceBeautySDK BeautyHandles: " << beautyItem_ << ALOGEnd();
  if (glInited_) {
    renderFrames();
    stopRendering();
    return;
  }
  KIT_LOG(ALOG_LEVEL_WARN) << "beauty render thread ends: no usable OpenGL." << ALOGEnd();
  stopRendering();
  // Ended, the thread would stay unjoined until the disable or the teardown: it waits for that
  // instead, out of the exit's count, and is joined there.
  base::WaitRule::WaitUntil(frameMutex_, frameCondition_, [this] { return !enabled_; });
}

void OVRoomBeautyController::initOpenGL() {
  glfwSetErrorCallback(&OVRoomBeautyController::onGlfwError);
  try {
    if (!glfwInit()) {
      KIT_LOG(ALOG_LEVEL_ERROR) << kNoContextText << ALOGEnd();
      throw std::runtime_error(kNoContextText);
    }
    // Each step may take seconds on a loaded machine: the exit waits for one of them, not all.
    base::ExitStop::Checkpoint();
    window_ = createHiddenWindow();
    base::ExitStop::Checkpoint();
    bool loaded = false;
    if (window_) {
      glfwMakeContextCurrent(window_);
      loaded = gl3wInit() == 0;
    }
    if (!loaded) initMesaOpenGL();
    base::ExitStop::Checkpoint();
    checkOpenGLVersion();
    glInited_ = true;
  } catch (const std::exception& error) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "catch exceprion: " << error.what() << ALOGEnd();
  } catch (...) {
  }
}

void OVRoomBeautyController::initMesaOpenGL() {
  destroyGLContext();
  const std::string folder = obase::GetExecutableDirectory();
  platform::gl::UseSoftwareRenderer();
  if (!glfwInit()) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "MESA OpenGL: fail to init glfw." << ALOGEnd();
    throw std::runtime_error(kMesaInitText);
  }
  base::ExitStop::Checkpoint();
  window_ = createHiddenWindow();
  base::ExitStop::Checkpoint();
  if (!window_) {
    destroyGLContext();
    KIT_LOG(ALOG_LEVEL_ERROR) << kMesaWindowText << ALOGEnd();
    throw std::runtime_error(kMesaWindowText);
  }
  glfwMakeContextCurrent(window_);
  const int result = gl3wInitWithPath(SoftwareGlLibrary(folder).c_str());
  if (result != 0) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "MESA OpenGL: fail to init gl3w err : " << result << ALOGEnd();
    throw std::runtime_error(kMesaLoaderText);
  }
}

void OVRoomBeautyController::checkOpenGLVersion() {
  const std::string version = GlText(GL_VERSION);
  const std::string shading = GlText(GL_SHADING_LANGUAGE_VERSION);
  KIT_LOG(ALOG_LEVEL_INFO) << "Renderer: " << GlText(GL_RENDERER) << ALOGEnd();
  KIT_LOG(ALOG_LEVEL_INFO) << "OpenGL version supported: " << version << ALOGEnd();
  KIT_LOG(ALOG_LEVEL_INFO) << "OpenGLSL version supported: " << shading << ALOGEnd();
  if (std::strtod(version.c_str(), nullptr) < kMinGlVersion ||
      std::strtod(shading.c_str(), nullptr) < kMinGlslVersion) {
    KIT_LOG(ALOG_LEVEL_ERROR) << kTooOldText << ALOGEnd();
    throw std::runtime_error(kTooOldText);
  }
}

GLFWwindow* OVRoomBeautyController::createHiddenWindow() {
  // GLX loads the display's driver (Mesa's links LLVM) in a step of its own, which uses nothing of
  // it: those libraries' exit handlers, registered as they load, then run after the kit's stop,
  // never while this thread makes its context with them.
  platform::gl::LoadGlxFor(glfwGetX11Display());
  KitLifetime::StopAtExitAfterLoads();
  base::ExitStop::Checkpoint();
  if (void (*hook)() = g_before_window.load()) hook();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kWindowSize, kWindowSize, kWindowTitle, nullptr, nullptr);
  // The first context registers some more (Mesa's, once per process).
  KitLifetime::StopAtExitAfterLoads();
  if (window) KitLifetime::StopAtExitAfterFirstUse();
  return window;
}

void OVRoomBeautyController::SetBeforeWindowForTesting(void (*hook)()) { g_before_window = hook; }

void OVRoomBeautyController::destroyGLContext() {
  if (window_) {
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    window_ = nullptr;
  }
  glfwTerminate();
}

void OVRoomBeautyController::onGlfwError(int code, const char* description) {
  KIT_LOG(ALOG_LEVEL_ERROR) << "glfwerror id: " << code
                            << " name :" << (description ? description : "") << ALOGEnd();
}

void OVRoomBeautyController::loadBeautyBundle() {
  const std::string path = obase::GetExecutableDirectory() + kBundleFolder + kBundleName;
  KIT_LOG(ALOG_LEVEL_INFO) << "beautyBundlePath: " << path << ALOGEnd();
  std::lock_guard<KitMutex> hold(paramsMutex_);
  beautyItem_ = -1;
  std::vector<char> data;
  if (!readFileData(path, &data)) {
    KIT_LOG(ALOG_LEVEL_WARN) << "load face beautification data failed." << ALOGEnd();
    return;
  }
  const int item = fuCreateItemFromPackage(data.data(), static_cast<int>(data.size()));
  if (item <= 0) return;  // no item: the bundle was refused
  beautyItem_ = item;
  // A level chosen before the item existed (or restored after a login) reaches it now.
  if (glInited_) applyLevelLocked();
}

bool OVRoomBeautyController::readFileData(const std::string& path, std::vector<char>* data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !data->empty();
}

void OVRoomBeautyController::renderFrames() {
  {
    std::lock_guard<KitMutex> hold(frameMutex_);
    renderRunning_ = true;
  }
  while (true) {
    // Left before the lock is taken again, so a thread that parks on waking holds nothing.
    base::WaitRule::WaitUntil(frameMutex_, frameCondition_,
                              [this] { return !frameDone_ || !enabled_; });
    std::unique_lock<KitMutex> hold(frameMutex_);
    if (!enabled_) break;
    if (frameDone_) continue;  // withdrawn by its capture thread meanwhile
    // The lock stays held while rendering: a capture thread that holds it knows its frame is
    // either not taken yet or done.
    if (frameData_) renderFrame();
    frameDone_ = true;
    frameData_ = nullptr;
    frameCondition_.notify_all();
  }
}

void OVRoomBeautyController::renderFrame() {
  int item = beautyItem_;
  const int result =
      fuRenderItemsEx2(kFrameFormat, frameData_, kFrameFormat, frameData_, frameWidth_,
                       frameHeight_, 0, &item, 1, kRenderFlags, nullptr);
  if (result == 0)
    KIT_LOG(ALOG_LEVEL_WARN) << "fuRenderItemsEx2 fail, ret: " << result << ALOGEnd();
}

void OVRoomBeautyController::stopRendering() {
  {
    std::lock_guard<KitMutex> hold(frameMutex_);
    renderRunning_ = false;
    frameDone_ = true;  // a frame not taken passes unchanged
    frameData_ = nullptr;
  }
  frameCondition_.notify_all();
  {
    std::lock_guard<KitMutex> hold(paramsMutex_);
    glInited_ = false;  // no parameter goes to the SDK torn down below
  }
  fuDestroyAllItems();
  fuOnDeviceLost();
  fuDestroyLibData();
  destroyGLContext();
  beautyItem_ = -1;
}

void OVRoomBeautyController::onFrame(void*& data, int32_t type, int32_t width, int32_t height,
                                     int32_t /*count*/, int32_t /*offset_u*/, int32_t /*offset_v*/,
                                     int32_t /*rotation*/) {
  if (!enabled_ || !glInited_ || level_ == 0) return;
  std::unique_lock<KitMutex> hold(frameMutex_);
  // A render thread that has left its frame loop (or not yet entered it) never takes the frame.
  if (!renderRunning_ || !enabled_ || !frameDone_) return;
  frameType_ = type;
  frameData_ = data;
  frameWidth_ = width;
  frameHeight_ = height;
  frameDone_ = false;
  frameCondition_.notify_all();
  if (!frameCondition_.wait_for(hold, kFrameWaitLimit, [this] { return frameDone_; })) {
    // Not taken in time: the frame is withdrawn and passes unchanged.
    frameDone_ = true;
    frameData_ = nullptr;
    KIT_LOG(ALOG_LEVEL_WARN) << "beauty frame not taken in time, passed unchanged." << ALOGEnd();
  }
}

bool OVRoomBeautyController::setFaceBeautyParams(int level, const bool save,
                                                 const BeautyParamsCompletion& hostCompletion) {
  const KitEntry entry;
  const BeautyParamsCompletion completion = GatedCompletion(hostCompletion);
  const int clamped = std::clamp(level, 0, kMaxLevel);
  const BeautyParams& params = levelParams_.at(clamped);
  KIT_LOG(ALOG_LEVEL_INFO) << "set FaceBeauty params, filter_level: "
                           << std::to_string(params.filter_level)
                           << ", color_level: " << std::to_string(params.color_level)
                           << ", red_level: " << std::to_string(params.red_level)
                           << ", blur_level: " << std::to_string(params.blur_level)
                           << ", eye_bright: " << std::to_string(params.eye_bright) << ALOGEnd();
  {
    std::lock_guard<KitMutex> hold(paramsMutex_);
    level_ = clamped;
    if (glInited_) applyLevelLocked();
  }
  if (save) {
    saveLevel(clamped, completion);
  } else if (completion) {
    completion(200, "");
  }
  return true;
}

void OVRoomBeautyController::applyLevelLocked() {
  const int item = beautyItem_;
  if (item == -1) return;
  const BeautyParams& params = levelParams_.at(level_);
  const std::pair<const char*, float> values[] = {{"filter_level", params.filter_level},
                                                  {"color_level", params.color_level},
                                                  {"red_level", params.red_level},
                                                  {"blur_level", params.blur_level},
                                                  {"eye_bright", params.eye_bright}};
  for (const auto& [name, value] : values) {
    if (fuItemSetParamd(item, name, value) == 0) {
      KIT_LOG(ALOG_LEVEL_WARN) << "fuItemSetParamd set " << name << " fail, " << name << ": "
                               << std::to_string(value) << ", ret: " << 0 << ALOGEnd();
    }
  }
}

void OVRoomBeautyController::saveLevel(int level, const BeautyParamsCompletion& completion) {
  std::shared_ptr<AuthService> auth = KitAuthServiceMade();
  if (!auth) return;
  Json::Value settings;
  settings["beauty"]["level"] = level;
  settings["beauty"]["enable"] = level > 0;
  auth->saveBeautySettings(WriteStyledJson(settings), completion);
}

}  // namespace ovroom
