// Loading the kit and fetching the meeting server's configuration, against a bare libcurl
// program sending the kit's very request for it, both on the loopback fake meeting server:
// createOVConvena and initialize until the settings service holds the server's values, then
// release and destroy; and one new easy handle sending the request the kit sent (its method,
// headers and body, as the server recorded them) from scratch, TLS handshake included; the
// benchmark fails when the server saw the two differ. Prints the median of 20 rounds of each and
// the ratio (goal: within 1.3x).
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_folders.h"
#include "bench/replayed_request.h"
#include "bench/report.h"
#include "iov_convena.h"
#include "iov_settings_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kBench[] = "convena_config_fetch_bench";
constexpr int kRounds = 20;
constexpr auto kWait = std::chrono::seconds(10);
constexpr char kConfigPath[] = "config/global";

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The canned configuration switches beauty on, which is off until it arrives.
bool WaitForConfiguration(ovroom::IOVSettingsService* settings) {
  const Clock::time_point deadline = Clock::now() + kWait;
  while (Clock::now() < deadline) {
    if (settings->isBeautyFaceEnabled()) return true;
    std::this_thread::yield();
  }
  return false;
}

// One kit from creation to the fetched configuration; negative on failure.
double KitRound(const ov_testing::FakeMeetingServer& server) {
  ov_testing::TempDir data;
  ovroom::OVConvenaOptions options;
  options.appKey = "bench-app";
  options.dataDirectory = data.Child("data");
  options.customHost = server.BaseUrl();
  const Clock::time_point start = Clock::now();
  ovroom::IOVConvena* kit = ovroom::createOVConvena();
  ovroom::IOVSettingsService* settings =
      kit->initialize(options) ? kit->getSettingsService() : nullptr;
  const bool fetched = settings && WaitForConfiguration(settings);
  const double ms = MsSince(start);
  kit->release();
  ovroom::destroyOVConvena();
  return fetched ? ms : -1;
}

// The kit's request sent again by a bare libcurl program: a new easy handle, the reply's body
// checked as the kit checks for the configuration.
double CurlRound(const ov_bench::ReplayedRequest& request) {
  const Clock::time_point start = Clock::now();
  CURL* handle = curl_easy_init();
  std::string body;
  const long status = request.Send(handle, &body);
  curl_easy_cleanup(handle);
  const double ms = MsSince(start);
  return status == 200 && body.find("beauty") != std::string::npos ? ms : -1;
}

// The request of the kit's last configuration fetch, as the server recorded it; false when there
// was none.
bool LastFetch(ov_testing::FakeMeetingServer& server, ov_testing::RecordedHttpRequest* request) {
  const auto fetches = server.RequestsFor(kConfigPath);
  if (fetches.empty()) return false;
  *request = fetches.back();
  return true;
}

}  // namespace

int main() {
  const ov_bench::ThrowAwayMachineFolders machine_folders;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ov_testing::FakeMeetingServer server;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  std::vector<double> kit;
  std::vector<double> bare;
  for (int round = 0; round < kRounds; ++round) {
    const double kit_ms = KitRound(server);
    ov_testing::RecordedHttpRequest sent;
    if (kit_ms < 0 || !LastFetch(server, &sent)) {
      std::fprintf(stderr, "config_fetch_bench: the kit's round %d failed\n", round);
      return 1;
    }
    const ov_bench::ReplayedRequest replay(sent, server.BaseUrl(),
                                           ov_testing::FakeMeetingServer::CaFile());
    const double curl_ms = CurlRound(replay);
    ov_testing::RecordedHttpRequest replayed;
    std::string difference;
    if (curl_ms < 0 || !LastFetch(server, &replayed) || !replay.SameAs(replayed, &difference)) {
      std::fprintf(stderr, "config_fetch_bench: libcurl's round %d failed%s%s\n", round,
                   difference.empty() ? "" : ": ", difference.c_str());
      return 1;
    }
    kit.push_back(kit_ms);
    bare.push_back(curl_ms);
  }
  ov_testing::RecordedHttpRequest fetch;
  LastFetch(server, &fetch);
  std::string names;
  for (const auto& header : fetch.headers) names += (names.empty() ? "" : ", ") + header.first;
  ov_bench::PrintNote(kBench, "the kit's request, sent again by the peer: " + fetch.method + " " +
                                  fetch.target + ", headers " + names + ", a body of " +
                                  std::to_string(fetch.body.size()) + " bytes");
  const double ours = ov_bench::Median(kit);
  const double reference = ov_bench::Median(bare);
  ov_bench::Row row;
  row.measured =
      "kit start and configuration fetch, median of " + std::to_string(kRounds) + " (ms)";
  row.unit = ov_bench::Unit::kCost;
  row.ours = ours;
  row.peer = "bare libcurl sending the kit's request on a new connection";
  row.peer_value = reference;
  row.ratio = ours / reference;
  row.goal = "ratio <= 1.3";
  ov_bench::PrintRow(kBench, row);
  curl_global_cleanup();
  return 0;
}
