// ovhost: a host program for the room kit. It loads libconvena.so with dlopen, uses only the
// exported factory and the public headers, and prints one line per step and report.
//
//   ovhost --server URL [--ca FILE] [--lib PATH] [--data DIR] [--app-key KEY] [--private]
//   ovhost --devices
//
// --devices lists the microphones, speakers and cameras the media engine reports, through the
// engine's own device managers, as the kit's media engine manager reaches them.
// --ca names the CA that signed the server's certificate (it becomes $SSL_CERT_FILE);
// --data is the kit's data folder (default: a new folder under $TMPDIR).
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "iov_convena.h"
#include "iov_settings_service.h"
#include "ovrtc/ovrtc_engine.h"

namespace {

constexpr char kCreateName[] = "_ZN6ovroom15createOVConvenaEv";    // ovroom::createOVConvena()
constexpr char kDestroyName[] = "_ZN6ovroom16destroyOVConvenaEv";  // ovroom::destroyOVConvena()
constexpr int kConfigWaitMs = 5000;

struct Arguments {
  std::string server;
  std::string ca;
  std::string library = std::string(OV_LIBRARY_DIR) + "/libconvena.so";
  std::string data;
  std::string appKey = "ovhost-app";
  bool privateInit = false;
  bool devices = false;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--private") {
      arguments->privateInit = true;
      continue;
    }
    if (name == "--devices") {
      arguments->devices = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--server") {
      arguments->server = value;
    } else if (name == "--ca") {
      arguments->ca = value;
    } else if (name == "--lib") {
      arguments->library = value;
    } else if (name == "--data") {
      arguments->data = value;
    } else if (name == "--app-key") {
      arguments->appKey = value;
    } else {
      return false;
    }
  }
  return !arguments->server.empty() || arguments->privateInit || arguments->devices;
}

std::string NewDataFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovhost-XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

void PrintSettings(ovroom::IOVSettingsService* settings) {
  if (!settings) {
    std::printf("settings: none\n");
    return;
  }
  std::printf(
      "settings: beauty=%d live=%d whiteboard=%d record=%d chatroom=%d sip=%d "
      "galleryPageSize=%d\n",
      settings->isBeautyFaceEnabled(), settings->isLiveEnabled(), settings->isWhiteboardEnabled(),
      settings->isRecordEnabled(), settings->isChatroomEnabled(), settings->isSipEnabled(),
      settings->getGalleryPageSize());
}

// The configuration arrives after `initialize` returns; a value off its default shows it came.
bool WaitForConfiguration(ovroom::IOVSettingsService* settings) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConfigWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (settings->isBeautyFaceEnabled() || settings->isLiveEnabled() ||
        settings->isChatroomEnabled() || settings->isSipEnabled() ||
        !settings->isWhiteboardEnabled() || settings->getGalleryPageSize() != 16)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One line per device: its kind, index, name, id and (audio) type and flags.
void PrintDevices(const char* kind, ovrtc::IDeviceCollection* devices, bool audio) {
  if (!devices) {
    std::printf("%s: none\n", kind);
    return;
  }
  for (uint16_t i = 0; i < devices->getCount(); ++i) {
    char id[ovrtc::kMaxDeviceIdLength] = {};
    char name[ovrtc::kMaxDeviceIdLength] = {};
    if (devices->getDevice(i, id, name) != 0) continue;
    // The engine fills whole buffers: the texts end at their last byte at the latest.
    id[sizeof(id) - 1] = name[sizeof(name) - 1] = '\0';
    std::printf("%s %u: \"%s\" id \"%s\"", kind, static_cast<unsigned>(i), name, id);
    int type = 0;
    bool unavailable = false, is_default = false;
    if (audio && devices->getDeviceInfo(i, &type, &unavailable, &is_default) == 0)
      std::printf(" type %d%s%s", type, unavailable ? " unavailable" : "",
                  is_default ? " default" : "");
    std::printf("\n");
  }
  devices->release();
}

// The lists of a media engine started as the kit's manager starts one.
int ListDevices(const std::string& log_dir) {
  ovrtc::IRtcEngineEx* engine = createOVRtcEngine();
  ovrtc::IRtcEngineEventHandlerEx handler;
  ovrtc::RtcEngineContext context = {};
  context.appKey = "ovhost-devices";
  context.eventHandler = &handler;
  context.logDirPath = log_dir.c_str();
  context.logLevel = 3;
  int result = engine->initialize(context);
  void* audio = nullptr;
  void* video = nullptr;
  if (result == 0) result = engine->queryInterface(ovrtc::AUDIO_DEVICE_MANAGER, &audio);
  if (result == 0) result = engine->queryInterface(ovrtc::VIDEO_DEVICE_MANAGER, &video);
  if (result == 0) {
    auto* audio_devices = static_cast<ovrtc::IAudioDeviceManager*>(audio);
    PrintDevices("microphone", audio_devices->enumerateRecordDevices(), true);
    PrintDevices("speaker", audio_devices->enumeratePlayoutDevices(), true);
    PrintDevices("camera",
                 static_cast<ovrtc::IVideoDeviceManager*>(video)->enumerateCaptureDevices(), false);
  } else {
    std::fprintf(stderr, "ovhost: the media engine did not start: %d\n", result);
  }
  engine->release(true);
  destroyOVRtcEngine(engine);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) {
    std::fprintf(stderr,
                 "usage: ovhost --server URL [--ca FILE] [--lib PATH] [--data DIR] "
                 "[--app-key KEY] [--private]\n       ovhost --devices\n");
    return 2;
  }
  if (!arguments.ca.empty()) setenv("SSL_CERT_FILE", arguments.ca.c_str(), 1);
  if (arguments.data.empty()) arguments.data = NewDataFolder();
  if (arguments.devices) return ListDevices(arguments.data + "/OvRTC");

  void* library = dlopen(arguments.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "ovhost: cannot load %s: %s\n", arguments.library.c_str(), dlerror());
    return 1;
  }
  using CreateFunction = ovroom::IOVConvena* (*)();
  using DestroyFunction = void (*)();
  auto create = reinterpret_cast<CreateFunction>(dlsym(library, kCreateName));
  auto destroy = reinterpret_cast<DestroyFunction>(dlsym(library, kDestroyName));
  if (!create || !destroy) {
    std::fprintf(stderr, "ovhost: %s does not export the kit factory\n", arguments.library.c_str());
    return 1;
  }

  ovroom::IOVConvena* kit = create();
  std::printf("createOVConvena: %s\n", kit ? "ok" : "null");
  if (!kit) return 1;
  ovroom::OVConvenaOptions options;
  options.appKey = arguments.appKey;
  options.dataDirectory = arguments.data;
  options.customHost = arguments.server;
  options.privateInit = arguments.privateInit;
  const bool initialized = kit->initialize(options);
  std::printf("initialize: %s (data %s)\n", initialized ? "true" : "false", arguments.data.c_str());
  int result = initialized ? 0 : 1;
  if (initialized) {
    ovroom::IOVSettingsService* settings = kit->getSettingsService();
    const bool fetched = settings && WaitForConfiguration(settings);
    std::printf("global configuration: %s\n", fetched ? "received" : "not received");
    PrintSettings(settings);
    if (!fetched) result = 1;
    std::printf("initialize again: %s\n", kit->initialize(options) ? "true" : "false");
    kit->release();
    std::printf("release: done; auth service after release: %s\n",
                kit->getAuthService() ? "present" : "null");
  }
  destroy();
  std::printf("destroyOVConvena: done\n");
  dlclose(library);
  std::fflush(stdout);
  return result;
}
