// Push delivery: a command pushed at the fake meeting server reaches a callback registered with
// the command channel on thread 5 (through the IM SDK stand-in's long poll), side by side with a
// bare libcurl long-poll client of the same server. Prints rows of p50 and p99 over 1,000 pushes
// each for scripts/bench.sh.
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "manager/channel_controller.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPushes = 1000;
constexpr char kBody[] = R"({"type":100,"subType":1,"data":{"oper_user":"","mute_audio":2}})";

// The moment of each arrival, handed from the receiving thread to the pushing one.
class Arrivals {
 public:
  void Arrived() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      last_ = Clock::now();
      ++count_;
    }
    changed_.notify_all();
  }
  // The arrival time of delivery number `count`, or false after 10 s.
  bool WaitFor(int count, Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; }))
      return false;
    *at = last_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  Clock::time_point last_;
};

// Pushes one message once a poll of `accid` is held and times its arrival (number `count`).
bool MeasurePush(ov_testing::FakeMeetingServer& server, const std::string& accid,
                 Arrivals& arrivals, int count, std::vector<double>* micros) {
  if (!server.WaitForPoll(accid)) return false;
  const Clock::time_point pushed = Clock::now();
  server.PushMessage(accid, kBody);
  Clock::time_point arrived;
  if (!arrivals.WaitFor(count, &arrived)) return false;
  micros->push_back(std::chrono::duration<double, std::micro>(arrived - pushed).count());
  return true;
}

size_t IgnoreBody(char*, size_t size, size_t count, void*) { return size * count; }

// The reference: one easy handle long-polling in a loop.
void BareLongPoll(const std::string& url, const std::atomic<bool>& stop, Arrivals& arrivals) {
  CURL* handle = curl_easy_init();
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &IgnoreBody);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
  while (!stop.load()) {
    if (curl_easy_perform(handle) != CURLE_OK) continue;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) arrivals.Arrived();
  }
  curl_easy_cleanup(handle);
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ov_testing::FakeMeetingServer server(false);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  ov_testing::TempDir data;

  // Ours: the command channel's IM session, callbacks on thread 5.
  ovroom::CommandChannel* channel = ovroom::CommandChannel::GetInstance();
  Arrivals ours_arrivals;
  constexpr char kBench[] = "convena_push_bench";
  if (!channel->init(data.path(), 0, false))
    return ov_bench::CannotMeasure(kBench, "the command channel did not start");
  auto unregister = channel->addCommandCallback(
      [&](ovroom::InRoomControlType, int, const std::string&) { ours_arrivals.Arrived(); });
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  channel->channelStart("bench-app", "bench-ours", "token", [&](bool success, unsigned) {
    std::lock_guard<std::mutex> hold(mutex);
    started = success;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }))
      return ov_bench::CannotMeasure(kBench, "the IM session did not start within 10 s");
  }
  // The reference against the same server, polling at the same time.
  Arrivals reference_arrivals;
  std::atomic<bool> stop{false};
  std::thread poller(BareLongPoll, server.BaseUrl() + "im/poll?accid=bench-ref&wait_ms=20000",
                     std::cref(stop), std::ref(reference_arrivals));

  // Pushes alternate between the two, so both see the same load on the machine.
  std::vector<double> ours;
  std::vector<double> reference;
  bool ok = true;
  for (int i = 1; ok && i <= kPushes; ++i) {
    ok = MeasurePush(server, "bench-ours", ours_arrivals, i, &ours) &&
         MeasurePush(server, "bench-ref", reference_arrivals, i, &reference);
  }
  unregister();
  channel->release();
  stop = true;
  server.PushMessage("bench-ref", kBody);  // ends the poll in flight
  poller.join();

  if (!ok) return ov_bench::CannotMeasure(kBench, "a push did not arrive within 10 s");
  for (const auto& row : {std::make_pair("p50", 0.50), std::make_pair("p99", 0.99)}) {
    const double ours_value = Percentile(ours, row.second);
    const double reference_value = Percentile(reference, row.second);
    ov_bench::PrintRow(kBench, {std::string("push to callback, ") + row.first + " of " +
                                    std::to_string(kPushes) + " pushes (us)",
                                ov_bench::Unit::kCost, ours_value, "bare curl long poll",
                                reference_value, ours_value / reference_value, "ratio <= 1.2"});
  }
  return 0;
}
