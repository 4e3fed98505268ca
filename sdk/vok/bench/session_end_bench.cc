// Ending a session while the server holds its long poll: the messaging stand-in's Logout (the
// kit's logout and guest leave) and the chat-room stand-in's Exit, timed from the call to its
// return and to its callback, beside a bare libcurl multi poll woken by curl_multi_wakeup on the
// same server. Prints rows of p99 over 20 of each, in ms, for scripts/bench.sh.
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

#include "bench/report.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "vok/vok_sdk.h"
#include "vok_chatroom/vok_chatroom_sdk.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kBench[] = "vok_session_end_bench";
constexpr int kRounds = 20;
constexpr int64_t kRoom = 7000;

// Names the step that did not finish; false.
bool Failed(const char* step, int round) {
  std::fprintf(stderr, "session end bench: %s did not finish within 10 s (round %d)\n", step,
               round + 1);
  return false;
}

double MsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double P99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(0.99 * values.size()));
  return values[index];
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
  std::vector<double> returned;     // call to return
  std::vector<double> called_back;  // call to callback
};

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
    const Clock::time_point call = Clock::now();
    vok::Client::Logout(1, [&](int) { logged_out.Set(); });
    const Clock::time_point returned = Clock::now();
    if (!logged_out.Wait(&at)) return Failed("the IM logout", round);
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
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point at;
    if (!vok_chatroom::ChatRoom::IndependentEnter(kRoom, info) || !entered.Wait(&at))
      return Failed("the chat-room entry", round);
    if (!server.chat_rooms().WaitForPolls(kRoom, 1)) return Failed("the chat-room poll", round);
    const Clock::time_point call = Clock::now();
    vok_chatroom::ChatRoom::Exit(kRoom);
    const Clock::time_point returned = Clock::now();
    if (!exited.Wait(&at)) return Failed("the chat-room exit", round);
    timings->returned.push_back(MsSince(call, returned));
    timings->called_back.push_back(MsSince(call, at));
  }
  vok_chatroom::ChatRoom::RegEnterCb(nullptr);
  vok_chatroom::ChatRoom::RegExitCb_2(nullptr);
  return true;
}

size_t IgnoreBody(char*, size_t size, size_t count, void*) { return size * count; }

CURL* NewTransfer(const std::string& url) {
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &IgnoreBody);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(handle, CURLOPT_CAINFO, ov_testing::FakeMeetingServer::CaFile().c_str());
  return handle;
}

// The peer: a poll on a multi handle of its own thread, woken from this one; then, for the
// callback row, the logout request on a fresh handle.
bool MeasureBareWakes(ov_testing::FakeMeetingServer& server, Timings* timings) {
  for (int round = 0; round < kRounds; ++round) {
    CURLM* multi = curl_multi_init();
    CURL* poll = NewTransfer(server.BaseUrl() + "im/poll?accid=bench-peer&wait_ms=20000");
    curl_multi_add_handle(multi, poll);
    std::atomic<bool> stop{false};
    Signal ended;
    std::thread poller([&] {
      int running = 1;
      while (running && !stop.load()) {
        curl_multi_perform(multi, &running);
        if (running && !stop.load()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      curl_multi_remove_handle(multi, poll);
      ended.Set();
    });
    Clock::time_point at;
    const bool held = server.WaitForPoll("bench-peer");
    const Clock::time_point call = Clock::now();
    stop = true;
    curl_multi_wakeup(multi);
    const bool woken = ended.Wait(&at);
    poller.join();
    curl_easy_cleanup(poll);
    curl_multi_cleanup(multi);
    if (!held || !woken) return Failed("the bare poll", round);
    timings->returned.push_back(MsSince(call, at));
    CURL* logout = NewTransfer(server.BaseUrl() + "im/logout");
    curl_easy_setopt(logout, CURLOPT_POSTFIELDS, "{\"accid\":\"bench-peer\"}");
    const CURLcode code = curl_easy_perform(logout);
    curl_easy_cleanup(logout);
    if (code != CURLE_OK) return Failed("the bare logout request", round);
    timings->called_back.push_back(MsSince(call, Clock::now()));
  }
  return true;
}

void PrintRows(const std::string& what, const Timings& ours, const Timings& peer) {
  const std::string rounds = ", p99 of " + std::to_string(kRounds) + " (ms)";
  const double returned = P99(ours.returned);
  const double called_back = P99(ours.called_back);
  const double peer_woken = P99(peer.returned);
  const double peer_done = P99(peer.called_back);
  ov_bench::PrintRow(
      kBench, {what + " with a held poll, call to return" + rounds, returned,
               "bare curl multi poll woken", peer_woken, returned / peer_woken, "ours <= 50"});
  ov_bench::PrintRow(kBench, {what + " with a held poll, call to callback" + rounds, called_back,
                              "bare curl poll woken, then one request", peer_done,
                              called_back / peer_done, "ours <= 50"});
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
  Timings peer;
  const bool ok = MeasureLogouts(server, &logouts) && MeasureExits(server, &exits) &&
                  MeasureBareWakes(server, &peer);
  vok_chatroom::ChatRoom::Cleanup("");
  vok::Client::Cleanup2();
  if (!ok) return 1;
  PrintRows("IM logout", logouts, peer);
  PrintRows("chat-room exit", exits, peer);
  return 0;
}
