/*
 * Drives the in-room controllers through a fixed series of calls and checks each one twice: by the
 * server's answer and by the state the kit shows afterwards. Tour does the waiting for both,
 * prints the outcome and remembers the first failure, which becomes the detail of the recorded
 * "controls" step. A failed call does not keep the later ones from being tried, but a raised stop
 * signal does.
 */
#include "ovhost_controls.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "iov_in_room_record_controller.h"
#include "iov_in_room_service.h"
#include "iov_room_living_controller.h"
#include "iov_room_user_controller.h"
#include "iov_room_whiteboard_controller.h"
#include "iov_screen_share_controller.h"
#include "ovhost_outcome.h"

namespace {

// Applies separately to the answer and to the state that follows it, so one step with its check
// can take up to 20 s.
constexpr std::chrono::seconds kAnswerWait{10};

void PrintControlsLine(const std::string& line) {
  std::printf("controls: %s\n", line.c_str());
  std::fflush(stdout);
}

// The answer of one call, shared with the kit's completion, which may come after the wait.
struct CallAnswer {
  // Guards the fields below, which the completion writes and Step reads.
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  int code = 0;
  std::string message;
};

// One call at a time: its result, then (bounded) the server's answer. Keeps the first failure;
// once the stop signal is up no further call is made.
class Tour {
 public:
  explicit Tour(const ovhost::StopSignal& stop) : stop_(stop) {}

  // `send` gets the completion to pass; true when the call was accepted and answered with 200.
  bool Step(const std::string& name,
            const std::function<int(const ovroom::OVCommandCompletion&)>& send) {
    // After a stop each remaining step fails here at once, so the tour runs through to its end
    // without touching the kit.
    if (stop_.Raised()) return Failed(name + " not made");
    auto answer = std::make_shared<CallAnswer>();
    // The completion holds its own reference to the answer, so it can still write there after Step
    // has given up. No lock is held during `send`, so a completion that runs inside the call
    // itself does not deadlock.
    const int result = send([answer](int code, const std::string& message) {
      std::lock_guard<std::mutex> hold(answer->mutex);
      answer->code = code;
      answer->message = message;
      answer->answered = true;
      answer->changed.notify_all();
    });
    PrintControlsLine(name + ": " + std::to_string(result));
    // A call that was not accepted is not waited for.
    if (result != 0) return Failed(name + " returned " + std::to_string(result));
    std::unique_lock<std::mutex> lock(answer->mutex);
    // The wait looks at `answered` before the stop signal, so an answer that is already in still
    // counts after a stop.
    if (!stop_.WaitUntil(lock, answer->changed, std::chrono::steady_clock::now() + kAnswerWait,
                         [&] { return answer->answered; })) {
      PrintControlsLine(name + " not answered");
      return Failed(name + " not answered");
    }
    const std::string answered = std::to_string(answer->code) + " " + answer->message;
    PrintControlsLine(name + " answered " + answered);
    // Failed returns false, so an answer of 403, say, is recorded with its message and makes the
    // step false.
    return answer->code == 200 || Failed(name + " answered " + answered);
  }

  // Waits (bounded) until the server's push made `reached` true, so the next step starts from it.
  bool Until(const std::string& what, const std::function<bool()>& reached) {
    // Nothing notifies this wait, so `reached` is called on this thread about every 20 ms; it
    // should be cheap and free of side effects.
    if (!stop_.PollUntil(std::chrono::steady_clock::now() + kAnswerWait, reached)) {
      PrintControlsLine(what + ": not seen");
      return Failed(what + " not seen");
    }
    PrintControlsLine(what + ": seen");
    return true;
  }

  // The first failure, or empty.
  const std::string& failure() const { return failure_; }

 private:
  bool Failed(const std::string& what) {
    // Later failures are often consequences of the first, so they do not replace it.
    if (failure_.empty()) failure_ = what;
    return false;
  }

  const ovhost::StopSignal& stop_;
  std::string failure_;
};

// The live completion as a command completion: success is 200.
ovroom::OVLiveCompletion AsLiveCompletion(const ovroom::OVCommandCompletion& done) {
  // `done` is captured by copy, since the kit may call back after the argument is gone. Success
  // becomes 200 whatever code came with it, because Step compares with 200.
  return [done](bool success, int code, const std::string& message) {
    done(success ? 200 : code, message);
  };
}

}  // namespace

void RunControls(ovroom::IOVInRoomService* in_room, intptr_t window, const ovhost::StopSignal& stop,
                 ovhost::Outcome& outcome) {
  ovroom::IOVRoomUserController* users = in_room->getUserController();
  ovroom::IOVScreenShareController* share = in_room->getScreenShareController();
  ovroom::IOVRoomWhiteboardController* board = in_room->getWhiteboardController();
  ovroom::IOVRoomLivingController* living = in_room->getLivingController();
  ovroom::IOVInRoomRecordController* record = in_room->getRecordController();
  if (!users || !share || !board || !living || !record) {
    outcome.Fail("controls", "the kit lacks an in-room controller");
    return;
  }
  Tour tour(stop);
  bool ok = tour.Step("changeMyNickname", [&](const auto& done) {
    return users->changeMyNickname("ovhost-renamed", done);
  }) && tour.Until("new nickname", [&] {
    // The own member can be null; that counts as not renamed yet and the polling goes on.
    std::shared_ptr<ovroom::IOVInRoomUserInfo> own = in_room->getMyMember();
    return own && own->getNickName() == "ovhost-renamed";
  });
  // `ok` stands last in each chain on purpose: with `ok &&` in front, one failure would skip every
  // later step. Within a chain, && skips the state check when the call itself failed.
  ok = tour.Step("startAppShare",
                 [&](const auto& done) { return share->startAppShare(window, true, done); }) &&
       tour.Until("own share", [&] { return share->amISharing(); }) && ok;
  ok = tour.Step("stopScreenShare",
                 [&](const auto& done) { return share->stopScreenShare(done); }) &&
       tour.Until("share ended", [&] { return share->getScreenSharingAccountId().empty(); }) && ok;
  PrintControlsLine("whiteboard page: " + board->getWhiteboardUrl());
  ok = tour.Step("startWhiteboardShare",
                 [&](const auto& done) { return board->startWhiteboardShare(done); }) &&
       tour.Until("own whiteboard", [&] { return board->isWhiteboardSharing(); }) && ok;
  ok = tour.Step("stopWhiteboardShare",
                 [&](const auto& done) { return board->stopWhiteboardShare(done); }) &&
       tour.Until("whiteboard ended", [&] { return !board->isWhiteboardSharing(); }) && ok;
  ovroom::OVRoomLiveInfo live;
  live.title = "ovhost live";
  live.liveAccountIds = {in_room->getMyAccountId()};
  const auto liveState = [&](int state) {
    ovroom::OVRoomLiveInfo info;
    // A failed read of the live info counts as not reached yet. The tour takes state 2 as running
    // and 3 as ended.
    return living->getLiveInfo(info) == 0 && info.state == state;
  };
  ok = tour.Step("startLive", [&](const auto& done) {
    return living->startLive(live, AsLiveCompletion(done));
  }) && tour.Until("live running", [&] {
    return liveState(2);
  }) && ok;
  ok = tour.Step("stopLive",
                 [&](const auto& done) { return living->stopLive(AsLiveCompletion(done)); }) &&
       tour.Until("live ended", [&] { return liveState(3); }) && ok;
  // Only reported; the flag has no influence on `ok`.
  PrintControlsLine(std::string("recording: ") + (record->isRecording() ? "on" : "off"));
  PrintControlsLine(std::string("done: ") + (ok ? "ok" : "failed"));
  if (!ok) {
    // The failure text is never empty here, since every false result of the tour passes through
    // Failed. A stop before startLive, for example, gives "startLive not made; stopped: " and the
    // reason.
    outcome.Fail("controls",
                 stop.Raised() ? tour.failure() + "; stopped: " + stop.Reason() : tour.failure());
  }
}
