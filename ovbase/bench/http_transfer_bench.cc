// Small GETs through the URL session manager (posted to the transfer thread, completed there),
// beside the same GETs driven straight through libcurl's multi interface on one thread, against a
// keep-alive epoll server on loopback that is never the bottleneck. Plain HTTP/1.1 and HTTPS,
// one request in flight at a time and 63 at once. The reference is curl multi at its ordinary
// best: its easy handles share name lookups and TLS sessions (a CURLSH), as the transfer thread's
// do, and are reused from request to request; it may open as many connections as the transfer
// thread opened in the same round, so both pay the same handshakes, and it sends the header lines
// the server recorded from the transfer thread's GETs: the benchmark fails unless every GET of
// both sides was the same bytes on the wire (but the server's port in Host). Prints rows of GETs
// per second (with the ratio of times), connections the server accepted, and TLS handshakes made
// in full rather than resumed.
#include <curl/curl.h>
#include <strings.h>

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
  // The first GET the server saw, its own address masked; and how many after it differed.
  std::string request;
  size_t unlike_request = 0;
};

// What the server saw: its counts, and its first request with its address ("127.0.0.1:<port>",
// which differs between the two sides' servers) masked, so that the two sides' bytes compare.
void CountAtServer(const ov_testing::EpollHttpServer& server, Outcome* outcome) {
  outcome->connections = server.AcceptedConnections();
  outcome->resumed = server.ResumedTlsSessions();
  outcome->unlike_request = server.RequestsUnlikeFirst();
  std::string request = server.FirstRequest();
  const std::string url = server.BaseUrl();
  const std::string address = url.substr(url.find("://") + 3);
  for (size_t at = request.find(address); at != std::string::npos; at = request.find(address, at)) {
    request.replace(at, address.size(), "SERVER");
  }
  outcome->request = request;
}

// The lines of a recorded request's head: its request line, then its header lines in order.
std::vector<std::string> HeadLines(const std::string& request) {
  const std::string head = request.substr(0, request.find("\r\n\r\n"));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = head.find("\r\n"); end != std::string::npos; end = head.find("\r\n", start)) {
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(head.substr(start));
  return lines;
}

// The header lines of a recorded request but Host (libcurl writes the peer's own), in order.
curl_slist* HeaderLinesBesideHost(const std::string& request) {
  curl_slist* lines = nullptr;
  const std::vector<std::string> head = HeadLines(request);
  for (size_t i = 1; i < head.size(); ++i) {
    if (strncasecmp(head[i].c_str(), "Host:", 5) != 0)
      lines = curl_slist_append(lines, head[i].c_str());
  }
  return lines;
}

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
  CountAtServer(server, &outcome);
  return outcome;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

CURL* NewEasy(const std::string& url, bool tls, CURLSH* share, curl_slist* headers) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  if (tls) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ov_testing::TestCertificates::Get().ca_file.c_str());
  }
  return easy;
}

// The same GETs through one multi handle on this thread, at most `connections` at once (as many
// as the transfer thread opened for the same GETs), with the header lines of `ours`, the GET the
// server recorded from the transfer thread. Each finished easy handle is added again for the next
// request, as a curl multi client at its best does.
Outcome RunThroughCurlMulti(const ov_testing::EpollHttpServer::Options& options, int requests,
                            int in_flight, size_t connections, const std::string& ours) {
  const bool tls = options.tls;
  ov_testing::EpollHttpServer server(options);
  const std::string url = server.BaseUrl() + "/v1/sdk/ping";
  curl_slist* headers = HeaderLinesBesideHost(ours);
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
    handles.push_back(NewEasy(url, tls, share, headers));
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
  curl_slist_free_all(headers);
  CountAtServer(server, &outcome);
  return outcome;
}

constexpr char kBench[] = "ovbase_http_bench";

// The request as text for a message: each line of its head on a line of its own, then its body.
std::string Shown(const std::string& request) {
  std::string text;
  for (const std::string& line : HeadLines(request)) text += (text.empty() ? "" : "\n    ") + line;
  const size_t head_end = request.find("\r\n\r\n");
  const std::string body = head_end == std::string::npos ? "" : request.substr(head_end + 4);
  return body.empty() ? text : text + "\n\n    " + body;
}

// Whether both sides sent the same bytes in a round, every GET alike; says what differed if not.
bool SameOnTheWire(const Outcome& ours, const Outcome& peer, std::string* difference) {
  if (ours.unlike_request != 0 || peer.unlike_request != 0) {
    *difference = std::to_string(ours.unlike_request) + " of our GETs and " +
                  std::to_string(peer.unlike_request) + " of the peer's differed from the first";
    return false;
  }
  if (ours.request != peer.request) {
    *difference =
        "ours sent\n    " + Shown(ours.request) + "\nthe peer sent\n    " + Shown(peer.request);
    return false;
  }
  return true;
}

// "GET /v1/sdk/ping HTTP/1.1, headers Host, User-Agent, Accept".
std::string Described(const std::string& request) {
  const std::vector<std::string> head = HeadLines(request);
  std::string text = head[0] + ", headers ";
  for (size_t i = 1; i < head.size(); ++i)
    text += (i > 1 ? ", " : "") + head[i].substr(0, head[i].find(':'));
  return text;
}

// The best (shortest) of the rounds that completed every request; the rounds alternate so that
// neither side always runs on a warmer machine. Connections are counted over the rounds that both
// sides completed, the peer's held to ours round by round. False, said on stderr, when the two
// sides' GETs differed on the wire in a round or no round of a side completed every request.
bool Compare(const std::string& label, const ov_testing::EpollHttpServer::Options& options,
             int requests, int in_flight, bool count_full_handshakes) {
  Outcome ours, reference;
  ours.seconds = reference.seconds = 1e9;
  size_t our_connections = 0, peer_connections = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Outcome a = RunThroughSessionManager(options, requests, in_flight);
    if (a.succeeded == requests && a.seconds < ours.seconds) ours = a;
    // The peer gets as many connections as ours opened, so both sides pay the same handshakes.
    const size_t connections =
        a.succeeded == requests ? std::max<size_t>(a.connections, 1) : kInFlight;
    const Outcome b = RunThroughCurlMulti(options, requests, in_flight, connections, a.request);
    if (b.succeeded == requests && b.seconds < reference.seconds) reference = b;
    if (a.succeeded == requests && b.succeeded == requests) {
      std::string difference;
      if (!SameOnTheWire(a, b, &difference)) {
        std::fprintf(stderr, "ovbase_http_bench: %s, round %d: the two sides' GETs differ: %s\n",
                     label.c_str(), round + 1, difference.c_str());
        return false;
      }
      our_connections += a.connections;
      peer_connections += b.connections;
    }
  }
  if (ours.seconds >= 1e9 || reference.seconds >= 1e9 || peer_connections == 0) {
    const char* why = ours.seconds >= 1e9        ? "ours lost GETs in every round"
                      : reference.seconds >= 1e9 ? "the peer lost GETs in every round"
                                                 : "no round in which both sides got every GET";
    ov_bench::CannotMeasure(kBench, label + ": " + why);
    return false;
  }
  ov_bench::PrintNote(kBench, "every GET of both sides, byte for byte: " + Described(ours.request));
  const bool goal = in_flight == kInFlight;
  ov_bench::PrintRow(kBench, {label + ": GETs per second (ratio of times)", ov_bench::Unit::kRate,
                              requests / ours.seconds, "curl multi", requests / reference.seconds,
                              ours.seconds / reference.seconds, goal ? "ratio <= 1.1" : ""});
  ov_bench::PrintRow(
      kBench,
      {label + ": connections opened, all rounds (the peer held to ours)", ov_bench::Unit::kCost,
       static_cast<double>(our_connections), "curl multi", static_cast<double>(peer_connections),
       static_cast<double>(our_connections) / static_cast<double>(peer_connections), ""});
  if (count_full_handshakes) {
    // The first connection of a round has no session to resume, so the peer's count is never 0.
    const auto full = [](const Outcome& outcome) {
      return static_cast<double>(outcome.connections - outcome.resumed);
    };
    ov_bench::PrintRow(kBench, {label + ": TLS handshakes in full (not resumed), best round",
                                ov_bench::Unit::kCost, full(ours), "curl multi", full(reference),
                                full(ours) / full(reference), "ratio <= 1"});
  }
  return true;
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
  // Every request on a new connection, the last: the handshakes that resume a session show.
  const bool measured =
      Compare("HTTP/1.1, 1 in flight", http, requests, 1, false) &&
      Compare("HTTP/1.1, 63 in flight", http, requests, kInFlight, false) &&
      Compare("HTTPS, 1 in flight", https, requests, 1, false) &&
      Compare("HTTPS, 63 in flight", https, requests, kInFlight, false) &&
      Compare("HTTPS, a new connection per GET, 1 in flight", https_close, requests / 10, 1, true);
  curl_global_cleanup();
  return measured ? 0 : 1;
}
