// Meeting commands over the IM pass-through: the request shapes, the reply envelope, and the
// wire as the fake meeting server receives it once logged in; and uploads through the IM SDK's
// storage.
#include "services/rovoriv/command_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../thread_reports.h"
#include "http/http_json.h"
#include "iov_convena.h"
#include "manager/channel_controller.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/auth_service.h"
#include "services/rovoriv/command_response.h"
#include "services/uploader_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::WaitUntil;

// Pins down meeting commands from the outside in two stages. The table tests need no kit: they
// build requests and parse replies directly, comparing JSON by value rather than by text. The
// fixture tests start the kit against a fake server, log in, then push each command through
// CommandChannel with Send, which blocks until the reply callback has run; canned replies
// therefore have to be set before the Send that is to meet them. What the server recorded, what
// the caller got back and what the log files hold are then compared.
Json::Value ParseValidJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ReadJson(text, &value)) << text;
  return value;
}

// Optional parts are left out of the body rather than sent empty: the host command with action 13
// and two empty vectors yields just rovorivId and action. Booleans differ, since a false one is
// still written, as in the live update row. The uid -2 becomes 2^64 - 2 = 18446744073709551614;
// widening it without its sign would give 4294967294 instead.
TEST(CommandRequestTest, EveryRequestHasItsPathAndBodyWithArraysOnlyWhenFilled) {
  LiveStartParams live;
  live.password = "pw";
  live.title = "Live";
  live.liveLayout = 2;
  // liveChatRoomIndependent is left at its default on purpose of the table row below, which
  // expects it in the body as false.
  live.liveChatRoomEnable = true;
  live.liveWebAccessControlLevel = 1;
  live.liveAVRoomUids = {5, 6};
  const struct {
    std::shared_ptr<CommandRequestBase> request;
    const char* path;
    const char* body;
  } cases[] = {
      {std::make_shared<FinishRequest>("r1"), "/v1/sdk/rovoriv/delete", R"({"rovorivId":"r1"})"},
      {std::make_shared<GetInfoRequest>("r1"), "/v1/sdk/rovoriv/info", R"({"rovorivId":"r1"})"},
      {std::make_shared<GetInfoRequest>("r1", 42), "/v1/sdk/rovoriv/info",
       R"({"rovorivId":"r1","avRoomUid":42})"},
      // A negative uid is widened with its sign, as the records of the server client build it.
      {std::make_shared<GetInfoRequest>("r1", -2), "/v1/sdk/rovoriv/info",
       R"({"rovorivId":"r1","avRoomUid":18446744073709551614})"},
      {std::make_shared<HostCommandRequest>("r1", std::vector<std::string>{"a", "b"}, 11,
                                            std::vector<uint64_t>{7}),
       "/v1/sdk/rovoriv/control/host",
       R"({"rovorivId":"r1","members":["a","b"],"action":11,"avRoomUids":[7]})"},
      {std::make_shared<HostCommandRequest>("r1", std::vector<std::string>{}, 13,
                                            std::vector<uint64_t>{}),
       "/v1/sdk/rovoriv/control/host", R"({"rovorivId":"r1","action":13})"},
      {std::make_shared<InviteListRequest>("r1"), "/v1/sdk/rovoriv/invite/list",
       R"({"rovorivId":"r1"})"},
      {std::make_shared<InviteRequest>("r1", "sip:1", 2, 5, "sip.host"), "/v1/sdk/rovoriv/invite",
       R"({"rovorivId":"r1","inviteeId":"sip:1","inviteType":2,"inviteeClientType":5,)"
       R"("sipHost":"sip.host"})"},
      {std::make_shared<LiveStartRequest>("r1", live), "/v1/sdk/rovoriv/live/startByHost",
       R"({"rovorivId":"r1","password":"pw","title":"Live","liveLayout":2,)"
       R"("liveChatRoomEnable":true,"liveChatRoomIndependent":false,)"
       R"("liveWebAccessControlLevel":1,"liveAVRoomUids":[5,6]})"},
      {std::make_shared<LiveStopRequest>("r1"), "/v1/sdk/rovoriv/live/endByHost",
       R"({"rovorivId":"r1"})"},
      {std::make_shared<LiveUpdateRequest>("r1", 1, false, std::vector<uint64_t>{}),
       "/v1/sdk/rovoriv/live/updateDuringOnLiveByHost",
       R"({"rovorivId":"r1","liveLayout":1,"liveChatRoomEnable":false})"},
      {std::make_shared<MemberCommandRequest>("r1", 51, std::vector<uint64_t>{}),
       "/v1/sdk/rovoriv/control/member", R"({"rovorivId":"r1","action":51})"},
      {std::make_shared<MemberCommandRequest>("r1", 57, std::vector<uint64_t>{9}),
       "/v1/sdk/rovoriv/control/member", R"({"rovorivId":"r1","action":57,"avRoomUids":[9]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.path, c.request->getPath());
    EXPECT_EQ("", c.request->getBaseUrl());
    const std::string body = c.request->getBody();
    EXPECT_NE(std::string::npos, body.find('\n'));  // styled
    // Both sides go through the same parser, so member order and whitespace do not count and equal
    // numbers get the same JSON type. The styling is checked separately by the newline above.
    EXPECT_EQ(ParseValidJson(c.body), ParseValidJson(body));
    // Not logged in: the headers are the text of a null value.
    EXPECT_EQ("null\n", c.request->getHeaders());
  }
}

// Three outcomes are told apart. An HTTP failure gives 10000 plus the status, so 502 becomes 10502
// and a status of 0 becomes 10000. A body that is no object, or whose code is negative or not a
// number, gives Failed_parse_reply and leaves code at 200, so the message has to be read too. A
// readable envelope keeps its own code, with 0 for a missing one and an empty msg when msg is not
// text.
TEST(CommandResponseTest, TheEnvelopeGivesCodeMessageAndRetOrAFailureText) {
  const struct {
    int status;
    const char* body;
    int code;
    const char* msg;
    const char* ret;  // compact, or empty
  } cases[] = {
      {200, R"({"code":200,"msg":"ok","ret":{"a":[1]}})", 200, "ok", R"({"a":[1]})"},
      {200, R"({"msg":"no code"})", 0, "no code", ""},
      {200, R"({"code":401,"msg":"token expired"})", 401, "token expired", ""},
      {200, "<html>", 200, "Failed_parse_reply", ""},
      {200, R"([1,2])", 200, "Failed_parse_reply", ""},
      {200, R"({"code":-5,"msg":"negative"})", 200, "Failed_parse_reply", ""},
      {200, R"({"code":"abc"})", 200, "Failed_parse_reply", ""},
      {200, R"({"code":200,"msg":{"not":"text"}})", 200, "", ""},
      {502, "bad gateway", 10502, "Failed_connect_server", ""},
      {0, "", 10000, "Failed_connect_server", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    CommandResponseBase reply;
    reply.parse(c.status, c.body);
    EXPECT_EQ(c.code, reply.code);
    EXPECT_EQ(c.status, reply.status);
    EXPECT_EQ(c.msg, reply.msg);
    // An empty ret is compared as it is, because ParseValidJson would report it as a failure;
    // other text is parsed and rewritten compactly so its formatting does not matter.
    EXPECT_EQ(std::string(c.ret),
              reply.ret.empty() ? "" : WriteCompactJson(ParseValidJson(reply.ret)));
  }
}

// Gives each test a logged-in kit and a server of its own. TearDown lets the kit go while server_
// and data_ still exist, since members are destroyed after it.
class CommandWireTest : public ::testing::Test {
 protected:
  // Runs once, ahead of the first test's SetUp, so the variable is in place before any kit here
  // connects. TearDown leaves it set.
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1); }
  void SetUp() override {
    ovrtc::standin::Reset();
    // gtest builds a new fixture, and with it a new server_, for each test, so the address has to
    // be set again before the kit is initialized.
    setenv("VOK_STANDIN_URL", server_.BaseUrl().c_str(), 1);
    OVConvenaOptions options;
    options.appKey = "app-1";
    options.dataDirectory = data_.Child("data");
    options.customHost = server_.BaseUrl();
    // Everything a request and a reply carry is logged, credentials masked.
    options.logLevel = 1;
    options.httpLogLevel = 1;
    ASSERT_TRUE(createOVConvena()->initialize(options));
    IOVAuthService* auth = createOVConvena()->getAuthService();
    ASSERT_EQ(0, auth->loginByAccount("fake-account", "fake-token"));
    // A return of 0 from loginByAccount is not taken as a finished login. The tests must not start
    // earlier, because a request's headers are just a null value while logged out.
    ASSERT_TRUE(WaitUntil([&] { return auth->getLoginState() == kLoginStateLoggedIn; }));
  }
  void TearDown() override {
    // In the log test this is the second call, as that test has already let the kit go to close
    // its log.
    destroyOVConvena();
    unsetenv("VOK_STANDIN_URL");
  }

  // Sends `request` and waits for its reply.
  template <typename Req>
  std::shared_ptr<CommandResponseBase> Send(const std::shared_ptr<Req>& request) {
    // The callback below captures these locals by reference, so Send has to wait for it before
    // returning.
    Reports done;
    std::shared_ptr<CommandResponseBase> reply;
    CommandChannel::GetInstance()->sendCommand<Req, CommandResponseBase>(
        request, [&](const std::shared_ptr<Req>&, const std::shared_ptr<CommandResponseBase>& r) {
          // Stored before done.Add, which releases the waiting test thread; the other way round,
          // Send could return a null reply.
          reply = r;
          done.Add("reply");
        });
    EXPECT_TRUE(done.WaitFor(1));
    EXPECT_EQ(-1, done.ThreadIds()[0]);  // the SDK's thread, no kit thread
    return reply;
  }

  ov_testing::TempDir data_;
  FakeMeetingServer server_;
};

TEST_F(CommandWireTest, ACommandReachesTheServerWithTheAccountsHeadersAndItsStyledBody) {
  auto request = std::make_shared<HostCommandRequest>("r1", std::vector<std::string>{"acc-2"}, 11,
                                                      std::vector<uint64_t>{});
  std::shared_ptr<CommandResponseBase> reply = Send(request);
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ(200, reply->code);
  const auto sent = server_.RequestsFor("rovoriv/control/host");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("POST", sent[0].method);
  EXPECT_EQ(request->getBody(), sent[0].body);  // byte for byte, styled
  // Being logged in adds userId to the body; the logged-out bodies of the table test have none.
  EXPECT_EQ("fake-account", ParseValidJson(sent[0].body)["userId"].asString());
  // The appKey expected here is fake-app although the options were given app-1, so this header
  // does not carry the value from the options.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"clientType", "4"},
                                                        {"rovorivSdkVersion", "1.9.0"},
                                                        {"appKey", "fake-app"},
                                                        {"accountId", "fake-account"},
                                                        {"accountToken", "fake-token"}})
    EXPECT_EQ(value, sent[0].Header(name)) << name;
  EXPECT_FALSE(sent[0].Header("deviceId").empty());
  // The headers text of the request is the styled JSON object the SDK got.
  EXPECT_EQ("fake-token", ParseValidJson(request->getHeaders())["accountToken"].asString());
}

TEST_F(CommandWireTest, RefusalsReachTheCallerAsTheirCodes) {
  FakeMeetingReply expired;
  expired.code = 401;
  expired.msg = "token expired";
  expired.ret_json.clear();
  server_.SetReply("rovoriv/control/member", expired);
  auto reply = Send(std::make_shared<MemberCommandRequest>("r1", 51, std::vector<uint64_t>{}));
  EXPECT_EQ(401, reply->code);
  EXPECT_EQ("token expired", reply->msg);

  FakeMeetingReply gateway;
  // This sets the HTTP status, whereas expired.code above is the code inside the envelope. The
  // caller gets 10000 + 502 = 10502 and a fixed text, not the reason phrase.
  gateway.transport.status = 502;
  gateway.transport.reason = "Bad Gateway";
  server_.SetReply("rovoriv/info", gateway);
  reply = Send(std::make_shared<GetInfoRequest>("r1"));
  EXPECT_EQ(10502, reply->code);
  EXPECT_EQ("Failed_connect_server", reply->msg);

  // No reply is set for this path, so the server's default answers with an empty array; it also
  // shows that the failed command before it does not spoil the next one.
  reply = Send(std::make_shared<InviteListRequest>("r1"));
  EXPECT_EQ(200, reply->code);
  EXPECT_EQ(Json::Value(Json::arrayValue), ParseValidJson(reply->ret));
}

TEST_F(CommandWireTest, UploadsReportTheirUrlWithTheCallersTag) {
  const std::string file = data_.Child("picture.png");
  ASSERT_TRUE(ov_testing::WriteFile(file, "picture bytes"));
  Reports results;
  UploaderService uploader;
  // Joins the four values with bars, so a good upload with tag 7 reads "200||7|" followed by its
  // URL.
  const auto record = [&](const int& code, const std::string& message, const int& tag,
                          const std::string& url) {
    results.Add(std::to_string(code) + "|" + message + "|" + std::to_string(tag) + "|" + url);
  };
  uploader.uploadFile(7, file, record);
  uploader.uploadFile(8, file, record);
  uploader.uploadFile(9, file, UploaderService::Completion());  // still sent, result dropped
  ASSERT_TRUE(results.WaitFor(2));
  // The two results say nothing about the third upload, which has no completion, so its arrival is
  // awaited at the server. The count restarts from zero on each poll.
  ASSERT_TRUE(WaitUntil([&] {
    size_t uploads = 0;
    for (const auto& request : server_.Requests()) uploads += request.path == "/depo/upload";
    return uploads == 3;
  }));
  std::vector<std::string> tags;
  for (const std::string& text : results.Texts()) {
    EXPECT_EQ(0u, text.find("200||"));
    EXPECT_NE(std::string::npos, text.find(server_.BaseUrl() + "depo/files/"));
    // "200||" takes up positions 0 to 4, which puts the tag at 5. This works for one-digit tags
    // only.
    tags.push_back(text.substr(5, 1));
  }
  // Completions may come in either order, so the tags are sorted before the comparison.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ((std::vector<std::string>{"7", "8"}), tags);
  for (const auto& request : server_.Requests()) {
    if (request.path == "/depo/upload") {
      EXPECT_EQ("scene=vok_system_depo_scene", request.query);
    }
  }
}

TEST_F(CommandWireTest, PasswordsAndTokensOfCommandsRepliesAndPushesNeverReachTheLog) {
  LiveStartParams live;
  live.password = "live-secret";
  Send(std::make_shared<LiveStartRequest>("r1", live));
  FakeMeetingReply info = FakeMeetingServer::CannedReply("rovoriv/info");
  info.ret_json = R"({"rovoriv":{"password":"meeting-secret"},"members":[]})";
  server_.SetReply("rovoriv/info", info);
  Send(std::make_shared<GetInfoRequest>("r1"));
  // The push is sent once the account is polling, so that there is a receiver for it.
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.PushMessage("fake-im-account", R"({"type":1000,"data":{"password":"push-secret"}})");
  IOVAuthService* auth = createOVConvena()->getAuthService();
  // The pushed message ends the login, so reaching idle shows that the kit has handled it and the
  // log check below covers it.
  ASSERT_TRUE(WaitUntil([&] { return auth->getLoginState() == kLoginStateIdle; }));
  destroyOVConvena();  // closes the log

  std::string logs;
  for (const auto& entry : std::filesystem::directory_iterator(data_.Child("data"))) {
    std::string contents;
    if (entry.is_regular_file() && ov_testing::ReadFile(entry.path().string(), &contents))
      logs += contents;
  }
  // These three checks come first because an empty or unread log would pass the search for secrets
  // without proving anything.
  EXPECT_NE(std::string::npos, logs.find("Send command request path:/v1/sdk/rovoriv/live"));
  EXPECT_NE(std::string::npos, logs.find("Send command reply, response code: 200"));
  EXPECT_NE(std::string::npos, logs.find(R"("password":"******")"));  // logged, masked
  // One secret for each way in: the live command's body, the info reply, the push, and the token
  // given at login.
  for (const char* secret : {"live-secret", "meeting-secret", "push-secret", "fake-token"})
    EXPECT_EQ(std::string::npos, logs.find(secret)) << secret;
}

}  // namespace
}  // namespace ovroom
