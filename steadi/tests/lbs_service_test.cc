/*
 * Runs the LBS service against a fake server on the loopback interface and checks what a host gets
 * from it through callbacks and caller-owned buffers. An update travels from the service through
 * HttpAgent and HttpClient to the fake server; the answer is checked, stored and then reported to
 * HostSide, whose list of updates is what the tests wait on. Because updates finish on other
 * threads, a test first waits for the count it expects and only then reads results. The fake
 * server's script decides whether a reply is normal, broken or held back, which lets a test act
 * while an update is still running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "business/steadi_lbs/steadi_lbs_service.h"
#include "environment/built_in_endpoints.h"
#include "environment/environment_manager.h"
#include "http_agent/logic/http_agent.h"
#include "ov_base/network/http_client.h"
#include "steadi_test_support.h"
#include "testing/fake_steadi_servers.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// What the host's callbacks saw.
struct HostSide {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> updates;
  std::vector<int> collected_codes;
  std::string account = "acc";
  std::function<void()> on_update;  // called after recording, outside the lock

  size_t UpdateCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return updates.size();
  }
  // Must not be called before an update has been recorded, since back() on an empty vector is
  // undefined.
  std::pair<int, std::string> LastUpdate() {
    std::lock_guard<std::mutex> lock(mutex);
    return updates.back();
  }
  static void OnUpdate(int32_t code, const char* text, void* context) {
    auto* self = static_cast<HostSide*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->updates.emplace_back(code, text ? text : "");
    }
    // The lock is released by now because on_update may call UpdateCount, which takes the same
    // non-recursive mutex and would deadlock.
    if (self->on_update) self->on_update();
  }
  // Fills at most the 256 bytes it is given: an id of 256 bytes or more arrives without an end.
  static void GetAccount(void* context, char* buffer) {
    auto* self = static_cast<HostSide*>(context);
    // The copy includes the NUL if it fits: 255 characters give 256 bytes with an end, 256
    // characters give 256 bytes without one.
    std::memcpy(buffer, self->account.c_str(), std::min<size_t>(self->account.size() + 1, 256));
  }
  static void Collect(void* context, const LBSRequestErrorInfo* info) {
    auto* self = static_cast<HostSide*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->collected_codes.push_back(info->code);
  }
};

class LBSServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (*OCBASE::network::HttpClient::GetInstance())->Start();
    config_ = MakeTestConfig(dir_.path(), -1);
    // The config is complete and current before the agent and the service that use it are started.
    EnvironmentManager::SetCurrentConfig(config_);
    agent_ = std::make_shared<HttpAgent>();
    agent_->SetConfig(config_);
    config_->SetHttpAgent(agent_);
    agent_->Start();
  }
  void TearDown() override {
    // The reverse of the start-up order: the service goes first, since its requests run through
    // the agent and the client. Some tests have already stopped it, so Stop is called twice there
    // and has to allow that.
    if (service_) service_->Stop();
    service_.reset();
    agent_->Stop();
    (*OCBASE::network::HttpClient::GetInstance())->Stop();
    EnvironmentManager::SetCurrentConfig(nullptr);
  }

  LBSSettings Record() {
    LBSSettings record;
    std::memset(&record, 0, sizeof(record));
    record.use_custom = true;
    record.ip_version = 1;
    // Only the root address is set; links and defaults stay empty and are filled in by Import or
    // by the server's answer.
    std::strcpy(record.root_lbs_url, lbs_.Url().c_str());
    return record;
  }

  // A service initialised against the fake LBS server, its first update done.
  void StartService(const LBSSettings& record) {
    service_ = std::make_shared<OVSteadiLBSServiceImpl>();
    service_->SetConfig(config_);
    // The callbacks are registered before Init, because Init can start the first update, which
    // needs the account id and reports its result. That update runs in the background, so tests
    // wait for the update count before they look at its outcome.
    service_->SetUpdateCallback(&HostSide::OnUpdate, &host_);
    service_->SetAccIDGetter(&HostSide::GetAccount, &host_);
    service_->SetRequestErrorCollector(&HostSide::Collect, &host_);
    ASSERT_TRUE(service_->Init(&record));
  }

  // Has the server answer `body` from now on and runs one update with it.
  bool UpdateWith(const std::string& body) {
    // The body is copied into the script, which stays in force after this call returns and answers
    // later requests too.
    lbs_.Script([body](const RecordedHttpRequest&) {
      ScriptedHttpReply reply;
      reply.body = body;
      return reply;
    });
    // The count is taken before Update, since the callback may come before Update has returned. No
    // other update may be running, or the count could grow by more than one and miss the exact
    // match.
    const size_t before = host_.UpdateCount();
    service_->Update(1);
    return ov_testing::WaitUntil([&] { return host_.UpdateCount() == before + 1; });
  }

  // Takes the getter as a member pointer, so getters of the same signature share one buffer and
  // one call.
  std::string Text(void (OVSteadiLBSServiceImpl::*getter)(char*, uint32_t)) {
    char buffer[4096];
    (service_.get()->*getter)(buffer, sizeof(buffer));
    return buffer;
  }

  std::string Link(int32_t family = 1, int32_t* detected = nullptr) {
    char host[128];
    // The port travels in a signed 16-bit field, so a port above 32767 would print as a negative
    // number here: 40000 becomes -25536. The test with such a port calls GetLinkAddress itself and
    // casts.
    int16_t port = 0;
    // Goes in as the wanted family and comes back as the family of the link that was chosen.
    int32_t in_out = family;
    EXPECT_TRUE(service_->GetLinkAddress(host, sizeof(host), &port, &in_out));
    if (detected) *detected = in_out;
    return std::string(host) + ":" + std::to_string(port);
  }

  ov_testing::TempDir dir_;
  ov_testing::FakeLBSServer lbs_;
  std::shared_ptr<_EnvironmentConfig> config_;
  std::shared_ptr<HttpAgent> agent_;
  std::shared_ptr<OVSteadiLBSServiceImpl> service_;
  HostSide host_;
};

TEST_F(LBSServiceTest, BeforeInitEverySlotSaysSo) {
  service_ = std::make_shared<OVSteadiLBSServiceImpl>();
  char buffer[64] = "x";
  service_->GetLBSResponse(true, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "inited=false");
  // The text has 12 characters and needs 13 bytes with its NUL, so 13 is the smallest size that
  // holds it.
  service_->GetName(buffer, 13);
  EXPECT_STREQ(buffer, "inited=false");
  service_->GetName(buffer, 12);  // too small: nothing of it
  EXPECT_STREQ(buffer, "");
  // -1 tells "not initialised" apart from an answer with no links.
  EXPECT_EQ(service_->GetLinkCount(), -1);
  int16_t port = 0;
  int32_t family = 1;
  EXPECT_FALSE(service_->GetLinkAddress(buffer, sizeof(buffer), &port, &family));
  EXPECT_FALSE(service_->GetCurrentLinkAddress(buffer, sizeof(buffer), &port, &family));
  LBSMsgStatInfo info;
  service_->GetMsgStatInfo(&info);
  EXPECT_FALSE(info.enabled);
  // The default API path is filled in even though no answer has been read.
  EXPECT_STREQ(info.api, "/statics/report/im/sdk/msgreceived");
  // A null record is accepted and ignored, while null settings make Init fail.
  service_->GetMsgStatInfo(nullptr);
  EXPECT_FALSE(service_->Init(nullptr));
}

TEST_F(LBSServiceTest, TheFirstUpdateAsksTheServerAndCallsTheHostBack) {
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  EXPECT_EQ(host_.LastUpdate().first, 200);
  EXPECT_EQ(host_.LastUpdate().second, lbs_.Answer());
  ASSERT_EQ(lbs_.Queries().size(), 1u);
  // The query carries the token, account id and platform values in a fixed order; the hyphen of
  // the token is percent-encoded.
  EXPECT_EQ(lbs_.Queries()[0].query, "k=key%2D1&id=acc&sv=1&pv=2&tp=3&networkType=0");
  EXPECT_EQ(Text(&OVSteadiLBSServiceImpl::GetName), "fake lbs");
  EXPECT_EQ(Text(&OVSteadiLBSServiceImpl::GetDEPODL), lbs_.server().BaseUrl() + "/dl");
  EXPECT_EQ(Text(&OVSteadiLBSServiceImpl::GetDEPOList),
            "[\"" + lbs_.server().BaseUrl() + "/depo\"]");
  EXPECT_EQ(service_->GetLinkCount(), 2);
  LBSMsgStatInfo info;
  service_->GetMsgStatInfo(&info);
  EXPECT_TRUE(info.enabled);
  EXPECT_STREQ(info.desc, "loopback");
  // Taken only here, after the last call to UpdateCount and LastUpdate, which lock the same mutex.
  // The collector hears of successful requests as well, and the check relies on it having been
  // called before the update was recorded.
  std::lock_guard<std::mutex> lock(host_.mutex);
  EXPECT_EQ(host_.collected_codes, std::vector<int>{200});
}

// A host that asks again as soon as it hears of an update must not find the finished update
// still marked as running, or its request would be dropped.
TEST_F(LBSServiceTest, AnUpdateAskedFromTheUpdateCallbackIsNotDropped) {
  // Atomic because the callback can run on a different thread from the one that checks the flag.
  std::atomic<bool> running_in_callback{false};
  host_.on_update = [&] {
    if (service_->IsUpdating()) running_in_callback = true;
    // The update is recorded before on_update runs, so the first callback sees a count of 1 and
    // asks again. The second sees 2 and does not, which ends the chain at two updates.
    if (host_.UpdateCount() == 1) service_->Update(1);
  };
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 2; }));
  EXPECT_FALSE(running_in_callback);
  EXPECT_EQ(lbs_.Queries().size(), 2u);
}

TEST_F(LBSServiceTest, LinksFailOverToTheDefaultAndAConnectionHoldsTheLink) {
  // For IPv4 the order to expect is 9000, then 9002, then the default 9001, then 9000 again.
  lbs_.SetLinks({"127.0.0.1:9000", "[::1]:9000", "127.0.0.2:9002"}, {"127.0.0.1:9001"});
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  int32_t family = 0;
  EXPECT_EQ(Link(1, &family), "127.0.0.1:9000");
  EXPECT_EQ(family, 1);
  EXPECT_EQ(Link(1), "127.0.0.2:9002");  // the IPv6 link is skipped for IPv4
  // Sampled before the first default link is handed out, so an update started by any later call is
  // counted.
  const size_t queries = lbs_.Queries().size();
  EXPECT_EQ(Link(1), "127.0.0.1:9001");  // used up: the answer's default link
  EXPECT_EQ(Link(1), "127.0.0.1:9000");
  // Reporting a connection makes that link the current one, and the next request for a link
  // returns it again without moving on.
  service_->OnCurrentLinkConnectSucceed("127.0.0.2", 9002);
  char host[64];
  int16_t port = 0;
  ASSERT_TRUE(service_->GetCurrentLinkAddress(host, sizeof(host), &port, &family));
  EXPECT_STREQ(host, "127.0.0.2");
  EXPECT_EQ(Link(1), "127.0.0.2:9002");
  // Three defaults in a row start one update.
  Link(1);
  Link(1);
  Link(1);
  Link(1);
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return lbs_.Queries().size() > queries; }));
}

// The port must be plain digits from 1 to 65535 after a non-empty host. In a bracketed IPv6
// address the inner colons do not count, so "[::1]" has no port. "0000080" is refused although its
// value would be 80.
TEST(LinkAddressTest, OnlyPortsAHostCanCarryAreUsable) {
  struct Case {
    const char* address;
    bool usable;
  } cases[] = {
      {"127.0.0.1:1", true},      {"127.0.0.1:65535", true}, {"link.test:443", true},
      {"[::1]:9000", true},       {"127.0.0.1:0", false},    {"127.0.0.1:65536", false},
      {"127.0.0.1:99999", false}, {"127.0.0.1", false},      {"127.0.0.1:", false},
      {"127.0.0.1:-1", false},    {"127.0.0.1:8x", false},   {":80", false},
      {"[::1]", false},           {"[::1]:", false},         {"127.0.0.1:0000080", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableLinkAddress(c.address), c.usable) << c.address;
}

TEST_F(LBSServiceTest, LinksWithoutAUsablePortAreRefusedWhereTheyAreRead) {
  lbs_.SetLinks({"127.0.0.1:99999", "127.0.0.3", "127.0.0.1:40000"},
                {"127.0.0.1:70000", "127.0.0.1:9001"});
  LBSSettings record = Record();
  std::strcpy(record.default_link, "10.0.0.1:99999");
  std::strcpy(record.links[0], "10.0.0.2:0");
  StartService(record);
  // The default answer built from these settings holds the built-in default link only.
  EXPECT_EQ(service_->settings().default_link, BuiltInDefaultLink());
  // The one link in the record was refused as well; the list is not left empty but falls back to
  // the default.
  EXPECT_EQ(service_->settings().links, std::vector<std::string>{BuiltInDefaultLink()});
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  EXPECT_EQ(service_->GetLinkCount(), 1);
  char host[64];
  int16_t port = 0;
  int32_t family = 1;
  ASSERT_TRUE(service_->GetLinkAddress(host, sizeof(host), &port, &family));
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(static_cast<uint16_t>(port), 40000);  // the 16-bit field, read as the host reads it
  EXPECT_EQ(Link(1), "127.0.0.1:9001");           // the answer's one usable default
  // The host hands the port back as it got it.
  service_->OnCurrentLinkConnectSucceed("127.0.0.1", port);
  int16_t current = 0;
  ASSERT_TRUE(service_->GetCurrentLinkAddress(host, sizeof(host), &current, &family));
  EXPECT_EQ(static_cast<uint16_t>(current), 40000);
}

// A text goes into the host's buffer whole with its end, or the buffer gets an empty text: a cut
// name, host or URL would name another.
TEST_F(LBSServiceTest, TextsGoIntoTheHostsBuffersWholeOrNotAtAll) {
  const std::string name(100, 'n');
  lbs_.SetName(name);
  // Link and default share one host, so the size checks below hold whichever of the two a call
  // returns.
  lbs_.SetLinks({"127.0.0.1:9000"}, {"127.0.0.1:9001"});
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  char buffer[200];
  std::memset(buffer, 'x', sizeof(buffer));
  service_->GetName(buffer, 101);  // at the limit
  EXPECT_EQ(std::string(buffer), name);
  std::memset(buffer, 'x', sizeof(buffer));
  service_->GetName(buffer, 100);  // one past it
  EXPECT_EQ(buffer[0], '\0');
  // Only the first byte is written when the text does not fit; the rest of the buffer is left
  // alone.
  EXPECT_EQ(buffer[1], 'x');

  int16_t port = 0;
  int32_t family = 1;
  EXPECT_TRUE(service_->GetLinkAddress(buffer, 10, &port, &family));
  EXPECT_STREQ(buffer, "127.0.0.1");
  family = 1;
  EXPECT_FALSE(service_->GetLinkAddress(buffer, 9, &port, &family));
  EXPECT_STREQ(buffer, "");
  // The failed copy above did not lose the current link: it can still be read with a large enough
  // buffer.
  EXPECT_TRUE(service_->GetCurrentLinkAddress(buffer, 10, &port, &family));
  EXPECT_STREQ(buffer, "127.0.0.1");
  EXPECT_FALSE(service_->GetCurrentLinkAddress(buffer, 9, &port, &family));
  EXPECT_STREQ(buffer, "");

  // The statistics record goes whole, or empty and not enabled.
  const std::string answer = lbs_.Answer();
  const std::string desc_key = "\"desc\": \"loopback\"";
  ASSERT_NE(answer.find(desc_key), std::string::npos);
  for (const size_t length : {127, 128}) {
    SCOPED_TRACE(length);
    std::string body = answer;
    // Swaps only the description, so the answer stays valid and nothing but the length differs
    // between the two rounds.
    body.replace(body.find(desc_key), desc_key.size(),
                 "\"desc\": \"" + std::string(length, 'd') + "\"");
    ASSERT_TRUE(UpdateWith(body));
    // Both lengths give a successful update. The limit applies when the record is copied out to
    // the host, not when the answer is checked.
    ASSERT_EQ(host_.LastUpdate().first, 200);
    LBSMsgStatInfo info;
    service_->GetMsgStatInfo(&info);
    EXPECT_EQ(info.enabled, length == 127);
    EXPECT_EQ(std::string(info.desc), length == 127 ? std::string(length, 'd') : "");
    // One text that is too long empties the other fields too, so the host does not get half a
    // record.
    if (length == 128) {
      EXPECT_STREQ(info.host, "");
    }
  }
}

// The host writes the account id into 256 bytes: one that fills them without an end is not used.
TEST_F(LBSServiceTest, TheAccountIdIsTakenWholeOrNotAtAll) {
  for (const size_t length : {255, 256}) {
    SCOPED_TRACE(length);
    host_.account = std::string(length, 'a');
    // The fake server keeps its queries across both rounds, so each round waits for one more than
    // it started with.
    const size_t before = lbs_.Queries().size();
    StartService(Record());
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return lbs_.Queries().size() == before + 1; }));
    const std::string query = lbs_.Queries().back().query;
    if (length == 255) {
      EXPECT_NE(query.find("&id=" + host_.account + "&"), std::string::npos) << query;
    } else {
      EXPECT_EQ(query.find("id="), std::string::npos) << query;  // no id at all
    }
    service_->Stop();
  }
}

TEST_F(LBSServiceTest, AnInvalidAnswerKeepsTheOldOneAndTellsTheHost) {
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  const std::string good = host_.LastUpdate().second;
  // Three ways to fail: well-formed JSON without a default link, text that is no JSON, and 100000
  // open brackets, which would exhaust the stack of a parser that recurses without a depth limit.
  const std::string bodies[] = {R"({"common": {"link": ["a:1"], "link.default": [], "lbs": "u"}})",
                                "not json", std::string(100000, '[')};
  for (const std::string& body : bodies) {
    ASSERT_TRUE(UpdateWith(body));
    // The host is called even though the update failed: code 0 marks the failure, and the text is
    // the last good answer.
    EXPECT_EQ(host_.LastUpdate().first, 0);
    EXPECT_EQ(host_.LastUpdate().second, good);
  }
}

TEST_F(LBSServiceTest, AWaitingReaderGetsTheAnswerOfTheRunningUpdate) {
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  lbs_.SetLinks({"127.0.0.9:1"}, {"127.0.0.9:2"});
  lbs_.Script([](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.hold = true;
    return reply;
  });
  service_->Update(1);
  // Once the server holds the request, the update is certainly running. Only then is the script
  // removed, so the request that follows gets a normal answer.
  ASSERT_TRUE(lbs_.server().WaitForHeld(1));
  lbs_.Script(nullptr);
  std::string answer;
  std::thread reader([&] {
    char buffer[4096];
    // Called with false, the reader waits for a running update. Whether it gets here before or
    // after the release below, it has to return the new links.
    service_->GetLBSResponse(false, buffer, sizeof(buffer));
    answer = buffer;
  });
  // The held reply carries no body: the update fails over to the backup (the same server), whose
  // answer is the new one.
  lbs_.server().ReleaseAllHeld();
  // The reader writes answer without a lock, so it may be read only after the join.
  reader.join();
  EXPECT_NE(answer.find("127.0.0.9:1"), std::string::npos);
}

TEST_F(LBSServiceTest, ATokenChangeDropsTheStaleAnswerAndAsksAgain) {
  StartService(Record());
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  lbs_.Script([](const RecordedHttpRequest& request) {
    ScriptedHttpReply reply;
    // Tests whether the query starts with the old token, so only requests made with that token are
    // held back.
    reply.hold = request.query.rfind("k=key%2D1&", 0) == 0;
    return reply;
  });
  service_->Update(1);
  ASSERT_TRUE(lbs_.server().WaitForHeld(1));
  lbs_.Script(nullptr);
  // Changing the token is enough to start a new update; the test does not call Update. The space,
  // slash and ampersand show that the token is encoded and cannot break up the query.
  config_->SetBusinessToken("key 2/&");
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 2; }));
  // The old request is answered only after the new one has been reported, the order in which a
  // stale answer could overwrite a newer one.
  lbs_.server().ReleaseAllHeld();
  EXPECT_EQ(host_.LastUpdate().first, 200);
  EXPECT_EQ(lbs_.Queries().back().query.substr(0, 18), "k=key%202%2F%26&id");
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return !service_->IsUpdating(); }));
  EXPECT_EQ(host_.UpdateCount(), 2u);  // the stale answer made no call
}

TEST_F(LBSServiceTest, ADamagedCacheGivesTheDefaultAnswerAndARestartUsesTheCache) {
  const std::string path = config_->GetDataDir() + "lbs/lbs.data";
  // No service has run on this data folder yet, so the test creates the directory for the cache
  // file itself.
  std::filesystem::create_directories(config_->GetDataDir() + "lbs");
  // The stored JSON breaks off inside a string, so it cannot be parsed as a whole.
  ASSERT_TRUE(ov_testing::WriteFile(path, "{\"lbs_rsp\": \"{\\\"common\\\""));
  LBSSettings record = Record();
  std::strcpy(record.links[0], "10.1.1.1:80");
  config_->SetBusinessToken("");  // no automatic update
  StartService(record);
  // The link comes from the settings record, which shows that the damaged file was dropped and a
  // default answer built.
  EXPECT_EQ(Link(1), "10.1.1.1:80");
  char buffer[4096];
  service_->GetLBSResponse(true, buffer, sizeof(buffer));
  EXPECT_TRUE(LBSResponse::Validate(buffer));
  // An update asked for by hand runs without a token; only the automatic one depends on it. Its
  // answer replaces the damaged cache.
  service_->Update(1);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return host_.UpdateCount() == 1; }));
  service_->Stop();

  // Every server down: the next start is served from the cache of the last answer.
  lbs_.Script([](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.status = 500;
    return reply;
  });
  service_ = std::make_shared<OVSteadiLBSServiceImpl>();
  service_->SetConfig(config_);
  // The same record is used again because a cached answer is accepted only for the same root
  // address and a matching IP family.
  ASSERT_TRUE(service_->Init(&record));
  EXPECT_EQ(Link(1), "127.0.0.1:9000");
  EXPECT_EQ(Text(&OVSteadiLBSServiceImpl::GetName), "fake lbs");
}

}  // namespace
}  // namespace ov_steadi
