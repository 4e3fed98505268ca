// 1,000 small HTTP requests to a loopback server through the URL session manager (posted from
// the caller, run on the transfer thread, completed as tasks there), beside the same requests
// driven straight through libcurl's multi interface on one thread with the same connection
// limit. Prints one plain table.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/url_session_manager.h"
#include "testing/loopback_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr int kRounds = 3;
constexpr long kMaxConnections = 63;

struct Tally {
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  int succeeded = 0;
};

// Seconds for kRequests through the transfer thread.
double RunThroughSessionManager(const std::string& url, int* succeeded) {
  std::shared_ptr<net::IURLSessionManager> manager = net::URLSessionManager::Create(-1);
  if (!manager) return -1;
  auto tally = std::make_shared<Tally>();
  std::vector<std::shared_ptr<net::CurlHttpRequest>> requests;
  requests.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    requests.push_back(std::make_shared<net::CurlHttpRequest>(
        [tally](std::shared_ptr<std::string>, std::shared_ptr<std::string>, bool success, int) {
          std::lock_guard<std::mutex> hold(tally->lock);
          ++tally->done;
          if (success) ++tally->succeeded;
          tally->changed.notify_all();
        },
        url));
  }
  const Clock::time_point start = Clock::now();
  for (auto& request : requests) manager->PostRequest(request);
  {
    std::unique_lock<std::mutex> hold(tally->lock);
    tally->changed.wait_for(hold, std::chrono::seconds(120),
                            [&] { return tally->done >= kRequests; });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *succeeded = tally->succeeded;
  return seconds;
}

size_t AppendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Seconds for kRequests driven directly through one multi handle.
double RunThroughCurlMulti(const std::string& url, int* succeeded) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
  std::vector<std::string> headers(kRequests), bodies(kRequests);
  std::vector<CURL*> handles;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &AppendTo);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers[i]);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendTo);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  int running = 1;
  int ok = 0;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK) ++ok;
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (CURL* easy : handles) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  *succeeded = ok;
  return seconds;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_ALL);
  ov_testing::LoopbackHttpServer server;
  server.HandleDefault([](const ov_testing::RecordedHttpRequest&) {
    ov_testing::ScriptedHttpReply reply;
    reply.body = "{\"code\":200}";
    return reply;
  });
  const std::string url = server.BaseUrl() + "/v1/sdk/ping";

  // Rounds alternate so that neither side always meets a warmer server; the best round counts.
  double ours = 1e9, reference = 1e9;
  int ours_ok = 0, reference_ok = 0;
  for (int round = 0; round < kRounds; ++round) {
    int ok = 0;
    const double a = RunThroughSessionManager(url, &ok);
    if (a >= 0 && ok == kRequests) ours = std::min(ours, a);
    ours_ok = std::max(ours_ok, ok);
    const double b = RunThroughCurlMulti(url, &ok);
    if (ok == kRequests) reference = std::min(reference, b);
    reference_ok = std::max(reference_ok, ok);
  }

  std::printf("%-44s %14s %14s %8s\n", "measured (best of 3 rounds)", "ours", "curl multi",
              "ratio");
  std::printf("%-44s %14.1f %14.1f %8.2f\n", "1000 small GETs over loopback, ms", ours * 1000,
              reference * 1000, ours / reference);
  std::printf("%-44s %14.0f %14.0f %8.2f\n", "requests per second", kRequests / ours,
              kRequests / reference, reference / ours);
  std::printf("%-44s %14d %14d\n", "requests completed with success (best round)", ours_ok,
              reference_ok);
  curl_global_cleanup();
  return ours_ok == kRequests && reference_ok == kRequests ? 0 : 1;
}
