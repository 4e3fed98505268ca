// The messaging stand-in's replies: arbitrary bytes as every answer of its server ("/im/login",
// "/im/poll", "/im/logout", "/chatroom/enterData", pass-through requests), served from loopback to
// the SDK driven through its public calls as the kit drives it: a login, the session's first poll,
// a chat-room entry request, a pass-through request that also takes the bytes as its header
// object, and a logout. Each call must end with its callback; a reply never ends the process.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "testing/loopback_http_server.h"
#include "vok/vok_sdk.h"

namespace {

// A call whose callback has not come by then hangs.
constexpr auto kCallbackDeadline = std::chrono::seconds(20);

// What the SDK reported so far; callbacks come on the SDK's threads.
class Reports {
 public:
  void Add(int* counter) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++*counter;
    }
    changed_.notify_all();
  }
  // Waits until `done` holds; traps when it does not within the deadline.
  template <typename Done>
  void Await(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kCallbackDeadline, done)) __builtin_trap();
  }
  int Count(const int& counter) {
    std::lock_guard<std::mutex> hold(mutex_);
    return counter;
  }
  std::mutex& mutex() { return mutex_; }

  int logins_ended = 0;
  int polls = 0;
  int disconnects = 0;
  int kickouts = 0;
  int entries = 0;
  int pass_throughs = 0;
  int logouts = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The loopback server answering every path with the current input, and the SDK pointed at it.
struct Stand {
  Stand() {
    // libcurl starts OpenSSL on the thread that initialises it first, and OpenSSL keeps state of
    // that thread that ending it would leak: this thread lives to the end of the process.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    server.HandleDefault([this](const ov_testing::RecordedHttpRequest& request) {
      ov_testing::ScriptedHttpReply reply;
      {
        std::lock_guard<std::mutex> hold(reports.mutex());
        reply.body = body;
      }
      if (request.path == "/im/poll") reports.Add(&reports.polls);
      return reply;
    });
    vok::SDKConfig config;
    config.use_private_server = true;
    config.link = server.BaseUrl();
    if (!vok::Client::Init("app", "", "", config)) __builtin_trap();
    vok::Client::RegDisconnectCb([this] { reports.Add(&reports.disconnects); });
    vok::Client::RegKickoutCb([this](const vok::KickoutRes&) { reports.Add(&reports.kickouts); });
    vok::Client::RegReloginCb([](const vok::LoginRes&) {});
    vok::PassThroughProxy::RegReceivedHttpMsgCb(
        [](const std::string&, const std::string&, uint64_t) {});
  }

  Reports reports;
  std::string body;  // under reports.mutex()
  ov_testing::LoopbackHttpServer server;
};

// Made on first use; at exit the SDK's threads end before the server and the reports they use.
Stand& TheStand() {
  static Stand* const stand = [] {
    Stand* made = new Stand;
    std::atexit([] {
      vok::Client::Cleanup2();
      delete &TheStand();
    });
    return made;
  }();
  return *stand;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stand& stand = TheStand();
  Reports& reports = stand.reports;
  const std::string input(reinterpret_cast<const char*>(data), size);
  int polls_before = 0;
  int disconnects_before = 0;
  int kickouts_before = 0;
  int logins_before = 0;
  {
    std::lock_guard<std::mutex> hold(reports.mutex());
    stand.body = input;
    polls_before = reports.polls;
    disconnects_before = reports.disconnects;
    kickouts_before = reports.kickouts;
    logins_before = reports.logins_ended;
  }

  const bool started = vok::Client::Login("app", "a1", "t1", [&reports](const vok::LoginRes& res) {
    if (res.res_code != 200 || res.login_step == 3) reports.Add(&reports.logins_ended);
  });
  if (!started) __builtin_trap();
  reports.Await([&] { return reports.logins_ended > logins_before; });
  if (vok::Client::GetLoginState() == vok::kVOKLoginStateLogin) {
    // The first poll's reply has been read once the next poll is asked for, or the session
    // reported its loss or its end.
    reports.Await([&] {
      return reports.polls >= polls_before + 2 || reports.disconnects > disconnects_before ||
             reports.kickouts > kickouts_before;
    });
  }

  const int entries_before = reports.Count(reports.entries);
  vok::PluginIn::ChatRoomRequestEnterAsync(
      7, [&reports](int, const std::string&) { reports.Add(&reports.entries); });
  reports.Await([&] { return reports.entries > entries_before; });

  const int pass_throughs_before = reports.Count(reports.pass_throughs);
  vok::PassThroughProxy::SendHttpRequest(
      "", "/rovoriv/x", 2, input, "{}",
      [&reports](int, const std::string&, const std::string&, const std::string&) {
        reports.Add(&reports.pass_throughs);
      });
  reports.Await([&] { return reports.pass_throughs > pass_throughs_before; });

  const int logouts_before = reports.Count(reports.logouts);
  vok::Client::Logout(1, [&reports](int) { reports.Add(&reports.logouts); });
  reports.Await([&] { return reports.logouts > logouts_before; });
  return 0;
}
