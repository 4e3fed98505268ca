// The fake servers steadi's host demo runs against, on loopback: an HTTP-DNS service that knows
// "svc.test", a primary and a backup LBS service, and a statistics service. Prints one line per
// address and runs until SIGTERM or SIGINT. With --fail-primary-after N the primary LBS server
// drops every connection after its N-th answer, as a server that went away.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testing/fake_steadi_servers.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  int fail_primary_after = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fail-primary-after") == 0 && i + 1 < argc) {
      fail_primary_after = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--fail-primary-after N]\n", argv[0]);
      return 2;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  ov_testing::FakeHttpDNSServer dns;
  dns.SetHost("svc.test", {{"127.0.0.1"}, {"::1"}, 600});
  ov_testing::FakeStatisticsServer statistics;
  ov_testing::FakeLBSServer backup;
  ov_testing::FakeLBSServer primary;
  backup.SetName("fake lbs backup");
  primary.SetName("fake lbs primary");
  primary.SetBackupUrl(backup.Url());
  for (ov_testing::FakeLBSServer* lbs : {&primary, &backup}) {
    lbs->SetLinks({"127.0.0.1:9000", "127.0.0.2:9000"}, {"127.0.0.1:9001"});
    lbs->SetReport(statistics.server().BaseUrl(), 1, 500, 0);
  }
  auto answered = std::make_shared<std::atomic<int>>(0);
  if (fail_primary_after >= 0) {
    primary.Script(
        [&primary, answered, fail_primary_after](const ov_testing::RecordedHttpRequest&) {
          ov_testing::ScriptedHttpReply reply;
          if ((*answered)++ >= fail_primary_after) {
            reply.close_without_answer = true;
          } else {
            reply.headers = {{"Content-Type", "application/json"}};
            reply.body = primary.Answer();
          }
          return reply;
        });
  }
  std::printf("lbs: %s\n", primary.Url().c_str());
  std::printf("lbs-backup: %s\n", backup.Url().c_str());
  std::printf("statistics: %s\n", statistics.server().BaseUrl().c_str());
  std::printf("dns-cache: %s\n", dns.ServerCacheText().c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  while (!g_stop) pause();
  return 0;
}
