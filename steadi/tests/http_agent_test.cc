/*
 * Runs a real HttpAgent against loopback servers to check host lookups through HTTP-DNS, the retry
 * of failed requests by address, and the reporting of failures. StartAgent seeds the server cache,
 * publishes the configuration and starts the agent; lookups then go straight to QueryHostIP, while
 * requests go through Send, which calls the configuration's hook on a separate caller thread and
 * returns a future. Much of the work ends on other threads, so the tests wait for a condition or a
 * future before they look at recorded requests, files or pending records. The two text tests at
 * the top need none of this and call static helpers.
 */
#include "http_agent/logic/http_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "environment/environment_manager.h"
#include "http_agent/http_dns/http_dns_protocol.h"
#include "ov_base/network/http_client.h"
#include "ov_base/string_utils.h"
#include "steadi_test_support.h"
#include "testing/fake_steadi_servers.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

using ov_testing::FakeHttpDNSServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// No hosts at all gives code 2 and clears found, which starts out true here so that the change is
// visible. A text that is no address, such as junk, is dropped, and a family without addresses is
// left out of the answer instead of appearing as an empty array.
TEST(HttpAgentTextTest, AddressAnswers) {
  bool found = true;
  EXPECT_EQ(HttpAgent::AddressAnswer({}, &found), R"({"code": 2})");
  EXPECT_FALSE(found);
  EXPECT_EQ(HttpAgent::AddressAnswer({{"h", {"10.0.0.1", "[::1]", "junk"}}}, &found),
            R"({"code": 200, "data": {"ipv4": ["10.0.0.1"], "ipv6": ["[::1]"]}})");
  EXPECT_TRUE(found);
  EXPECT_EQ(HttpAgent::AddressAnswer({{"h", {"10.0.0.1"}}}, &found),
            R"({"code": 200, "data": {"ipv4": ["10.0.0.1"]}})");
}

// The host name also occurs in the path, the query and the part before the @, and each of those
// must survive. A plain text replacement of lbs.test would change them too.
TEST(HttpAgentTextTest, ReplaceURLHostTouchesTheHostOnly) {
  struct Case {
    std::string url, address, out;
  } cases[] = {
      {"http://lbs.test:8080/lbs.test?x=lbs.test", "10.0.0.1",
       "http://10.0.0.1:8080/lbs.test?x=lbs.test"},
      {"https://lbs.test@lbs.test/a", "[::1]", "https://lbs.test@[::1]/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpAgent::ReplaceURLHost(c.url, c.address), c.out);
}

class HttpAgentTest : public ::testing::Test {
 protected:
  // The shared HTTP client has to run before an agent is started, because the agent fetches its
  // server list right at the start.
  void SetUp() override {
    (*OCBASE::network::HttpClient::GetInstance())->Start();
    caller_ = std::make_shared<ov_base::BaseThread>("caller");
    ASSERT_TRUE(caller_->Start());
  }
  void TearDown() override {
    // The agent stops first, while the client and the caller thread are still there for work in
    // progress. It is null if a test ended before StartAgent created it.
    if (agent_) agent_->Stop();
    caller_->Stop();
    (*OCBASE::network::HttpClient::GetInstance())->Stop();
    // The current configuration is shared by the whole process, so it is cleared to keep the next
    // test from seeing this one's.
    EnvironmentManager::SetCurrentConfig(nullptr);
  }

  // Starts an agent whose HTTP-DNS asks the fake at once.
  void StartAgent(int http_dns_switch = 1) {
    config_ = MakeTestConfig(dir_.path(), http_dns_switch);
    const std::string path = HttpDNSCacheFilePath(config_, "http_server_cache.data");
    // An empty path means there is no cache file to seed. Where there is one, it must be written
    // before Start, or the agent would not find the fake server in it.
    if (!path.empty()) {
      ASSERT_TRUE(ov_testing::WriteFile(path, dns_.ServerCacheText()));
    }
    // Agent and configuration are tied together in both directions before Start: the agent takes
    // its settings from the configuration, and Send later reaches the agent through the
    // configuration's hook.
    EnvironmentManager::SetCurrentConfig(config_);
    agent_ = std::make_shared<HttpAgent>();
    agent_->SetConfig(config_);
    config_->SetHttpAgent(agent_);
    ASSERT_TRUE(agent_->Start());
  }

  // Runs a request through the hook from the caller thread; the completion's (success, body).
  std::future<std::pair<bool, std::string>> Send(MultipleURLHttpRequest request) {
    // The promise is shared because the completion can come after Send has returned, and because a
    // std::function needs a copyable callable, which a promise alone is not. A second completion
    // would make set_value throw, so a request must complete only once.
    auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    request.complete_callback = [done](bool success, const std::string&, const std::string& body) {
      done->set_value({success, body});
    };
    // The default check accepts code 200 only and asks for a statistics record for anything else.
    // The retry and the reporter tests rely on both effects.
    if (!request.business_check) {
      request.business_check = [](int32_t, int32_t code, const std::string&, const std::string&,
                                  const std::string&, bool& need_statistic) {
        need_statistic = code != 200;
        return code == 200;
      };
    }
    std::shared_ptr<_EnvironmentConfig> config = config_;
    RunOn(caller_, [config, request] { config->GetHook()(request, false); });
    return done->get_future();
  }

  // Members are destroyed in reverse order, so the test's references to the agent and the
  // configuration go before the fake server and the folder they work with.
  ov_testing::TempDir dir_;
  FakeHttpDNSServer dns_;
  std::shared_ptr<_EnvironmentConfig> config_;
  std::shared_ptr<HttpAgent> agent_;
  std::shared_ptr<ov_base::BaseThread> caller_;
};

TEST_F(HttpAgentTest, TheServerListIsFetchedAtStartWithItsHeaders) {
  StartAgent();
  // The fetch runs in the background after Start, so the first request has to be awaited before it
  // can be indexed.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return !dns_.RequestsTo("/httpdns/v2/s").empty(); }));
  const RecordedHttpRequest request = dns_.RequestsTo("/httpdns/v2/s")[0];
  EXPECT_EQ(request.Header("X-CIRROX-BUSINESS"), "im_test");
  EXPECT_EQ(request.Header("X-CIRROX-SDKVER"), "1.2.3_3_1");
  EXPECT_EQ(request.Header("X-CIRROX-APPKEY"), "key-1");
  EXPECT_EQ(request.Header("Host"), "localhost");
  // The answer is stored: due again after its ttl.
  const std::string path = HttpDNSCacheFilePath(config_, "http_server_cache.data");
  // The seeded file exists from the start, so waiting for the file itself would prove nothing. The
  // wait looks for the answer's ttl and for an expired_time other than 0.
  EXPECT_TRUE(ov_testing::WaitUntil([&] {
    return ov_testing::FileContents(path).find("\"ttl\": \"3600000\"") != std::string::npos &&
           ov_testing::FileContents(path).find("\"expired_time\": \"0\"") == std::string::npos;
  }));
}

TEST_F(HttpAgentTest, QueryHostIPResolvesMissingHostsAndAnswersFreshOnesFromTheCache) {
  dns_.SetHost("svc.test", {{"127.0.0.1", "evil.example/x#"}, {"::1"}, 60});
  StartAgent();
  std::string result;
  EXPECT_TRUE(agent_->QueryHostIP("svc.test", 0, result));
  EXPECT_EQ(result, R"({"code": 200, "data": {"ipv4": ["127.0.0.1"], "ipv6": ["[::1]"]}})");
  // The count is remembered and compared after the next query, which proves that the second answer
  // caused no request. Family 1 then gets the IPv4 part only, although both families are cached.
  const size_t domain_requests = dns_.RequestsTo("/httpdns/v2/d").size();
  EXPECT_EQ(dns_.RequestsTo("/httpdns/v2/d")[0].query, "domain=svc.test");
  // Fresh now: answered from the cache, nothing sent.
  EXPECT_TRUE(agent_->QueryHostIP("svc.test", 1, result));
  EXPECT_EQ(result, R"({"code": 200, "data": {"ipv4": ["127.0.0.1"]}})");
  EXPECT_EQ(dns_.RequestsTo("/httpdns/v2/d").size(), domain_requests);
  // A host the servers do not know.
  EXPECT_FALSE(agent_->QueryHostIP("unknown.test", 0, result));
  EXPECT_EQ(result, R"({"code": 2})");
  // An address needs no lookup.
  EXPECT_FALSE(agent_->QueryHostIP("10.0.0.1", 0, result));
  // This text differs from the code 2 above: that one says a lookup ran and found nothing, this
  // one that no lookup result was available. The timeout test below expects it as well.
  EXPECT_EQ(result, "{\"code\" : 1}");
}

TEST_F(HttpAgentTest, BadDomainAnswersLeaveTheHostMissing) {
  // Three ways to be unusable: no JSON at all, JSON with a failure code, and a data member that is
  // not an object.
  const std::string bodies[] = {"not json", R"({"code": 500, "data": {}})", R"({"data": 5})"};
  StartAgent();
  // One agent serves all three rounds, so a bad answer that left an address in the cache would
  // also show in the next round.
  for (const std::string& body : bodies) {
    dns_.ScriptDomain([body](const RecordedHttpRequest&) {
      ScriptedHttpReply reply;
      reply.body = body;
      return reply;
    });
    std::string result;
    EXPECT_FALSE(agent_->QueryHostIP("svc.test", 0, result)) << body;
    EXPECT_EQ(result, R"({"code": 2})");
  }
}

TEST_F(HttpAgentTest, ALateAnswerAfterTheWaitChangesNothing) {
  dns_.SetHost("slow.test", {{"127.0.0.1"}, {}, 60});
  dns_.ScriptDomain([this](const RecordedHttpRequest& request) {
    ScriptedHttpReply reply;
    // The server keeps the reply back until ReleaseAllHeld, so the short wait passed to
    // QueryHostIP is sure to run out first.
    reply.hold = true;
    reply.body = R"({"code": 200, "data": {"slow.test": {"ip": ["127.0.0.1"]}}})";
    (void)request;
    return reply;
  });
  StartAgent();
  std::string result = "untouched";
  EXPECT_FALSE(agent_->QueryHostIP("slow.test", 0, result, 200));
  EXPECT_EQ(result, "{\"code\" : 1}");
  dns_.server().ReleaseAllHeld();
  // The late answer lands in the cache; the returned text stays as it was.
  EXPECT_TRUE(ov_testing::WaitUntil([&] {
    std::string again;
    return agent_->QueryHostIP("slow.test", 0, again, 200);
  }));
  // Checked again after the answer has arrived: a completion that still wrote through the caller's
  // reference would have changed this text, or touched a string that no longer exists in a real
  // caller.
  EXPECT_EQ(result, "{\"code\" : 1}");
}

TEST_F(HttpAgentTest, WithHttpDNSOffQueriesAreRefusedAndNothingIsWritten) {
  StartAgent(-1);
  // A marker value, since with HTTP-DNS off the result must not be written at all, unlike the
  // other refusals, which fill in a code.
  std::string result = "untouched";
  EXPECT_FALSE(agent_->QueryHostIP("svc.test", 0, result));
  EXPECT_EQ(result, "untouched");
  // No manager is created when the switch is off, so code that goes through the service has to
  // expect null here.
  EXPECT_EQ(agent_->http_dns_service()->manager(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(config_->GetDataDir() + "http_dns/http_dns_cache.data"));
}

TEST_F(HttpAgentTest, AFailedRequestIsRetriedThroughHttpDNSAddressesWithItsHostHeader) {
  dns_.SetHost("localhost", {{"127.0.0.1", "127.0.0.2"}, {}, 60});
  ov_testing::LoopbackHttpServer target;
  std::atomic<int> calls{0};
  // Each path answers 500, which the check in Send counts as a failure. Both URLs are therefore
  // used up, and only then does the retry by address begin.
  target.HandleDefault([&calls](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.status = 500;
    ++calls;
    return reply;
  });
  StartAgent();
  MultipleURLHttpRequest request;
  const std::string port = std::to_string(target.port());
  request.url_list = {{"http://localhost:" + port + "/a", "localhost"},
                      {"http://localhost:" + port + "/b", "localhost"}};
  auto future = Send(request);
  // A bounded wait, because get() on its own would hang the test if the completion never came.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(future.get().first);
  // The originals, then the retry by address: both URLs with the first address (the second
  // address refuses the connection), and no second retry.
  const auto requests = target.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].path, "/a");
  EXPECT_EQ(requests[3].path, "/b");
  // The retried URL carries an address in place of the name, so the name has to travel in the Host
  // header for the server to know which site is meant.
  EXPECT_EQ(requests[2].Header("Host"), "localhost");
  EXPECT_EQ(dns_.RequestsTo("/httpdns/v2/d").back().query, "domain=localhost");
}

TEST_F(HttpAgentTest, FailuresOfASucceedingRequestReachTheReporterAndRunnersAreReleased) {
  ov_testing::LoopbackHttpServer target;
  target.Handle("/down", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.status = 503;
    return reply;
  });
  target.Handle("/up", [](const RecordedHttpRequest&) { return ScriptedHttpReply(); });
  StartAgent();
  MultipleURLHttpRequest request;
  // The failing URL comes first, so the request as a whole succeeds only after a failure has been
  // noted. In the reverse order /down would not be needed.
  request.url_list = {{target.BaseUrl() + "/down", "127.0.0.1"},
                      {target.BaseUrl() + "/up", "127.0.0.1"}};
  auto future = Send(request);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(future.get().first);
  // Beside the server-list update's own failure (its first URL refuses the connection).
  bool reported = false;
  // The records are read while they wait for their batch to close, and the list is a copy. It is
  // searched because other failures may be in it too.
  for (const ApiErrorRecord& record : agent_->statistic_reporter()->PendingForTesting()) {
    reported =
        reported || (record.error_code == 503 && record.request_url == target.BaseUrl() + "/down");
  }
  EXPECT_TRUE(reported);
  // The completion can reach the test before the agent has dropped the finished runner, hence the
  // wait.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return agent_->RunningRequestCount() == 0; }));

  // A request that ends without its signal is released as well.
  MultipleURLHttpRequest empty;
  // With no URL to try, the request has to complete with a failure instead of leaving its caller
  // waiting.
  auto completed = Send(empty);
  ASSERT_EQ(completed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(completed.get().first);
  // Read without a wait, unlike above: this runner must already be gone when the completion has
  // been seen.
  EXPECT_EQ(agent_->RunningRequestCount(), 0u);
}

}  // namespace
}  // namespace ov_steadi
