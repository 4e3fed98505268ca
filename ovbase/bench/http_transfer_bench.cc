// Small GETs through the URL session manager (posted to the transfer thread, completed there),
// beside the same GETs driven straight through libcurl's multi interface on one thread, against a
// keep-alive epoll server on loopback that is never the bottleneck. Plain HTTP/1.1 and HTTPS,
// one request in flight at a time and 63 at once. The reference is curl multi at its ordinary
// best: its easy handles share name lookups and TLS sessions (a CURLSH), as the transfer thread's
// do, and are reused from request to request; it may open as many connections as the transfer
// thread opened in the same round, so both pay the same handshakes. Prints rows of GETs per
// second (with the ratio of times), connections the server accepted, and TLS handshakes that
// resumed a session.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/report.h"
#include "net/http/curl_http_request_base.h"
#include "net/http/url_session_manager.h"
#include "testing/epoll_http_server.h"
#include "testing/loopback_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kInFlight = 63;

struct Outcome {
  double seconds = 0;
  int succeeded = 0;
  size_t connections = 0;
  size_t resumed = 0;
};

struct Tally {
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  int succeeded = 0;
};

// `requests` GETs through the transfer thread, at most `in_flight` posted and not yet completed.
Outcome RunThroughSessionManager(const ov_testing::EpollHttpServer::Options& options, int requests,
                                 int in_flight) {
  ov_testing::EpollHttpServer server(options);
  const std::string url = server.BaseUrl() + "/v1/sdk/ping";
  std::shared_ptr<net::IURLSessionManager> manager = net::URLSessionManager::Create(-1);
  if (!manager) return {};
  auto tally = std::make_shared<Tally>();
  // Each completion posts the next request, so `in_flight` stay in flight without the caller.
  auto posted = std::make_shared<std::atomic<int>>(0);
  auto post_next = std::make_shared<std::function<void()>>();
  *post_next = [&, tally, posted, weak_next = std::weak_ptr<std::function<void()>>(post_next)] {
    if (posted->fetch_add(1) >= requests) return;
    manager->PostRequest(std::make_shared<net::CurlHttpRequest>(
        [tally, weak_next, requests](std::shared_ptr<std::string>, std::shared_ptr<std::string>,
                                     bool ok, int) {
          bool all_done;
          {
            std::lock_guard<std::mutex> hold(tally->lock);
            if (ok) ++tally->succeeded;
            all_done = ++tally->done >= requests;
          }
          // Only the last one wakes the caller: the reference pays for no such hand-over either.
          if (all_done) tally->changed.notify_all();
          if (auto next = weak_next.lock()) (*next)();
        },
        url));
  };
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < in_flight; ++i) (*post_next)();
  Outcome outcome;
  {
    std::unique_lock<std::mutex> hold(tally->lock);
    tally->changed.wait_for(hold, std::chrono::seconds(120),
                            [&] { return tally->done >= requests; });
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.succeeded = tally->succeeded;
  }
  manager.reset();
  post_next.reset();
  outcome.connections = server.AcceptedConnections();
  outcome.resumed = server.ResumedTlsSessions();
  return outcome;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

CURL* NewEasy(const std::string& url, bool tls, CURLSH* share) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  if (tls) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ov_testing::TestCertificates::Get().ca_file.c_str());
  }
  return easy;
}

// The same GETs through one multi handle on this thread, at most `connections` at once (as many
// as the transfer thread opened for the same GETs). Each finished easy handle is added again for
// the next request, as a curl multi client at its best does.
Outcome RunThroughCurlMulti(const ov_testing::EpollHttpServer::Options& options, int requests,
                            int in_flight, size_t connections) {
  const bool tls = options.tls;
  ov_testing::EpollHttpServer server(options);
  const std::string url = server.BaseUrl() + "/v1/sdk/ping";
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections));
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  Outcome outcome;
  std::vector<CURL*> handles;
  int added = 0;
  int running = 0;
  const Clock::time_point start = Clock::now();
  for (; added < in_flight && added < requests; ++added) {
    handles.push_back(NewEasy(url, tls, share));
    curl_multi_add_handle(multi, handles.back());
  }
  int done = 0;
  while (done < requests) {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      if (message->data.result == CURLE_OK) ++outcome.succeeded;
      ++done;
      curl_multi_remove_handle(multi, easy);
      if (added < requests) {
        curl_multi_add_handle(multi, easy);
        ++added;
      }
    }
    if (done < requests) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (CURL* easy : handles) curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_share_cleanup(share);
  outcome.connections = server.AcceptedConnections();
  outcome.resumed = server.ResumedTlsSessions();
  return outcome;
}

constexpr char kBench[] = "ovbase_http_bench";

// The best (shortest) of the rounds that completed every request; the rounds alternate so that
// neither side always runs on a warmer machine. Connections are counted over the rounds that both
// sides completed, the peer's held to ours round by round.
void Compare(const std::string& label, const ov_testing::EpollHttpServer::Options& options,
             int requests, int in_flight, bool count_resumed) {
  Outcome ours, reference;
  ours.seconds = reference.seconds = 1e9;
  size_t our_connections = 0, peer_connections = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Outcome a = RunThroughSessionManager(options, requests, in_flight);
    if (a.succeeded == requests && a.seconds < ours.seconds) ours = a;
    // The peer gets as many connections as ours opened, so both sides pay the same handshakes.
    const size_t connections =
        a.succeeded == requests ? std::max<size_t>(a.connections, 1) : kInFlight;
    const Outcome b = RunThroughCurlMulti(options, requests, in_flight, connections);
    if (b.succeeded == requests && b.seconds < reference.seconds) reference = b;
    if (a.succeeded == requests && b.succeeded == requests) {
      our_connections += a.connections;
      peer_connections += b.connections;
    }
  }
  if (ours.seconds >= 1e9 || reference.seconds >= 1e9 || peer_connections == 0) {
    ov_bench::PrintNote(kBench, label + ": a side lost requests in every round");
    return;
  }
  const bool goal = in_flight == kInFlight;
  ov_bench::PrintRow(kBench, {label + ": GETs per second (ratio of times)", requests / ours.seconds,
                              "curl multi", requests / reference.seconds,
                              ours.seconds / reference.seconds, goal ? "ratio <= 1.1" : ""});
  ov_bench::PrintRow(
      kBench,
      {label + ": connections opened, all rounds (the peer held to ours)",
       static_cast<double>(our_connections), "curl multi", static_cast<double>(peer_connections),
       static_cast<double>(our_connections) / static_cast<double>(peer_connections), ""});
  if (count_resumed) {
    ov_bench::PrintRow(
        kBench,
        {label + ": TLS handshakes resumed", static_cast<double>(ours.resumed), "curl multi",
         static_cast<double>(reference.resumed),
         static_cast<double>(ours.resumed) / static_cast<double>(reference.resumed), "ratio >= 1"});
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (requests < 10) {
    std::fprintf(stderr, "usage: ovbase_http_bench [GETs per row, at least 10 (2000)]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  net::CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
  ov_bench::PrintNote(kBench, "best of " + std::to_string(kRounds) + " rounds per row, " +
                                  std::to_string(requests) + " GETs per round");
  const ov_testing::EpollHttpServer::Options http{false}, https{true}, https_close{true, true};
  Compare("HTTP/1.1, 1 in flight", http, requests, 1, false);
  Compare("HTTP/1.1, 63 in flight", http, requests, kInFlight, false);
  Compare("HTTPS, 1 in flight", https, requests, 1, false);
  Compare("HTTPS, 63 in flight", https, requests, kInFlight, false);
  // Every request on a new connection: the handshakes that resume a session show.
  Compare("HTTPS, a new connection per GET, 1 in flight", https_close, requests / 10, 1, true);
  curl_global_cleanup();
  return 0;
}
