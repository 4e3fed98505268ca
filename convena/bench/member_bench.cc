// Members of a large meeting on the meeting thread: admitting 1,000 and 10,000 members that the
// fake meeting server listed as the media channel reports them, the member re-sync of a meeting
// of that size (request, reply and the comparison), and the rate of pushed commands handled on
// thread 3. Prints the time per size and the ratio of the two sizes (goal: within 12x).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "iov_convena.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"
#include "services/rovoriv_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

class Connected : public ovroom::IOVRoomLifeCycleListener {
 public:
  void onRoomEnded() override {}
  void onRoomConnecting() override {}
  void onRoomConnected() override {
    std::lock_guard<std::mutex> hold(mutex_);
    connected_ = true;
    changed_.notify_all();
  }
  void onRoomJoinFailed(int) override {}
  void onRoomLeft() override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(300), [&] { return connected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
};

// Runs `work` on thread 3 and returns how long it took there.
double OnMeetingThread(const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  double ms = 0;
  obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&] {
    const Clock::time_point start = Clock::now();
    work();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::lock_guard<std::mutex> hold(mutex);
    ms = took;
    finished = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
  return ms;
}

struct Figures {
  double admission_ms = 0;
  double resync_ms = 0;
  double commands_per_second = 0;
};

bool Measure(int members, Figures* figures) {
  ov_testing::FakeMeetingServer server;
  ov_testing::TempDir data;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  for (int i = 0; i < members; ++i) {
    const std::string id = "member-" + std::to_string(i);
    server.AddMember(R"({"accountId":")" + id + R"(","nickName":")" + id + R"(","avRoomUid":)" +
                     std::to_string(1000 + i) +
                     R"(,"audio":1,"video":1,"screenSharing":0,"clientType":4,"status":1,)"
                     R"("roleType":1,"whiteBoardInteract":0,"memberTag":"","handsUps":[]})");
  }
  ovroom::OVConvenaOptions options;
  options.appKey = "app-1";
  options.dataDirectory = data.Child("data");
  options.customHost = server.BaseUrl();
  options.logLevel = 4;
  ovroom::IOVConvena* kit = ovroom::createOVConvena();
  bool ok = kit->initialize(options);
  auto* room = ok ? static_cast<ovroom::RovorivService*>(kit->getRoomService()) : nullptr;
  Connected connected;
  if (room) {
    room->setLifeCycleListener(&connected);
    ovroom::JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "bench";
    ok = room->joinRoom(params, ovroom::JoinOptions(), nullptr) == 0 && connected.Wait();
  }
  if (ok) {
    figures->admission_ms = OnMeetingThread([&] {
      for (int i = 0; i < members; ++i) room->onUserJoined(1000 + i, "");
    });
    ok = room->getMemberCount() == members + 1;
    std::mutex mutex;
    std::condition_variable done;
    bool replied = false;
    const Clock::time_point start = Clock::now();
    room->syncMembersAfterJoin(false, [&] {
      std::lock_guard<std::mutex> hold(mutex);
      replied = true;
      done.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      ok = done.wait_for(lock, std::chrono::seconds(300), [&] { return replied; }) && ok;
    }
    OnMeetingThread([] {});  // the comparison posted by the reply
    figures->resync_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    constexpr int kCommands = 10000;
    const double ms = OnMeetingThread([&] {
      for (int i = 0; i < kCommands; ++i) {
        room->dispatchChannelCommand(static_cast<ovroom::InRoomControlType>(111), 1,
                                     R"({"oper_user":"member-7","hands_up":{"handsUpTime":1}})");
      }
    });
    figures->commands_per_second = kCommands / (ms / 1000.0);
    room->removeLifeCycleListener(&connected);
  }
  ovroom::destroyOVConvena();
  unsetenv("VOK_STANDIN_URL");
  return ok;
}

}  // namespace

int main() {
  Figures small;
  Figures large;
  if (!Measure(1000, &small) || !Measure(10000, &large)) {
    std::fprintf(stderr, "member_bench: the meeting could not be set up\n");
    return 1;
  }
  std::printf("%-44s %12s %12s %8s\n", "measured", "10,000", "1,000", "ratio");
  std::printf("%-44s %10.1fms %10.1fms %7.1fx\n", "admission of every member (thread 3)",
              large.admission_ms, small.admission_ms, large.admission_ms / small.admission_ms);
  std::printf("%-44s %10.1fms %10.1fms %7.1fx\n", "member re-sync (request to comparison)",
              large.resync_ms, small.resync_ms, large.resync_ms / small.resync_ms);
  std::printf("%-44s %10.0f/s %10.0f/s\n", "pushed hands-up commands handled (thread 3)",
              large.commands_per_second, small.commands_per_second);
  return 0;
}
