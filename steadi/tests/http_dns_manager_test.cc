/*
 * Exercises HttpDNSManager without a network: a hook in the configuration captures the requests,
 * and the tests play the server by calling a captured request's callbacks themselves. A query runs
 * from Query through the hook into queries_, then from complete_callback into the cache and out to
 * the caller's promise, while server list reloads collect in reloads_. The hook fills both vectors
 * under mutex_, and tests wait for a count before they take a request. Server order, delay rules
 * and the service's on and off states are tested separately.
 */
#include "http_agent/http_dns/http_dns_manager.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "http_agent/http_dns/http_dns_service.h"
#include "http_agent/logic/multiple_url_http_request.h"
#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "steadi_test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

TEST(HttpDNSServerListTest, DomainFirstThenFamiliesInterleaved) {
  HttpDNSServerList list;
  // Each server is an https flag, a port and a host. The domain leads, then the two lists
  // alternate starting with IPv4, and the rest of the longer one follows: a, [x], b, c. A family
  // such as 9 gets the domain alone.
  list.SetServers("dns.test", {{true, 0, "a"}, {true, 0, "b"}, {true, 0, "c"}}, {{true, 0, "[x]"}});
  auto hosts = [&list](int family) {
    std::vector<std::string> out;
    for (const HttpDNSServer& server : list.GetServers(family)) out.push_back(server.host);
    return out;
  };
  EXPECT_EQ(hosts(0), (std::vector<std::string>{"dns.test", "a", "[x]", "b", "c"}));
  EXPECT_EQ(hosts(1), (std::vector<std::string>{"dns.test", "a", "b", "c"}));
  EXPECT_EQ(hosts(2), (std::vector<std::string>{"dns.test", "[x]"}));
  EXPECT_EQ(hosts(9), (std::vector<std::string>{"dns.test"}));
  // Unlike an empty list, an empty domain does replace the old one.
  list.SetServers("", {}, {{true, 0, "[y]"}});  // empty lists keep the old ones
  EXPECT_EQ(hosts(0), (std::vector<std::string>{"", "a", "[y]", "b", "c"}));
}

TEST(HttpDNSManagerTest, DelayRules) {
  const int64_t minute = 60000;
  EXPECT_EQ(HttpDNSManager::RetryDelayMs(1), minute);
  EXPECT_EQ(HttpDNSManager::RetryDelayMs(4), 4 * minute);
  EXPECT_EQ(HttpDNSManager::RetryDelayMs(5), 5 * minute);
  EXPECT_EQ(HttpDNSManager::RetryDelayMs(6), 5 * minute);
  // A server's ttl never makes a tight loop or overflows the timer.
  EXPECT_EQ(HttpDNSManager::ReloadDelayMs(0), 3600000);
  EXPECT_EQ(HttpDNSManager::ReloadDelayMs(-5000), 3600000);
  // Zero and negative values fall back to an hour, a small positive one is raised to a minute, and
  // 2^40 is cut to the largest signed 32-bit value.
  EXPECT_EQ(HttpDNSManager::ReloadDelayMs(2000), minute);
  EXPECT_EQ(HttpDNSManager::ReloadDelayMs(7200000), 7200000);
  EXPECT_EQ(HttpDNSManager::ReloadDelayMs(int64_t{1} << 40), 2147483647);
}

// A manager whose requests are captured by the configuration's hook instead of being sent.
class HttpDNSManagerQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook must be in place before Init, because the built-in server list is due at once and
    // its reload would otherwise not be captured. post_to_worker tells reloads from queries.
    config_->SetHook([this](const MultipleURLHttpRequest& request, bool post_to_worker) {
      std::lock_guard<std::mutex> lock(mutex_);
      (post_to_worker ? reloads_ : queries_).push_back(request);
    });
    manager_->SetConfig(config_);
    ASSERT_TRUE(manager_->Init());
  }
  // Stops the manager while the mutex and vectors used by the hook still exist; they are declared
  // after manager_ and so destroyed before it.
  void TearDown() override { manager_->Stop(); }

  HostAddressMap Query(const std::vector<std::string>& hosts) {
    // The callback shares ownership of the promise, so a late answer still finds it alive. A
    // second answer would make set_value throw.
    auto answer = std::make_shared<std::promise<HostAddressMap>>();
    manager_->Query(0, hosts, [answer](const HostAddressMap& map) { answer->set_value(map); });
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
  size_t QueryCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_.size();
  }
  // Needs at least one captured query, since back() on an empty vector is undefined. Returns a
  // copy, so its callbacks can be called without holding the mutex.
  MultipleURLHttpRequest LastQuery() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_.back();
  }

  ov_testing::TempDir dir_;
  std::shared_ptr<_EnvironmentConfig> config_ = MakeTestConfig(dir_.path());
  std::shared_ptr<HttpDNSManager> manager_ = std::make_shared<HttpDNSManager>();
  std::mutex mutex_;
  std::vector<MultipleURLHttpRequest> reloads_;
  std::vector<MultipleURLHttpRequest> queries_;
};

TEST_F(HttpDNSManagerQueryTest, TheBuiltInListIsDueAtOnceAndASecondReloadWaits) {
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return reloads_.size() == 1;
  }));
  const MultipleURLHttpRequest reload = reloads_[0];
  ASSERT_EQ(reload.url_list.size(), 8u);  // domain, six IPv4 and one IPv6 interleaved
  EXPECT_EQ(reload.url_list[0].url, "https://localhost/httpdns/v2/s");
  // The domain URL carries no port, address URLs carry the one from the built-in list, and an
  // address entry still names the domain in host.
  EXPECT_EQ(reload.url_list[1].url, "https://127.0.0.11:443/httpdns/v2/s");
  EXPECT_EQ(reload.url_list[2].url, "https://[::1]:443/httpdns/v2/s");
  EXPECT_EQ(reload.url_list[1].host, "localhost");
  // This request is the one that fetches the HTTP DNS servers, so it must not fall back on HTTP
  // DNS itself.
  EXPECT_FALSE(reload.use_http_dns_if_fail);
  // Still in flight: a second reload sends nothing.
  ASSERT_TRUE(RunOn(manager_, [this] { manager_->DoReload(0); }));
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(reloads_.size(), 1u);
}

TEST_F(HttpDNSManagerQueryTest, FreshStaleAndMissingHosts) {
  const int64_t now = SteadiNowMs();
  manager_->host_cache().InsertHostEntry("fresh.test", now, 600000, {"10.0.0.1"}, {}, false);
  manager_->host_cache().InsertHostEntry("stale.test", now, 600000, {"10.0.0.2"}, {}, true);
  // Empty: answered at once, nothing sent.
  EXPECT_TRUE(Query({}).empty());
  EXPECT_EQ(QueryCount(), 0u);
  // Stale: answered at once and refreshed.
  HostAddressMap answer = Query({"stale.test"});
  EXPECT_EQ(answer["stale.test"], std::list<std::string>{"10.0.0.2"});
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return QueryCount() == 1; }));
  EXPECT_EQ(LastQuery().url_list[1].url, "https://127.0.0.11:443/httpdns/v2/d?domain=stale.test");

  // Fresh and missing: one request for the missing host, one answer after it with both.
  auto result = std::make_shared<std::promise<HostAddressMap>>();
  manager_->Query(0, {"fresh.test", "missing.test"},
                  [result](const HostAddressMap& map) { result->set_value(map); });
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return QueryCount() == 2; }));
  MultipleURLHttpRequest query = LastQuery();
  EXPECT_EQ(query.url_list[0].url, "https://localhost/httpdns/v2/d?domain=missing.test");
  const std::string body =
      R"({"code": 200, "data": {"missing.test": {"ip": ["10.0.0.3"]}, "fresh.test": {"ip": ["6.6.6.6"]}}})";
  bool need_statistic = false;
  // The test follows the order of a real answer: the check has to accept the body first, then
  // completion stores it and answers the waiting query.
  ASSERT_TRUE(query.business_check(0, 200, "", "", body, need_statistic));
  ASSERT_TRUE(RunOn(manager_, [&] { query.complete_callback(true, "", body); }));
  auto future = result->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  answer = future.get();
  EXPECT_EQ(answer["fresh.test"], std::list<std::string>{"10.0.0.1"});  // not asked: unchanged
  EXPECT_EQ(answer["missing.test"], std::list<std::string>{"10.0.0.3"});
}

TEST_F(HttpDNSManagerQueryTest, AFailedQueryAnswersOnlyWhatTheCacheHad) {
  manager_->host_cache().InsertHostEntry("fresh.test", SteadiNowMs(), 600000, {"10.0.0.1"}, {},
                                         false);
  auto result = std::make_shared<std::promise<HostAddressMap>>();
  manager_->Query(0, {"fresh.test", "gone.test"},
                  [result](const HostAddressMap& map) { result->set_value(map); });
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return QueryCount() == 1; }));
  MultipleURLHttpRequest query = LastQuery();
  ASSERT_TRUE(RunOn(manager_, [&] { query.complete_callback(false, "", "oops"); }));
  auto future = result->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const HostAddressMap answer = future.get();
  // The host that could not be resolved is left out of the map altogether, not given an empty
  // list.
  EXPECT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer.count("fresh.test"), 1u);
}

// The names of what was made, written, renamed or removed in a folder since the watch began.
class FolderChanges {
 public:
  // Non-blocking, so Take ends when the queue is empty instead of waiting. inotify is not
  // recursive: making a subfolder is reported, but changes inside it are not.
  explicit FolderChanges(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(
        inotify_add_watch(fd_, folder.c_str(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE),
        0);
  }
  ~FolderChanges() { close(fd_); }
  std::vector<std::string> Take() {
    std::vector<std::string> names;
    // Events vary in length, a fixed header followed by len bytes of name, so the step is computed
    // from each event. The buffer is aligned because the headers are read in place.
    alignas(inotify_event) char buffer[8192];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof(buffer))) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.push_back(event->len ? event->name : "");
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

// A host without a data folder, run from a current folder of its own.
class HttpDNSManagerWithoutDataTest : public HttpDNSManagerQueryTest {
 protected:
  // The order matters: the current folder is changed and watched first, so that a write to a
  // relative path is seen, and config_ is replaced before the base SetUp hands it to the manager.
  void SetUp() override {
    std::filesystem::current_path(current_.path());
    changes_ = std::make_unique<FolderChanges>(current_.path());
    config_ = MakeTestConfig("");
    HttpDNSManagerQueryTest::SetUp();
  }
  // The manager is stopped before the current folder is switched back, and the temporary folder is
  // left before its own destructor runs.
  void TearDown() override {
    HttpDNSManagerQueryTest::TearDown();
    std::filesystem::current_path(before_);
  }

  const std::filesystem::path before_ = std::filesystem::current_path();
  ov_testing::TempDir current_;
  std::unique_ptr<FolderChanges> changes_;
};

TEST_F(HttpDNSManagerWithoutDataTest, AnswersStayInMemoryAndNothingIsWritten) {
  // Two rounds, because the second answer arrives when the cache already holds an entry that was
  // never saved.
  for (const std::string host : {"a.test", "b.test"}) {
    SCOPED_TRACE(host);
    auto result = std::make_shared<std::promise<HostAddressMap>>();
    manager_->Query(0, {host}, [result](const HostAddressMap& map) { result->set_value(map); });
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return QueryCount() == (host == "a.test" ? 1 : 2); }));
    MultipleURLHttpRequest query = LastQuery();
    const std::string body = R"({"code": 200, "data": {")" + host + R"(": {"ip": ["10.0.0.1"]}}})";
    ASSERT_TRUE(RunOn(manager_, [&] { query.complete_callback(true, "", body); }));
    auto future = result->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get()[host], std::list<std::string>{"10.0.0.1"});
  }
  EXPECT_EQ(manager_->host_cache().size(), 2u);
  // The watch also catches a file that was made and removed again, which the emptiness check alone
  // would miss.
  EXPECT_EQ(changes_->Take(), std::vector<std::string>());
  EXPECT_TRUE(std::filesystem::is_empty(current_.path()));
}

TEST(HttpDNSServiceTest, SwitchedOffOrUninitialisedRefusesQueries) {
  ov_testing::TempDir dir;
  auto off = std::make_shared<HttpDNSService>();
  // With -1 the service stays off: Init fails, no manager is made and the callback must not run.
  // With 0 below it starts.
  off->SetConfig(MakeTestConfig(dir.path(), -1));
  EXPECT_FALSE(off->Init());
  EXPECT_EQ(off->manager(), nullptr);
  EXPECT_FALSE(off->InvokeQuery(0, {"h"}, [](const HostAddressMap&) { ADD_FAILURE(); }));

  auto config = MakeTestConfig(dir.path(), 0);
  auto service = std::make_shared<HttpDNSService>();
  service->SetConfig(config);
  EXPECT_TRUE(service->Init());
  ASSERT_NE(service->manager(), nullptr);
  service->Uninit();
  // Uninit may be called twice; queries are refused afterwards.
  service->Uninit();
  EXPECT_FALSE(service->InvokeQuery(0, {"h"}, [](const HostAddressMap&) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace ov_steadi
