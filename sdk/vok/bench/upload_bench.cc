// A large upload: the messaging stand-in's upload of a 350 MB file over TLS on loopback, from the
// call to its callback, and the process's peak resident memory meanwhile; beside bare libcurl
// posting the same file from a FILE* (libcurl's own read callback), with the same request head, to
// the same server, a handle kept from round to round as the stand-in's request thread keeps one.
// The server takes the bodies without keeping them and answers at once, so what is measured is the
// client; it counts the bytes and the connections of each side, and the benchmark fails when the
// two sides did not send the same request the same way. The file is read once first, so each side
// reads it from the page cache. Three rounds each, alternating; the median of each is printed.
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/report.h"
#include "testing/epoll_http_server.h"
#include "testing/loopback_http_server.h"
#include "testing/temp_dir.h"
#include "vok/vok_sdk.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kBench[] = "vok_upload_bench";
constexpr size_t kFileBytes = size_t{350} << 20;
constexpr int kRounds = 3;
constexpr char kPath[] = "/depo/upload?scene=bench";

struct Round {
  double seconds = 0;
  double peak_mb = 0;  // the process's peak resident memory during the upload
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Starts the peak from the memory resident now.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// A file of `size` bytes that differ from piece to piece, read once more so it is in the cache.
bool WriteFile(const std::string& path, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<char> piece(1 << 20);
  uint64_t state = 88172645463325252ull;
  bool written = true;
  for (size_t done = 0; written && done < size; done += piece.size()) {
    for (char& byte : piece) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state);
    }
    written = std::fwrite(piece.data(), 1, std::min(piece.size(), size - done), file) > 0;
  }
  written = std::fclose(file) == 0 && written;
  std::FILE* again = std::fopen(path.c_str(), "rb");
  if (!again) return false;
  while (std::fread(piece.data(), 1, piece.size(), again) > 0) {
  }
  std::fclose(again);
  return written;
}

bool Ours(const std::string& file, Round* round) {
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> code = done->get_future();
  if (!ResetPeak()) return false;
  const Clock::time_point start = Clock::now();
  if (!vok::DEPO::UploadResource2(
          file, "bench", [done](int result, const std::string&) { done->set_value(result); },
          nullptr)) {
    return false;
  }
  if (code.wait_for(std::chrono::minutes(5)) != std::future_status::ready) return false;
  round->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round->peak_mb = StatusKb("VmHWM") / 1024.0;
  return code.get() == 200;
}

size_t IgnoreBody(char*, size_t size, size_t count, void*) { return size * count; }

bool Peer(CURL* handle, const std::string& url, const std::string& file, Round* round) {
  if (!ResetPeak()) return false;
  const Clock::time_point start = Clock::now();
  std::FILE* body = std::fopen(file.c_str(), "rb");
  if (!body) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_CAINFO, ov_testing::TestCertificates::Get().ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_READDATA, body);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kFileBytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &IgnoreBody);
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  std::fclose(body);
  round->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round->peak_mb = StatusKb("VmHWM") / 1024.0;
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result == CURLE_OK && status == 200;
}

// What the server saw of one side's rounds.
struct Seen {
  size_t bytes = 0;
  size_t connections = 0;
  size_t resumed = 0;
};

template <typename Upload>
bool Measure(const ov_testing::EpollHttpServer& server, Upload upload, std::vector<Round>* rounds,
             Seen* seen) {
  const size_t bytes = server.BodyBytes();
  const size_t connections = server.AcceptedConnections();
  const size_t resumed = server.ResumedTlsSessions();
  Round round;
  if (!upload(&round)) return false;
  rounds->push_back(round);
  seen->bytes += server.BodyBytes() - bytes;
  seen->connections += server.AcceptedConnections() - connections;
  seen->resumed += server.ResumedTlsSessions() - resumed;
  return true;
}

double Median(const std::vector<Round>& rounds, double Round::*figure) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(round.*figure);
  return ov_bench::Median(values);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  setenv("SSL_CERT_FILE", ov_testing::TestCertificates::Get().ca_file.c_str(), 1);
  ov_testing::EpollHttpServer::Options options;
  options.tls = true;
  options.close_each = true;  // each upload on a connection of its own, as a new request
  options.discard_bodies = true;
  options.body = R"({"code":200,"url":"https://127.0.0.1/depo/files/1"})";
  ov_testing::EpollHttpServer server(options);
  ov_testing::TempDir data;
  const std::string file = data.Child("upload.bin");
  if (!WriteFile(file, kFileBytes)) return ov_bench::CannotMeasure(kBench, "cannot write " + file);
  vok::SDKConfig config;
  config.use_private_server = true;
  config.link = server.BaseUrl();
  if (!vok::Client::Init("", data.Child("sdk"), "", config)) {
    return ov_bench::CannotMeasure(kBench, "the stand-in did not start");
  }
  CURL* handle = curl_easy_init();
  std::vector<Round> ours;
  std::vector<Round> peer;
  Seen ours_seen;
  Seen peer_seen;
  bool ok = true;
  const std::string url = server.BaseUrl() + kPath;
  const auto ours_upload = [&](Round* round) { return Ours(file, round); };
  const auto peer_upload = [&](Round* round) { return Peer(handle, url, file, round); };
  for (int i = 0; ok && i < kRounds; ++i) {
    ok = Measure(server, ours_upload, &ours, &ours_seen) &&
         Measure(server, peer_upload, &peer, &peer_seen);
  }
  curl_easy_cleanup(handle);
  vok::Client::Cleanup2();
  if (!ok) return ov_bench::CannotMeasure(kBench, "an upload failed");
  if (ours_seen.bytes != kRounds * kFileBytes || peer_seen.bytes != kRounds * kFileBytes ||
      server.RequestsUnlikeFirst() != 0 || ours_seen.connections != peer_seen.connections ||
      ours_seen.resumed != peer_seen.resumed) {
    std::fprintf(stderr,
                 "%s: not the same work: bytes %zu / %zu, connections %zu / %zu, resumed TLS "
                 "sessions %zu / %zu, requests unlike the first %zu\n",
                 kBench, ours_seen.bytes, peer_seen.bytes, ours_seen.connections,
                 peer_seen.connections, ours_seen.resumed, peer_seen.resumed,
                 server.RequestsUnlikeFirst());
    return 1;
  }
  ov_bench::PrintNote(kBench, "each upload on a new connection, " +
                                  std::to_string(ours_seen.resumed) + " of " +
                                  std::to_string(kRounds) + " TLS sessions resumed, on both sides");
  const std::string peer_name = "bare libcurl, the file read by libcurl from a FILE*";
  const double seconds = Median(ours, &Round::seconds);
  const double peer_seconds = Median(peer, &Round::seconds);
  ov_bench::PrintRow(
      kBench, {"350 MB upload over TLS, call to callback, median of 3 (s)", ov_bench::Unit::kCost,
               seconds, peer_name, peer_seconds, seconds / peer_seconds, "ratio <= 1.1"});
  const double peak = Median(ours, &Round::peak_mb);
  const double peer_peak = Median(peer, &Round::peak_mb);
  ov_bench::PrintRow(
      kBench, {"350 MB upload over TLS, peak resident memory, median of 3 (MB)",
               ov_bench::Unit::kCost, peak, peer_name, peer_peak, peak / peer_peak, "ours <= 64"});
  return 0;
}
