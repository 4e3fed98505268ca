/*
 * Checks how error records are turned into a report, merged while they wait, sent to a fake
 * statistics server and put back when a report fails. The fixture sets a count of 1 and no minimum
 * delay, so Invoke() reports at once; tests that need records to stay behind raise one of those
 * settings or fill the list through StartTimer(). Waiting records are seen through
 * PendingForTesting() and delivered ones through stats_.Reports(). Sending happens in the
 * background, so the tests poll with WaitUntil before they look at a delivery or a returned
 * record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "environment/environment_manager.h"
#include "http_agent/logic/http_agent.h"
#include "http_agent/logic/statistic_count_timer_invoker.h"
#include "ov_base/network/http_client.h"
#include "steadi_test_support.h"
#include "testing/fake_steadi_servers.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// Just the code and URL vary, so records from this helper are duplicates of each other exactly
// when both match.
ApiErrorRecord Record(int code, const std::string& url) {
  ApiErrorRecord record;
  record.error_code = code;
  record.request_url = url;
  record.host_ip = {"127.0.0.1", "[::1]:0"};
  record.appkey = "key-1";
  record.timestamp = 1700000000123;
  record.send_time = 42;
  return record;
}

// Compares the exact text, so key order and spacing count as well. "platform" has no counterpart
// set in Record(); ReportBody adds it.
TEST(StatisticReportTest, BodyHasTheKeysAndTypes) {
  EXPECT_EQ(StatisticCountTimerInvoker::ReportBody({Record(500, "http://h/x")}),
            R"([{"appkey": "key-1", "error_code": 500, "host_ip": ["127.0.0.1", "[::1]:0"], )"
            R"("platform": "pc", "request_url": "http://h/x", "send_time": 42, )"
            R"("timestamp": 1700000000123}])");
}

class StatisticReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (*OCBASE::network::HttpClient::GetInstance())->Start();
    config_ = MakeTestConfig(dir_.path(), -1);
    // The configuration is both made current and given to the agent. ReportsOffDropsTheRecords
    // depends on these being separate: it clears the current one while the agent keeps its own.
    EnvironmentManager::SetCurrentConfig(config_);
    StatisticSettings settings;
    settings.host = stats_.server().BaseUrl();
    // One record is enough for a batch and no pause is needed between reports. Tests that want
    // records to wait change these values later through config_.
    settings.count = 1;
    settings.min_delay = 0;
    config_->SetStatisticSettings(settings);
    agent_ = std::make_shared<HttpAgent>();
    agent_->SetConfig(config_);
    agent_->Start();
    // The reporter is itself a thread, which lets tests run DoInvoke on it through RunOn.
    reporter_ = agent_->statistic_reporter();
  }
  // Undoes SetUp in reverse order: the agent stops while the HTTP client and the current
  // configuration it may use are still there.
  void TearDown() override {
    agent_->Stop();
    (*OCBASE::network::HttpClient::GetInstance())->Stop();
    EnvironmentManager::SetCurrentConfig(nullptr);
  }

  ov_testing::TempDir dir_;
  ov_testing::FakeStatisticsServer stats_;
  std::shared_ptr<_EnvironmentConfig> config_;
  std::shared_ptr<HttpAgent> agent_;
  std::shared_ptr<StatisticCountTimerInvoker> reporter_;
};

TEST_F(StatisticReporterTest, MergesDropDuplicatesAndKeepTheNewestTwenty) {
  reporter_->StartTimer({Record(1, "http://h/a"), Record(1, "http://h/b")}, false, -1);
  // The same code and URL with another app key still counts as a duplicate.
  ApiErrorRecord same = Record(1, "http://h/b");
  same.appkey = "other";
  // With true the new records go in front. From a, b and the incoming c, b the result is c, a, b,
  // where b is the record that was already waiting.
  reporter_->StartTimer({Record(1, "http://h/c"), same}, true, -1);
  std::list<std::string> urls;
  for (const ApiErrorRecord& record : reporter_->PendingForTesting()) {
    // The star marks the record with the other app key, so the comparison shows which of the two
    // duplicates survived.
    urls.push_back(record.request_url + (record.appkey == "other" ? "*" : ""));
  }
  EXPECT_EQ(urls, (std::list<std::string>{"http://h/c", "http://h/a", "http://h/b"}));

  // Beyond 20 the front goes first: records put back at the front are dropped before new ones.
  std::list<ApiErrorRecord> records;
  // The three waiting records and these 25 make 28, so eight must go from the front: c, a, b and 0
  // to 4. That leaves 5 to 24.
  for (int i = 0; i < 25; ++i) records.push_back(Record(500, "http://h/" + std::to_string(i)));
  reporter_->StartTimer(records, false, -1);
  auto pending = reporter_->PendingForTesting();
  ASSERT_EQ(pending.size(), 20u);
  EXPECT_EQ(pending.front().request_url, "http://h/5");
  EXPECT_EQ(pending.back().request_url, "http://h/24");
  // A different code makes this a new record despite the known URL. Put in front of a full list it
  // is number 21 and is itself the one dropped, so the front is still 5.
  reporter_->StartTimer({Record(404, "http://h/24")}, true, -1);
  pending = reporter_->PendingForTesting();
  ASSERT_EQ(pending.size(), 20u);
  EXPECT_EQ(pending.front().request_url, "http://h/5");
}

TEST_F(StatisticReporterTest, AReportArrivesWithItsHeadersAndBody) {
  reporter_->Invoke({Record(500, "http://h/x"), Record(0, "http://h/y")}, false);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return stats_.Reports().size() == 1; }));
  const auto report = stats_.Reports()[0];
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.Header("Content-Type"), "application/json");
  EXPECT_EQ(report.Header("sdktype"), "im");
  EXPECT_EQ(report.Header("Host"), "127.0.0.1");
  const nlohmann::json body = nlohmann::json::parse(report.body);
  ASSERT_TRUE(body.is_array());
  ASSERT_EQ(body.size(), 2u);
  EXPECT_TRUE(body[0]["timestamp"].is_number_integer());
  EXPECT_EQ(body[0]["timestamp"].get<int64_t>(), 1700000000123);
  // An error code of 0 must be written out and not left out as an empty value.
  EXPECT_EQ(body[1]["error_code"], 0);
  EXPECT_EQ(body[0]["platform"], "pc");
  EXPECT_TRUE(body[0]["host_ip"].is_array());
}

TEST_F(StatisticReporterTest, ARefusedReportComesBackToTheFront) {
  StatisticSettings settings = config_->GetStatisticSettings();
  settings.count = 10;  // the returned records wait for the next batch
  config_->SetStatisticSettings(settings);
  stats_.SetStatus(500);
  // An older record is already waiting, so the order shows that a returned record goes ahead of
  // it.
  reporter_->StartTimer({Record(1, "http://h/old")}, false, -1);
  // Reports run on a thread with a task loop, where the refused records are posted back.
  ASSERT_TRUE(RunOn(reporter_, [this] { reporter_->DoInvoke({Record(500, "http://h/x")}); }));
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return reporter_->PendingForTesting().size() == 2; }));
  EXPECT_EQ(reporter_->PendingForTesting().front().request_url, "http://h/x");
}

TEST_F(StatisticReporterTest, AServerThatHangsGivesTheRecordsBackAfterTheReceiveWait) {
  StatisticSettings settings = config_->GetStatisticSettings();
  settings.count = 10;
  config_->SetStatisticSettings(settings);
  stats_.server().Handle("/statics/report/im/api/error", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.hold = true;  // never answers while the test runs
    return reply;
  });
  ASSERT_TRUE(RunOn(reporter_, [this] { reporter_->DoInvoke({Record(500, "http://h/x")}); }));
  // Waits longer than the other tests, because the records come back only after the client gives
  // up on the held reply.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return reporter_->PendingForTesting().size() == 1; },
                                    std::chrono::seconds(20)));
  // A failed report does not count as the last one, so it does not start the minimum delay.
  EXPECT_EQ(reporter_->last_report_time(), 0);
  // Lets the held reply go so that it is not still outstanding when the fixture shuts down.
  stats_.server().ReleaseAllHeld();
}

TEST_F(StatisticReporterTest, AReportTooSoonAfterTheLastIsDeferred) {
  StatisticSettings settings = config_->GetStatisticSettings();
  // Far longer than the test runs, so the second report cannot become due.
  settings.min_delay = 3600000;
  config_->SetStatisticSettings(settings);
  reporter_->Invoke({Record(500, "http://h/first")}, false);  // no report yet: sent at once
  // Waits for the report time and not just for the arrival at the server, since the second
  // Invoke() is judged against that time.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return reporter_->last_report_time() != 0; }));
  reporter_->Invoke({Record(500, "http://h/second")}, false);
  // Checked without polling: Invoke() has already put the deferred record in the list when it
  // returns.
  EXPECT_EQ(reporter_->PendingForTesting().size(), 1u);
  EXPECT_EQ(stats_.Reports().size(), 1u);
}

TEST_F(StatisticReporterTest, ReportsOffDropsTheRecords) {
  StatisticSettings settings = config_->GetStatisticSettings();
  settings.on = false;
  config_->SetStatisticSettings(settings);
  reporter_->Invoke({Record(500, "http://h/x")}, false);
  EXPECT_TRUE(reporter_->PendingForTesting().empty());
  // Reports are switched on again below, so the second drop can only be due to the missing current
  // configuration.
  EnvironmentManager::SetCurrentConfig(nullptr);
  settings.on = true;
  config_->SetStatisticSettings(settings);
  reporter_->Invoke({Record(500, "http://h/x")}, false);
  EXPECT_TRUE(reporter_->PendingForTesting().empty());
  EXPECT_TRUE(stats_.Reports().empty());
}

}  // namespace
}  // namespace ov_steadi
