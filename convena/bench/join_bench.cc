// Time from joinRoom to "connected" of an anonymous join against the loopback fake meeting
// server (HTTPS), the media engine stand-in and the IM stand-in, with the moment each step ends:
// the REST join's reply, the IM login, the meeting-information request reaching the server, and
// "connected". Steps may overlap (the information can be asked before the IM login ends), so each
// moment is counted from joinRoom. No peer does these steps; each row gives the median of 30 joins
// beside the slowest. Prints its rows for scripts/bench.sh.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/machine_folders.h"
#include "bench/report.h"
#include "iov_convena.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"
#include "services/rovoriv_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJoins = 30;

// The moments of one join, stamped as they happen.
class Moments : public ovroom::IOVRoomLifeCycleListener, public ovroom::IOVAuthListener {
 public:
  void onRoomEnded() override { Stamp("ended"); }
  void onRoomConnecting() override {}
  void onRoomConnected() override { Stamp("connected"); }
  // A failed join is stamped under the same name as a finished one. Nothing waits for that name
  // while joining, so a failure shows up as the wait for "connected" running out.
  void onRoomJoinFailed(int) override { Stamp("ended"); }
  void onRoomLeft() override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}
  // Only state 2 counts as logged in; other states leave no stamp.
  void onLoginStateChanged(int state, const ovroom::ErrorInfo&) override {
    if (state == 2) Stamp("logged in");
  }
  void onAccountInfoChanged(std::shared_ptr<ovroom::IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int, const std::string&) override {}

  void Stamp(const std::string& name) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // A name stamped twice before a Clear keeps the later moment.
      at_[name] = Clock::now();
    }
    changed_.notify_all();
  }
  // Gives the moment Stamp recorded, not the moment the waiter woke, so waiting late does not
  // lengthen a figure. After 20 s without the stamp it returns false and leaves `when` untouched.
  bool Wait(const std::string& name, Clock::time_point* when) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a step that ended before this call returns at
    // once.
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return at_.count(name) != 0; }))
      return false;
    *when = at_[name];
    return true;
  }
  bool Has(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    return at_.count(name) != 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    at_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Clock::time_point> at_;
};

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main() {
  const ov_bench::ThrowAwayMachineFolders machine_folders;
  ov_testing::FakeMeetingServer server;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  ov_testing::TempDir data;
  Moments moments;
  // Stamps the request's arrival before the reply is built, then answers with the canned reply so
  // that the join can go on.
  server.SetHandler("rovoriv/info", [&](const ov_testing::RecordedHttpRequest&) {
    moments.Stamp("info asked");
    return ov_testing::FakeMeetingServer::CannedReply("rovoriv/info");
  });
  ovroom::OVConvenaOptions options;
  options.appKey = "bench";
  options.dataDirectory = data.Child("data");
  options.customHost = server.BaseUrl();
  constexpr char kBench[] = "convena_join_bench";
  ovroom::IOVConvena* kit = ovroom::createOVConvena();
  if (!kit->initialize(options))
    return ov_bench::CannotMeasure(kBench, "the kit did not initialize");
  kit->getAuthService()->setListener(&moments);
  ovroom::IOVRoomService* room = kit->getRoomService();
  room->setLifeCycleListener(&moments);

  std::vector<double> rest, login, info, total;
  for (int i = 0; i < kJoins; ++i) {
    // Drops what the previous round left behind, such as its "ended"; an old stamp would satisfy a
    // wait at once.
    moments.Clear();
    ovroom::JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "bench";
    const Clock::time_point start = Clock::now();
    // The callback ignores its result code, so "replied" marks a refused join too; only
    // "connected" proves success.
    room->joinRoom(params, ovroom::JoinOptions(),
                   [&](int, const std::string&) { moments.Stamp("replied"); });
    Clock::time_point replied, logged_in, asked, connected, ended;
    // The order of these waits does not affect the figures: if the information is asked at 12 ms
    // and the login ends at 15 ms, the rows get 12 and 15 although the login is waited for first.
    if (!moments.Wait("replied", &replied) || !moments.Wait("logged in", &logged_in) ||
        !moments.Wait("info asked", &asked) || !moments.Wait("connected", &connected)) {
      // Prints 1 or 0 for each step in the order of the waits, showing how far the join came.
      std::fprintf(stderr, "%s: join %d did not connect (%d %d %d %d)\n", kBench, i,
                   moments.Has("replied"), moments.Has("logged in"), moments.Has("info asked"),
                   moments.Has("connected"));
      return 1;
    }
    rest.push_back(Ms(start, replied));
    login.push_back(Ms(start, logged_in));
    info.push_back(Ms(start, asked));
    total.push_back(Ms(start, connected));
    // Cleared before leaving, so that the wait below is met only by an "ended" stamped from here
    // on.
    moments.Clear();
    room->leaveCurrentRoom(false);
    // The next join starts only after this meeting has ended, and the time spent leaving falls
    // into no figure.
    if (!moments.Wait("ended", &ended))
      return ov_bench::CannotMeasure(kBench, "join " + std::to_string(i) + " did not end");
  }
  ovroom::destroyOVConvena();

  // Takes a copy, so sorting leaves the caller's list in join order. The list is never empty here,
  // because a failed join returns earlier. With 30 values the median is index 15, the 16th
  // smallest, not the mean of the middle two.
  const auto row = [&](const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    ov_bench::PrintRow(kBench,
                       {std::string(what) + ", median of " + std::to_string(kJoins) + " (ms)",
                        ov_bench::Unit::kCost, values[values.size() / 2], "slowest", values.back(),
                        ov_bench::kNoRatio, ""});
  };
  // Each row is sorted by itself, so the medians may come from different joins, and subtracting
  // one from another does not give a step's length.
  row("joinRoom to the REST join's reply", rest);
  row("joinRoom to the IM login", login);
  row("joinRoom to the meeting information asked at the server", info);
  row("joinRoom to connected", total);
  return 0;
}
