#include "ovhost_controls.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "iov_in_room_record_controller.h"
#include "iov_in_room_service.h"
#include "iov_room_living_controller.h"
#include "iov_room_user_controller.h"
#include "iov_room_whiteboard_controller.h"
#include "iov_screen_share_controller.h"

namespace {

constexpr std::chrono::seconds kAnswerWait{10};
constexpr std::chrono::milliseconds kPollInterval{20};

void PrintControlsLine(const std::string& line) {
  std::printf("controls: %s\n", line.c_str());
  std::fflush(stdout);
}

// One call at a time: its result, then (bounded) the server's answer.
class Tour {
 public:
  // `send` gets the completion to pass; true when the call was accepted and answered with 200.
  bool Step(const std::string& name,
            const std::function<int(const ovroom::OVCommandCompletion&)>& send) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      answered_ = false;
    }
    const int result = send([this](int code, const std::string& message) {
      std::lock_guard<std::mutex> hold(mutex_);
      code_ = code;
      message_ = message;
      answered_ = true;
      changed_.notify_all();
    });
    PrintControlsLine(name + ": " + std::to_string(result));
    if (result != 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kAnswerWait, [this] { return answered_; })) {
      PrintControlsLine(name + " not answered");
      return false;
    }
    PrintControlsLine(name + " answered " + std::to_string(code_) + " " + message_);
    return code_ == 200;
  }

  // Waits (bounded) until the server's push made `reached` true, so the next step starts from it.
  static bool Until(const std::string& what, const std::function<bool()>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (!reached()) {
      if (std::chrono::steady_clock::now() > deadline) {
        PrintControlsLine(what + ": not seen");
        return false;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    PrintControlsLine(what + ": seen");
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;
  int code_ = 0;
  std::string message_;
};

// The live completion as a command completion: success is 200.
ovroom::OVLiveCompletion AsLiveCompletion(const ovroom::OVCommandCompletion& done) {
  return [done](bool success, int code, const std::string& message) {
    done(success ? 200 : code, message);
  };
}

}  // namespace

bool RunControls(ovroom::IOVInRoomService* in_room, intptr_t window) {
  ovroom::IOVRoomUserController* users = in_room->getUserController();
  ovroom::IOVScreenShareController* share = in_room->getScreenShareController();
  ovroom::IOVRoomWhiteboardController* board = in_room->getWhiteboardController();
  ovroom::IOVRoomLivingController* living = in_room->getLivingController();
  ovroom::IOVInRoomRecordController* record = in_room->getRecordController();
  if (!users || !share || !board || !living || !record) {
    PrintControlsLine("a controller is missing");
    return false;
  }
  Tour tour;
  bool ok = tour.Step("changeMyNickname", [&](const auto& done) {
    return users->changeMyNickname("ovhost-renamed", done);
  }) && Tour::Until("new nickname", [&] {
              std::shared_ptr<ovroom::IOVInRoomUserInfo> own = in_room->getMyMember();
              return own && own->getNickName() == "ovhost-renamed";
            });
  ok = tour.Step("startAppShare",
                 [&](const auto& done) { return share->startAppShare(window, true, done); }) &&
       Tour::Until("own share", [&] { return share->amISharing(); }) && ok;
  ok = tour.Step("stopScreenShare",
                 [&](const auto& done) { return share->stopScreenShare(done); }) &&
       Tour::Until("share ended", [&] { return share->getScreenSharingAccountId().empty(); }) && ok;
  PrintControlsLine("whiteboard page: " + board->getWhiteboardUrl());
  ok = tour.Step("startWhiteboardShare",
                 [&](const auto& done) { return board->startWhiteboardShare(done); }) &&
       Tour::Until("own whiteboard", [&] { return board->isWhiteboardSharing(); }) && ok;
  ok = tour.Step("stopWhiteboardShare",
                 [&](const auto& done) { return board->stopWhiteboardShare(done); }) &&
       Tour::Until("whiteboard ended", [&] { return !board->isWhiteboardSharing(); }) && ok;
  ovroom::OVRoomLiveInfo live;
  live.title = "ovhost live";
  live.liveAccountIds = {in_room->getMyAccountId()};
  const auto liveState = [&](int state) {
    ovroom::OVRoomLiveInfo info;
    return living->getLiveInfo(info) == 0 && info.state == state;
  };
  ok = tour.Step(
           "startLive",
           [&](const auto& done) { return living->startLive(live, AsLiveCompletion(done)); }) &&
       Tour::Until("live running", [&] { return liveState(2); }) && ok;
  ok = tour.Step("stopLive",
                 [&](const auto& done) { return living->stopLive(AsLiveCompletion(done)); }) &&
       Tour::Until("live ended", [&] { return liveState(3); }) && ok;
  PrintControlsLine(std::string("recording: ") + (record->isRecording() ? "on" : "off"));
  PrintControlsLine(std::string("done: ") + (ok ? "ok" : "failed"));
  return ok;
}
