// The fake servers steadi's host demo runs against, on loopback: an HTTP-DNS service that knows
// "svc.test", a primary and a backup LBS service, and a statistics service. Prints one line per
// address and runs until SIGTERM or SIGINT. With --fail-primary-after N the primary LBS server
// drops every connection after its N-th answer, as a server that went away. `steadi-fake-servers
// --help` lists the flags.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/utf.h"
#include "common/whole_number.h"
#include "testing/fake_steadi_servers.h"
#include "testing/stop_signals.h"

namespace {

constexpr char kUsage[] =
    "usage: steadi-fake-servers [--fail-primary-after N]\n"
    "Serves an HTTP-DNS service that knows \"svc.test\", a primary and a backup LBS service and\n"
    "a statistics service on loopback, prints one line per address and \"ready\", and runs until\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "  --fail-primary-after N   the primary LBS server drops every connection after its N-th\n"
    "                           answer\n"
    "  --help, -h               this text\n"
    "\n"
    "Exit status: 0 after a stop signal, 2 for a wrong command line.\n";

using Parsed = common::ParsedCommandLine;

// Fills `fail_primary_after`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, int* fail_primary_after, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (common::IsHelpFlag(name)) return Parsed::kHelp;
    if (name != "--fail-primary-after") {
      *error = "unknown flag " + common::EscapedBytes(name);
      return Parsed::kWrong;
    }
    std::string value;
    if (!common::TakeFlagValue(argc, argv, &i, &value, error)) return Parsed::kWrong;
    int64_t count = 0;
    if (!common::ParseWholeNumber(value, common::NumberForms::kDecimal, 0, INT32_MAX, &count)) {
      *error = "--fail-primary-after takes a whole number from 0, not \"" +
               common::EscapedBytes(value) + "\"";
      return Parsed::kWrong;
    }
    *fail_primary_after = static_cast<int>(count);
  }
  return Parsed::kRun;
}

}  // namespace

int main(int argc, char** argv) {
  int fail_primary_after = -1;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &fail_primary_after, &error);
  const int status = common::AnswerCommandLine(parsed, "steadi-fake-servers", kUsage, error);
  if (status >= 0) return status;
  const ov_testing::StopSignals stop_signals;

  ov_testing::FakeHttpDNSServer dns;
  dns.SetHost("svc.test", {{"127.0.0.1"}, {"::1"}, 600});
  ov_testing::FakeStatisticsServer statistics;
  ov_testing::FakeLBSServer backup;
  ov_testing::FakeLBSServer primary;
  backup.SetName("fake lbs backup");
  primary.SetName("fake lbs primary");
  primary.SetBackupUrl(backup.Url());
  for (ov_testing::FakeLBSServer* lbs : {&primary, &backup}) {
    lbs->SetLinks({"127.0.0.1:9000", "127.0.0.2:40000"}, {"127.0.0.1:9001"});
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
  stop_signals.Wait();
  return 0;
}
