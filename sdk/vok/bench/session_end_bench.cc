// Ending a session while the server holds its long poll: the messaging stand-in's Logout (the
// kit's logout and guest leave) and the chat-room stand-in's Exit, timed from the call to its
// return and to its callback, beside a bare libcurl multi poll of the same server woken by
// curl_multi_wakeup and then sending the stand-in's own ending request again on the same terms:
// the logout on a handle that sent before (as the stand-in's request thread keeps one), the exit
// on a new handle (as the chat-room stand-in makes one per request). The server counts the
// connections and resumed TLS sessions of both sides from call to callback, and the benchmark
// fails when they differ. Prints the median and the largest of 100 rounds of each, in ms, for
// scripts/bench.sh.
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/replayed_request.h"
#include "bench/report.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "vok/vok_sdk.h"
#include "vok_chatroom/vok_chatroom_sdk.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kBench[] = "vok_session_end_bench";
constexpr int kRounds = 100;
constexpr int64_t kRoom = 7000;
constexpr char kLogoutPath[] = "/im/logout";
constexpr char kExitPath[] = "/chatroom/exit";

// Names the step that did not finish; false.
bool Failed(const char* step, int round) {
  std::fprintf(stderr, "session end bench: %s did not finish within 10 s (round %d)\n", step,
               round + 1);
  return false;
}

double MsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// One moment handed from a callback thread to the measuring one.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(mutex_);
    at_ = Clock::now();
    set_ = true;
    changed_.notify_all();
  }
  // The moment of the Set, or false after 10 s; clears it for the next round.
  bool Wait(Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return set_; })) return false;
    *at = at_;
    set_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  Clock::time_point at_;
};

struct Timings {
  std::vector<double> returned;     // call to return (the peer: to its poll's end)
  std::vector<double> called_back;  // call to callback (the peer: to its request's reply)
  // From call to callback, all rounds: connections the server accepted, and those of them whose
  // TLS handshake resumed an earlier session.
  size_t connections = 0;
  size_t resumed = 0;
};

// Counts the connections the server accepts, and the TLS sessions it resumes, from its making to
// `AddTo`.
class ConnectionCount {
 public:
  explicit ConnectionCount(ov_testing::FakeMeetingServer& server)
      : server_(server.transport()),
        accepted_(server_.AcceptedConnections()),
        resumed_(server_.ResumedTlsSessions()) {}
  void AddTo(Timings* timings) const {
    timings->connections += server_.AcceptedConnections() - accepted_;
    timings->resumed += server_.ResumedTlsSessions() - resumed_;
  }

 private:
  ov_testing::LoopbackHttpServer& server_;
  size_t accepted_;
  size_t resumed_;
};

// The last request to `path` the server recorded; false when there is none.
bool LastRequestTo(ov_testing::FakeMeetingServer& server, const std::string& path,
                   ov_testing::RecordedHttpRequest* request) {
  const auto requests = server.Requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->path == path) {
      *request = *it;
      return true;
    }
  }
  return false;
}

bool MeasureLogouts(ov_testing::FakeMeetingServer& server, Timings* timings) {
  Signal logged_in;
  Signal logged_out;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point at;
    const bool started =
        vok::Client::Login("bench-app", "bench-ours", "token", [&](const vok::LoginRes& res) {
          if (res.login_step == 3) logged_in.Set();
        });
    if (!started || !logged_in.Wait(&at)) return Failed("the IM login", round);
    if (!server.WaitForPoll("bench-ours")) return Failed("the IM poll", round);
    const ConnectionCount connections(server);
    const Clock::time_point call = Clock::now();
    vok::Client::Logout(1, [&](int) { logged_out.Set(); });
    const Clock::time_point returned = Clock::now();
    if (!logged_out.Wait(&at)) return Failed("the IM logout", round);
    connections.AddTo(timings);
    timings->returned.push_back(MsSince(call, returned));
    timings->called_back.push_back(MsSince(call, at));
  }
  return true;
}

bool MeasureExits(ov_testing::FakeMeetingServer& server, Timings* timings) {
  Signal entered;
  Signal exited;
  vok_chatroom::ChatRoom::RegEnterCb([&](int64_t, vok_chatroom::VOKChatRoomEnterStep step, int code,
                                         const vok_chatroom::ChatRoomInfo&,
                                         const vok_chatroom::ChatRoomMemberInfo&) {
    if (step == vok_chatroom::kVOKChatRoomEnterStepRoomAuthOver && code == 200) entered.Set();
  });
  vok_chatroom::ChatRoom::RegExitCb_2(
      [&](int64_t, int, const vok_chatroom::VOKChatRoomExitReasonInfo&) { exited.Set(); });
  vok_chatroom::ChatRoomIndependentEnterInfo info;
  std::string base = server.BaseUrl();
  info.address = {base.substr(0, base.size() - 1)};
  info.app_key = "bench-app";
  info.accid = "bench-chat";
  info.token = "token";
  bool ok = true;
  for (int round = 0; ok && round < kRounds; ++round) {
    Clock::time_point at;
    if (!vok_chatroom::ChatRoom::IndependentEnter(kRoom, info) || !entered.Wait(&at)) {
      ok = Failed("the chat-room entry", round);
    } else if (!server.chat_rooms().WaitForPolls(kRoom, 1)) {
      ok = Failed("the chat-room poll", round);
    } else {
      const ConnectionCount connections(server);
      const Clock::time_point call = Clock::now();
      vok_chatroom::ChatRoom::Exit(kRoom);
      const Clock::time_point returned = Clock::now();
      if (!exited.Wait(&at)) {
        ok = Failed("the chat-room exit", round);
      } else {
        connections.AddTo(timings);
        timings->returned.push_back(MsSince(call, returned));
        timings->called_back.push_back(MsSince(call, at));
      }
    }
  }
  vok_chatroom::ChatRoom::RegEnterCb(nullptr);
  vok_chatroom::ChatRoom::RegExitCb_2(nullptr);
  return ok;
}

size_t IgnoreBody(char*, size_t size, size_t count, void*) { return size * count; }

// A long poll of the server on a multi handle of its own thread, ended from another thread with
// curl_multi_wakeup.
class BarePoll {
 public:
  explicit BarePoll(const std::string& url) : multi_(curl_multi_init()), poll_(curl_easy_init()) {
    curl_easy_setopt(poll_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(poll_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(poll_, CURLOPT_WRITEFUNCTION, &IgnoreBody);
    curl_easy_setopt(poll_, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(poll_, CURLOPT_CAINFO, ov_testing::FakeMeetingServer::CaFile().c_str());
    curl_multi_add_handle(multi_, poll_);
    thread_ = std::thread([this] {
      int running = 1;
      while (running && !stop_.load()) {
        curl_multi_perform(multi_, &running);
        if (running && !stop_.load()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      }
      curl_multi_remove_handle(multi_, poll_);
      ended_.Set();
    });
  }
  ~BarePoll() {
    stop_ = true;
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_easy_cleanup(poll_);
    curl_multi_cleanup(multi_);
  }
  BarePoll(const BarePoll&) = delete;
  BarePoll& operator=(const BarePoll&) = delete;

  // Wakes the poll's thread, which ends it; the moment it ended, or false after 10 s.
  bool End(Clock::time_point* at) {
    stop_ = true;
    curl_multi_wakeup(multi_);
    return ended_.Wait(at);
  }

 private:
  CURLM* multi_;
  CURL* poll_;
  std::atomic<bool> stop_{false};
  Signal ended_;
  std::thread thread_;
};

// The peer: a bare poll woken from this thread, then the stand-in's own ending request sent again,
// on `kept` (its connection warm from the request before) or, when that is null, on a new handle
// of its own (a new connection and TLS handshake).
bool MeasureBareWakes(ov_testing::FakeMeetingServer& server,
                      const ov_bench::ReplayedRequest& ending, CURL* kept, Timings* timings) {
  std::string reply;
  if (kept && ending.Send(kept, &reply) != 200) return Failed("the bare warm-up request", 0);
  for (int round = 0; round < kRounds; ++round) {
    // An account of its own per poll: the server may still hold an earlier poll whose client has
    // hung up, and the wait for this poll must not take that one for it.
    static int polls = 0;
    const std::string account = "bench-peer-" + std::to_string(++polls);
    BarePoll poll(server.BaseUrl() + "im/poll?accid=" + account + "&wait_ms=20000");
    if (!server.WaitForPoll(account)) return Failed("the bare poll", round);
    const ConnectionCount connections(server);
    Clock::time_point woken;
    const Clock::time_point call = Clock::now();
    if (!poll.End(&woken)) return Failed("the bare poll's end", round);
    CURL* handle = kept ? kept : curl_easy_init();
    reply.clear();
    const long status = ending.Send(handle, &reply);
    const Clock::time_point done = Clock::now();
    if (!kept) curl_easy_cleanup(handle);
    if (status != 200) return Failed("the bare ending request", round);
    connections.AddTo(timings);
    timings->returned.push_back(MsSince(call, woken));
    timings->called_back.push_back(MsSince(call, done));
  }
  return true;
}

double MedianOf(const std::vector<double>& values) { return ov_bench::Median(values); }

double Largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// How the ending request went out, on both sides alike (MeasurePeer checked it).
std::string ConnectionTreatment(const Timings& timings) {
  if (timings.connections == 0) return "on the connection it had open";
  std::string text = timings.connections == static_cast<size_t>(kRounds)
                         ? "on a new connection each round"
                         : "on " + std::to_string(timings.connections) + " new connections in " +
                               std::to_string(kRounds) + " rounds";
  if (timings.resumed == timings.connections) return text + ", its TLS session resumed";
  if (timings.resumed == 0) return text + ", with a full TLS handshake";
  return text + ", " + std::to_string(timings.resumed) + " TLS sessions resumed";
}

void PrintRows(const std::string& what, const Timings& ours, const Timings& peer) {
  const std::string rounds = " of " + std::to_string(kRounds) + " (ms)";
  const std::string treatment = ConnectionTreatment(ours);
  ov_bench::PrintNote(kBench,
                      what + ": the ending request went out " + treatment + ", on both sides");
  const std::string poll_peer = "bare curl multi poll woken";
  const std::string request_peer = "bare curl poll woken, then the same request";
  struct Figure {
    const char* name;
    double (*of)(const std::vector<double>&);
    const char* goal;
  };
  for (const Figure& figure :
       {Figure{"median", &MedianOf, ""}, Figure{"largest", &Largest, "ours <= 50"}}) {
    const double returned = figure.of(ours.returned);
    const double peer_woken = figure.of(peer.returned);
    const double called_back = figure.of(ours.called_back);
    const double peer_done = figure.of(peer.called_back);
    ov_bench::PrintRow(kBench, {what + " with a held poll, call to return, " + figure.name + rounds,
                                ov_bench::Unit::kCost, returned, poll_peer, peer_woken,
                                returned / peer_woken, figure.goal});
    ov_bench::PrintRow(kBench,
                       {what + " with a held poll, call to callback, " + figure.name + rounds,
                        ov_bench::Unit::kCost, called_back, request_peer, peer_done,
                        called_back / peer_done, figure.goal});
  }
}

// The peer's rounds for the request ours sent last to `path`, on `kept` or on new connections.
bool MeasurePeer(ov_testing::FakeMeetingServer& server, const std::string& path, CURL* kept,
                 const Timings& ours, Timings* peer) {
  ov_testing::RecordedHttpRequest sent;
  if (!LastRequestTo(server, path, &sent)) return Failed("ours' ending request", 0);
  const ov_bench::ReplayedRequest ending(sent, server.BaseUrl(),
                                         ov_testing::FakeMeetingServer::CaFile());
  if (!MeasureBareWakes(server, ending, kept, peer)) return false;
  ov_testing::RecordedHttpRequest replayed;
  std::string difference;
  if (!LastRequestTo(server, path, &replayed) || !ending.SameAs(replayed, &difference)) {
    std::fprintf(stderr, "session end bench: the peer's %s differs: %s\n", path.c_str(),
                 difference.c_str());
    return false;
  }
  if (peer->connections != ours.connections || peer->resumed != ours.resumed) {
    std::fprintf(stderr,
                 "session end bench: from call to callback of %s, ours opened %zu connections "
                 "(%zu TLS sessions resumed), the peer %zu (%zu): not the same work\n",
                 path.c_str(), ours.connections, ours.resumed, peer->connections, peer->resumed);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  ov_testing::FakeMeetingServer server;
  ov_testing::TempDir data;
  vok::SDKConfig config;
  config.use_private_server = true;
  config.link = server.BaseUrl();
  if (!vok::Client::Init("", data.path(), "", config) || !vok_chatroom::ChatRoom::Init("", "")) {
    std::fprintf(stderr, "session end bench: the stand-ins did not start\n");
    return 1;
  }
  Timings logouts;
  Timings exits;
  Timings peer_logouts;
  Timings peer_exits;
  CURL* kept = curl_easy_init();
  const bool ok = MeasureLogouts(server, &logouts) && MeasureExits(server, &exits) &&
                  MeasurePeer(server, kLogoutPath, kept, logouts, &peer_logouts) &&
                  MeasurePeer(server, kExitPath, nullptr, exits, &peer_exits);
  curl_easy_cleanup(kept);
  vok_chatroom::ChatRoom::Cleanup("");
  vok::Client::Cleanup2();
  if (!ok) return 1;
  PrintRows("IM logout", logouts, peer_logouts);
  PrintRows("chat-room exit", exits, peer_exits);
  return 0;
}
