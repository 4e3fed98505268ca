// Screen sharing: the server is asked first (member command 57) and the local capture starts in
// the media engine only once it accepts, on the thread that delivers the reply. Stopping only
// asks the server; the in-room service stops the capture when the server's screen-sharing
// command reports the end. Who shares is read from the meeting record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iov_screen_share_controller.h"
#include "kit/account_info.h"
#include "kit/kit_lock.h"
#include "ovrtc/ovrtc_engine.h"
#include "services/rovoriv/command_response.h"

namespace ovroom {

class RovorivService;

class OVScreenShareController : public IOVScreenShareController {
 public:
  // The engine's "stopped" capture status.
  static constexpr int kCaptureStopped = 4;
  // How long a switch waits for the old capture to stop.
  static constexpr std::chrono::milliseconds kSwitchStopWait{3000};

  int startAppShare(intptr_t appId, bool preferMotion,
                    const OVCommandCompletion& completion) override;
  int startMonitorShare(const intptr_t& monitorId, const std::list<uint32_t>& excludedWindows,
                        bool preferMotion, const OVCommandCompletion& completion) override;
  int startAreaShare(const OVScreenRect& screenRect, const OVScreenRect& regionRect,
                     const std::list<uint32_t>& excludedWindows, bool preferMotion,
                     const OVCommandCompletion& completion) override;
  int stopScreenShare(const OVCommandCompletion& completion) override;
  int stopMemberShare(const std::string& accountId, const OVCommandCompletion& completion) override;
  int pauseShare() override;
  int resumeShare() override;
  int switchAppShare(intptr_t appId, bool preferMotion) override;
  int switchMonitorShare(const intptr_t& monitorId, const std::list<uint32_t>& excludedWindows,
                         bool preferMotion) override;
  int startSystemAudioShare() override;
  int stopSystemAudioShare() override;
  int isSystemAudioSharing(bool& sharing) override;
  std::string getScreenSharingAccountId() override;
  bool isOtherSharing() override;
  bool amISharing() override;

  // The meeting service stores each capture status the engine reports (thread 3).
  void storeCaptureState(int status);
  int captureState() const { return captureState_.load(); }

  // Shortens the switches' wait; zero restores kSwitchStopWait.
  static void SetSwitchStopWaitForTesting(std::chrono::milliseconds wait);

 private:
  enum class Source { kApp, kMonitor, kArea };
  // One start's arguments, kept by value until the server's reply.
  struct StartRequest {
    Source source = Source::kApp;
    intptr_t appId = 0;
    intptr_t monitorId = 0;
    OVScreenRect screenRect;
    OVScreenRect regionRect;
    std::vector<uint32_t> excludedWindows;
    bool preferMotion = false;
    OVCommandCompletion completion;
  };

  int sendStart(StartRequest request);
  // On the channel's thread, borrowing the meeting service `service`, which owns this controller.
  void onStartReply(const StartRequest& request, const std::shared_ptr<AccountInfo>& account,
                    RovorivService* service, const std::shared_ptr<CommandResponseBase>& reply);
  // The engine's capture for an accepted start.
  static int startCapture(const StartRequest& request);
  // Pause (true) or resume the running capture; -1 when nobody shares.
  int controlCapture(bool pause);
  // Stops the running capture, waits for the engine's stopped status and starts the new one.
  int switchCapture(const StartRequest& request);
  // Stops the running capture; the engine's code, or -1 on the meeting thread.
  int stopForSwitch(const char* failureText);
  // True once the stored status is "stopped", waiting at most the switch wait.
  bool waitForCaptureStopped();
  // The sharer of the meeting record; false without the account or the meeting (with `result`
  // set to the code to return).
  bool readSharer(std::string* sharer, std::string* ownAccountId, int* result);

  std::atomic<int> captureState_{kCaptureStopped};
  KitMutex captureMutex_;
  std::condition_variable_any captureChanged_;
};

// The capture parameters of a share (fields in the engine's order); `excluded` keeps the window
// array the parameters point at.
ovrtc::ScreenCaptureParameters ScreenCaptureParametersFor(bool appWindow, int width, int height,
                                                          bool preferMotion,
                                                          const std::vector<uint32_t>& windows,
                                                          std::vector<void*>* excluded);

}  // namespace ovroom
