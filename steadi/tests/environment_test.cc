#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "business/steadi_lbs/steadi_lbs_service.h"
#include "environment/environment_manager.h"
#include "http_agent/http_dns/http_dns_protocol.h"
#include "ov_base/string_utils.h"
#include "steadi/steadi.h"
#include "steadi_test_support.h"
#include "testing/fake_steadi_servers.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

std::string ComponentDir(const std::string& dir) {
  return dir + "/steadi_comp/" + ov_base::MD5Hex("im_test") + "/";
}

struct Updates {
  std::mutex mutex;
  std::vector<int> codes;
  static void On(int32_t code, const char*, void* context) {
    auto* self = static_cast<Updates*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->codes.push_back(code);
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return codes.size();
  }
};

std::unique_ptr<ov_testing::FakeLBSServer> MakeLBSServer(ov_testing::FakeStatisticsServer& stats) {
  auto lbs = std::make_unique<ov_testing::FakeLBSServer>();
  lbs->SetReport(stats.server().BaseUrl(), 1, 500, 0);
  return lbs;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { ExitSteadiEnvironment(1); }

  // Seeds the HTTP-DNS server cache so that a start asks the fake at once.
  void SeedServerCache(const std::string& data_dir) {
    const std::string folder = ComponentDir(data_dir) + "http_dns/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(ov_testing::WriteFile(folder + "http_server_cache.data", dns_->ServerCacheText()));
  }

  LBSSettings LBSRecord() {
    LBSSettings record;
    std::memset(&record, 0, sizeof(record));
    record.use_custom = true;
    record.ip_version = 1;
    std::strcpy(record.root_lbs_url, lbs_->Url().c_str());
    return record;
  }

  std::string Query(IOVSteadiObject* object, const std::string& host, bool* ok,
                    uint32_t capacity = 512) {
    std::vector<char> out(capacity + 1, 'x');
    *ok = object->QueryHostIP(host.c_str(), 0, out.data(), capacity);
    return std::string(out.data());
  }

  ov_testing::TempDir dir_;
  std::unique_ptr<ov_testing::FakeHttpDNSServer> dns_ =
      std::make_unique<ov_testing::FakeHttpDNSServer>();
  ov_testing::FakeStatisticsServer statistics_;
  std::unique_ptr<ov_testing::FakeLBSServer> lbs_ = MakeLBSServer(statistics_);
};

TEST_F(EnvironmentTest, ExitBeforeAnyStartDoesNothing) {
  ExitSteadiEnvironment(1);
  EXPECT_EQ(GetSteadiObject(0), nullptr);
  EXPECT_EQ(GetSteadiObject(1), nullptr);
  EXPECT_EQ(EnvironmentManager::GetConfig(), nullptr);
}

TEST_F(EnvironmentTest, StartQueryLBSExitAndRestartFromTheCaches) {
  const std::string data = dir_.Child("data");
  const std::string logs = dir_.Child("logs");
  dns_->SetHost("svc.test", {{"127.0.0.1"}, {"::1"}, 600});
  SeedServerCache(data);
  EXPECT_EQ(StartSteadiEnvironment(TestSettings(data, logs)), 1);
  EXPECT_EQ(StartSteadiEnvironment(TestSettings(dir_.Child("other"), "")), 1);  // ignored
  IOVSteadiObject* object = GetSteadiObject(1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(GetSteadiObject(2), nullptr);

  bool ok = false;
  EXPECT_EQ(Query(object, "svc.test", &ok),
            R"({"code": 200, "data": {"ipv4": ["127.0.0.1"], "ipv6": ["[::1]"]}})");
  EXPECT_TRUE(ok);
  // The answer goes whole or not at all: then the failure, itself whole or not at all.
  const std::string answer = R"({"code": 200, "data": {"ipv4": ["127.0.0.1"], "ipv6": ["[::1]"]}})";
  const uint32_t fits = static_cast<uint32_t>(answer.size() + 1);
  EXPECT_EQ(Query(object, "svc.test", &ok, fits), answer);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Query(object, "svc.test", &ok, fits - 1), "{\"code\":1}");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Query(object, "svc.test", &ok, 11), "{\"code\":1}");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Query(object, "svc.test", &ok, 10), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Query(object, "unknown.test", &ok), "{\"code\":1}");
  EXPECT_FALSE(ok);
  char untouched[4] = "xyz";
  EXPECT_FALSE(object->QueryHostIP("svc.test", 0, untouched, 0));
  EXPECT_STREQ(untouched, "xyz");

  IOVSteadiLBSService* lbs = object->GetLBSService();
  ASSERT_NE(lbs, nullptr);
  EXPECT_EQ(object->GetLBSService(), lbs);
  Updates updates;
  lbs->SetUpdateCallback(&Updates::On, &updates);
  const LBSSettings record = LBSRecord();
  ASSERT_TRUE(lbs->Init(&record));
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return updates.size() == 1; }));
  object->SetBusinessToken("key-2");  // a forced update with the new token
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return updates.size() == 2; }));
  EXPECT_EQ(lbs_->Queries().back().query.substr(0, 9), "k=key%2D2");
  object->SetNetworkType(0);  // another family: a forced update for either family
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return updates.size() == 3; }));
  EXPECT_NE(lbs_->Queries().back().query.find("networkType=2"), std::string::npos);
  // A refused update is reported to the statistics server that the LBS answer named; the report
  // carries the URL with its token, the log does not.
  lbs_->Script([](const ov_testing::RecordedHttpRequest&) {
    ov_testing::ScriptedHttpReply reply;
    reply.status = 503;
    return reply;
  });
  lbs->Update(0);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return !statistics_.Reports().empty(); }));
  EXPECT_NE(statistics_.Reports()[0].body.find("k=key%2D2"), std::string::npos);
  object->ReleaseLBSService();
  object->ReleaseLBSService();
  IOVSteadiLBSService* fresh = object->GetLBSService();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetLinkCount(), -1);  // a new service, not yet initialised

  ExitSteadiEnvironment(1);
  EXPECT_EQ(GetSteadiObject(1), nullptr);
  const std::string log = ov_testing::FileContents(ComponentDir(logs) + "steadi_comp.log");
  const size_t start = log.find("------ start ------");
  const size_t released = log.find("all steadi_object released");
  const size_t core = log.find("core released");
  const size_t environment = log.find("environment released");
  const size_t exit = log.find("------ exit ------");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LT(start, released);
  EXPECT_LT(released, core);
  EXPECT_LT(core, environment);
  EXPECT_LT(environment, exit);
  EXPECT_NE(exit, std::string::npos);
  EXPECT_EQ(log.find("key-1"), std::string::npos);  // secrets stay out of the log
  EXPECT_EQ(log.find("key-2"), std::string::npos);
  EXPECT_EQ(log.find("key%2D2"), std::string::npos);

  // Every server down: a restart in the same process is served from the caches.
  dns_.reset();
  lbs_.reset();
  EXPECT_EQ(StartSteadiEnvironment(TestSettings(data, dir_.Child("logs2"))), 1);
  object = GetSteadiObject(1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Query(object, "svc.test", &ok),
            R"({"code": 200, "data": {"ipv4": ["127.0.0.1"], "ipv6": ["[::1]"]}})");
  lbs = object->GetLBSService();
  LBSSettings cached = record;
  cached.ip_version = 0;  // the last answer came for either family
  ASSERT_TRUE(lbs->Init(&cached));
  char name[64];
  lbs->GetName(name, sizeof(name));
  EXPECT_STREQ(name, "fake lbs");
  ExitSteadiEnvironment(1);
  EXPECT_NE(ov_testing::FileContents(ComponentDir(dir_.Child("logs2")) + "steadi_comp.log")
                .find("------ start ------"),
            std::string::npos);
}

// An answer that holds a hundred thousand hosts besides the one asked for: the asked one is
// answered, the others are skipped with one log line that counts them.
TEST_F(EnvironmentTest, HostsNotAskedForAreSkippedWithOneLogLine) {
  // The answer must start within the client's two seconds without data. ThreadSanitizer's builds
  // make and send its megabytes in the fake server many times slower, past that on a busy
  // machine: a tenth of the hosts still shows that they are read past, in one log line.
#if defined(__SANITIZE_THREAD__)
  constexpr int kOthers = 10000;
#else
  constexpr int kOthers = 100000;
#endif
  std::string body = R"({"code": 200, "data": {)";
  for (int i = 0; i < kOthers; ++i) {
    body += "\"h" + std::to_string(i) + R"(.o.test": {"ip": ["10.0.0.2"]}, )";
  }
  body += R"("svc.test": {"ip": ["127.0.0.1"]}}})";
  dns_->ScriptDomain([body](const ov_testing::RecordedHttpRequest&) {
    ov_testing::ScriptedHttpReply reply;
    reply.body = body;
    return reply;
  });
  const std::string data = dir_.Child("data");
  const std::string logs = dir_.Child("logs");
  SeedServerCache(data);
  ASSERT_EQ(StartSteadiEnvironment(TestSettings(data, logs)), 1);
  IOVSteadiObject* object = GetSteadiObject(1);
  ASSERT_NE(object, nullptr);
  bool ok = false;
  EXPECT_EQ(Query(object, "svc.test", &ok), R"({"code": 200, "data": {"ipv4": ["127.0.0.1"]}})");
  EXPECT_TRUE(ok);
  ExitSteadiEnvironment(1);

  const std::string log = ov_testing::FileContents(ComponentDir(logs) + "steadi_comp.log");
  const std::string line = "Answer for hosts not asked, ignored: " + std::to_string(kOthers) +
                           " hosts, the first h0.o.test";
  const size_t first = log.find("not asked");
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find("not asked", first + 1), std::string::npos);
  const std::string cache =
      ov_testing::FileContents(ComponentDir(data) + "http_dns/http_dns_cache.data");
  EXPECT_NE(cache.find("\"svc.test\""), std::string::npos);
  EXPECT_EQ(cache.find("o.test"), std::string::npos);
}

// A host that gives up after a failed update: it drops the service, or the whole environment,
// from inside the update callback, which runs on the service's own thread.
TEST_F(EnvironmentTest, TheUpdateCallbackMayReleaseTheServiceAndExit) {
  struct Case {
    const char* name;
    bool release_first;
  } cases[] = {{"release, then exit", true}, {"exit alone", false}};
  lbs_->Script([](const ov_testing::RecordedHttpRequest&) {
    ov_testing::ScriptedHttpReply reply;
    reply.status = 503;
    return reply;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(StartSteadiEnvironment(TestSettings(dir_.Child("data"))), 1);
    struct Host {
      IOVSteadiObject* object;
      bool release_first;
      std::atomic<int> code{-1};
      std::atomic<bool> returned{false};
      static void OnUpdate(int32_t code, const char*, void* context) {
        auto* self = static_cast<Host*>(context);
        if (self->release_first) self->object->ReleaseLBSService();
        ExitSteadiEnvironment(1);
        self->code = code;
        self->returned = true;
      }
    } host{GetSteadiObject(1), c.release_first};
    ASSERT_NE(host.object, nullptr);
    IOVSteadiLBSService* lbs = host.object->GetLBSService();
    std::weak_ptr<OVSteadiLBSServiceImpl> service =
        dynamic_cast<OVSteadiLBSServiceImpl*>(lbs)->SharedFromThis<OVSteadiLBSServiceImpl>();
    lbs->SetUpdateCallback(&Host::OnUpdate, &host);
    const LBSSettings record = LBSRecord();
    ASSERT_TRUE(lbs->Init(&record));
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return host.returned.load(); }));
    EXPECT_EQ(host.code, 0);
    EXPECT_EQ(GetSteadiObject(1), nullptr);
    // Freed once its thread's function has returned.
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return service.expired(); }));
  }
}

TEST_F(EnvironmentTest, AFolderThatCannotBeWrittenLeavesTheCachesInMemory) {
  const std::string file = dir_.Child("a-file");
  ASSERT_TRUE(ov_testing::WriteFile(file, "x"));
  const std::string data = file + "/data";  // below a file: never a folder
  ASSERT_EQ(StartSteadiEnvironment(TestSettings(data, data)), 1);
  IOVSteadiObject* object = GetSteadiObject(1);
  ASSERT_NE(object, nullptr);
  IOVSteadiLBSService* lbs = object->GetLBSService();
  Updates updates;
  lbs->SetUpdateCallback(&Updates::On, &updates);
  const LBSSettings record = LBSRecord();
  ASSERT_TRUE(lbs->Init(&record));
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return updates.size() == 1; }));
  char name[64];
  lbs->GetName(name, sizeof(name));
  EXPECT_STREQ(name, "fake lbs");
  ExitSteadiEnvironment(1);
  EXPECT_EQ(GetSteadiObject(1), nullptr);
}

TEST_F(EnvironmentTest, ARelativeFolderIsTakenFromTheCurrentFolderAndLogged) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string folder = std::filesystem::current_path().string() + "/relative";
  const int32_t id = StartSteadiEnvironment(TestSettings("relative"));
  std::filesystem::current_path(before);  // the files stay where the start put them
  ASSERT_EQ(id, 1);
  ExitSteadiEnvironment(1);
  const std::string log = ov_testing::FileContents(ComponentDir(folder) + "steadi_comp.log");
  EXPECT_NE(log.find("data directory relative is relative: " + folder), std::string::npos);
}

TEST_F(EnvironmentTest, ExitWithAnUnknownIdStillTearsDown) {
  EXPECT_EQ(StartSteadiEnvironment(TestSettings(dir_.Child("data"), "")), 1);
  ExitSteadiEnvironment(7);
  EXPECT_EQ(GetSteadiObject(1), nullptr);
  EXPECT_EQ(EnvironmentManager::GetConfig(), nullptr);
  // No directory at all: it runs, with its caches in memory.
  EXPECT_EQ(StartSteadiEnvironment(TestSettings("", "")), 1);
  ASSERT_NE(GetSteadiObject(1), nullptr);
  ExitSteadiEnvironment(1);
}

}  // namespace
}  // namespace ov_steadi
