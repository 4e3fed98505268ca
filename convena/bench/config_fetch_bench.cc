// Loading the kit and fetching the meeting server's configuration, against a bare libcurl
// program's HTTPS request of the same configuration, both on the loopback fake meeting server:
// createOVConvena and initialize until the settings service holds the server's values, then
// release and destroy; and one easy handle doing the POST from scratch (TLS handshake included).
// Prints the median of 20 rounds of each and the ratio (goal: within 1.3x).
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "iov_convena.h"
#include "iov_settings_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20;
constexpr auto kWait = std::chrono::seconds(10);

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

size_t Keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The same request by a bare libcurl program: a new easy handle, the CA file, a JSON POST.
double CurlRound(const std::string& url) {
  const Clock::time_point start = Clock::now();
  CURL* handle = curl_easy_init();
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO, ov_testing::FakeMeetingServer::CaFile().c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, R"({"appKey":"bench-app"})");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  const double ms = MsSince(start);
  return result == CURLE_OK && status == 200 && body.find("beauty") != std::string::npos ? ms : -1;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ov_testing::FakeMeetingServer server;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  std::vector<double> kit;
  std::vector<double> bare;
  for (int round = 0; round < kRounds; ++round) {
    const double kit_ms = KitRound(server);
    const double curl_ms = CurlRound(server.BaseUrl() + "v1/sdk/config/global");
    if (kit_ms < 0 || curl_ms < 0) {
      std::fprintf(stderr, "config_fetch_bench: round %d failed (kit %.1f, libcurl %.1f)\n", round,
                   kit_ms, curl_ms);
      return 1;
    }
    kit.push_back(kit_ms);
    bare.push_back(curl_ms);
  }
  const double ours = ov_bench::Median(kit);
  const double reference = ov_bench::Median(bare);
  ov_bench::Row row;
  row.measured =
      "kit start and configuration fetch, median of " + std::to_string(kRounds) + " (ms)";
  row.ours = ours;
  row.peer = "bare libcurl GET";
  row.peer_value = reference;
  row.ratio = ours / reference;
  row.goal = "ratio <= 1.3";
  ov_bench::PrintRow("convena_config_fetch_bench", row);
  curl_global_cleanup();
  return 0;
}
