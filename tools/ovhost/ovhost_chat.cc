/*
 * Takes part in a meeting's chat room from one blocking function on the caller's thread. The kit's
 * callbacks land in a shared ChatState, which prints each report and changes its counters under a
 * mutex, while the function waits on those counters through the stop signal. The order matters:
 * init, listener, login, wait for the entry, send, wait for messages and acknowledgements, log
 * out, and remove the listener before the cleanup.
 */
#include "ovhost_chat.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "iov_in_room_service.h"
#include "iov_room_chat_controller.h"
#include "ovhost_outcome.h"

namespace {

// The entry includes the kit's re-entries after refusals (1 + 2 + 4 + 8 s at most).
constexpr auto kEnterWait = std::chrono::seconds(40);
constexpr auto kMessageWait = std::chrono::seconds(30);
constexpr auto kExitWait = std::chrono::seconds(5);
constexpr int kEnterStepRoomAuthOver = 5;
constexpr int kCodeOk = 200;

// The kit's JSON on one line.
std::string OneLine(const std::string& json) {
  std::string line;
  for (char c : json) {
    // Newlines and tabs are dropped, not replaced by a space, so text on either side of one is
    // joined.
    if (c != '\n' && c != '\t') line += c;
  }
  return line;
}

void PrintChatLine(const std::string& line) {
  std::printf("chat: %s\n", line.c_str());
  std::fflush(stdout);
}

// What the controller reported; the main thread waits on it.
class ChatState : public ovroom::IOVRoomChatListener {
 public:
  void onExit(int errorCode, int exitReason) override {
    PrintChatLine("exit " + std::to_string(errorCode) + ", reason " + std::to_string(exitReason));
    Change([&] { exited_ = true; });
  }
  void onMessage(int, const std::string& json) override {
    PrintChatLine("received: " + OneLine(json));
    Change([&] { ++received_; });
  }
  void onLinkCondition(int condition) override {
    PrintChatLine("link condition " + std::to_string(condition));
  }

  void OnProgress(int step, int code) {
    PrintChatLine("enter step " + std::to_string(step) + ", code " + std::to_string(code));
    // A step 5 other than 200 or any failed step below 1 or at 3 ends the entry.
    const bool entered = step == kEnterStepRoomAuthOver && code == kCodeOk;
    const bool failed = (step == kEnterStepRoomAuthOver && code != kCodeOk) ||
                        ((step < 1 || step == 3) && code != kCodeOk);
    // Any other report is only printed and leaves entry_ at 0, so the wait goes on. For example
    // (5, 200) gives 1 and (3, 500) gives -1, while (2, 500) decides nothing.
    if (entered || failed) Change([&] { entry_ = entered ? 1 : -1; });
  }
  void OnAcknowledged(int code, const std::string& json) {
    PrintChatLine("acknowledged " + std::to_string(code) + ": " + OneLine(json));
    Change([&] {
      ++acknowledged_;
      // A refused message counts as acknowledged too, so the wait for acknowledged_ == sent still
      // ends after a refusal.
      if (code != kCodeOk) ++refused_;
    });
  }

  explicit ChatState(const ovhost::StopSignal& stop) : stop_(stop) {}

  // False when the limit passed or the stop signal came first.
  template <typename Done>
  bool WaitFor(std::chrono::seconds limit, Done done) {
    return WaitUntil(std::chrono::steady_clock::now() + limit, done);
  }
  template <typename Done>
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `done` runs with mutex_ held: it may read the fields directly, but must not call anything
    // that ends in Change, which would lock the same mutex again.
    return stop_.WaitUntil(lock, changed_, deadline, done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int entry_ = 0;  // 1 entered, -1 failed
  int received_ = 0;
  int acknowledged_ = 0;
  int refused_ = 0;
  bool exited_ = false;

 private:
  const ovhost::StopSignal& stop_;
  template <typename Edit>
  void Change(Edit edit) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      edit();
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
  }
};

}  // namespace

void RunChat(ovroom::IOVInRoomService* in_room, const std::string& text, int expected,
             const ovhost::StopSignal& stop, ovhost::Outcome& outcome) {
  ovroom::IOVRoomChatController* chat = in_room->getChatController();
  if (!chat) {
    outcome.Fail("chat", "the kit has no chat controller");
    return;
  }
  // Shared with the kit's callbacks: a late progress report or acknowledgement, after a stop
  // ended the waits, still finds it.
  auto state = std::make_shared<ChatState>(stop);
  chat->init();
  chat->setListener(state.get());
  PrintChatLine(std::string("enabled: ") + (chat->isChatroomEnabled() ? "yes" : "no"));
  chat->loginChatroom([state](int step, int code) { state->OnProgress(step, code); });
  int entry = 0;
  state->WaitFor(kEnterWait, [&] {
    // Copied out under the lock. It stays 0 when the limit passes or the stop comes first, which
    // tells giving up from a refusal (-1).
    entry = state->entry_;
    return entry != 0;
  });
  const bool entered = entry == 1;
  int sent = 0;
  bool done = false;
  std::string failure =
      entry == 0 ? "the room was not entered within " + std::to_string(kEnterWait.count()) + " s"
                 : "the room refused the entry";
  if (entered) {
    ovroom::OVRoomChatMessage message;
    message.text = text;
    message.extension["sendflag"] = "ovhost";
    const auto send = [&] {
      ++sent;
      chat->sendMessage(message, [state](int code, const std::string& json) {
        state->OnAcknowledged(code, json);
      });
    };
    send();
    // One deadline covers the whole exchange; answering a message does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + kMessageWait;
    bool answered = false;
    for (;;) {
      bool answer = false;
      int refused = 0;
      const bool settled = state->WaitUntil(deadline, [&] {
        answer = state->received_ > 0 && !answered;
        refused = state->refused_;
        // With expected = 1, the first message makes `answer` true and a second send follows. The
        // next round then needs one message received and both sends acknowledged, so it ends at
        // received_ 1 and acknowledged_ 2.
        return answer || (state->received_ >= expected && state->acknowledged_ == sent);
      });
      if (!settled || !answer) {
        done = settled && refused == 0;
        failure = refused != 0 ? "a message was refused"
                               : "the expected messages did not come within " +
                                     std::to_string(kMessageWait.count()) + " s";
        break;
      }
      answered = true;
      PrintChatLine("answering");
      send();
    }
    chat->logoutChatroom();
    // The exit is waited for even after a stop: it ends what the room holds for this member.
    std::unique_lock<std::mutex> lock(state->mutex_);
    // Waits on the condition directly, because the stop signal's wait would return at once after a
    // stop. The lock ends with this block: held any longer, it would block a running callback that
    // removeListener waits for.
    state->changed_.wait_for(lock, kExitWait, [&] { return state->exited_; });
  } else if (entry == 0) {
    chat->logoutChatroom();  // still entering: given up
  }
  // Returns once no report is running.
  chat->removeListener(state.get());
  chat->cleanup();
  PrintChatLine(std::string("done: ") + (done ? "ok" : "failed"));
  if (!done) outcome.Fail("chat", stop.Raised() ? "stopped: " + stop.Reason() : failure);
}
