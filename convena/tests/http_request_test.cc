/*
 * Checks what each kind of request sends: its URL, exact body and headers. A table supplies a
 * factory and the expected results for each row, and four parameterized tests run the rows through
 * the public getters. Further tests vary the fake kit, which requests consult for options, login
 * state and account without being handed it. Expected headers are layered: the common ones, then
 * the account, then the request's own. The last test reads headers on several threads while the
 * kit changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extension/device_id.h"
#include "http/http_json.h"
#include "http/http_session_rovoriv_account.h"
#include "http/http_session_rovoriv_configuration.h"
#include "http/http_session_rovoriv_meetings.h"
#include "http/http_session_rovoriv_scheduled.h"
#include "http_test_support.h"

namespace ovroom {
namespace {

using ovroom_test::OpensslMd5Hex;
using ovroom_test::ScopedFakeKit;

// Ends with a slash because the base is put in front of the prefix as it stands, with no separator
// added.
constexpr char kBaseUrl[] = "https://meet.test:8443/";

RoomItem SampleRoom() {
  RoomItem item;
  item.rovorivUniqueId = 77;
  item.rovorivId = "800";
  item.subject = "Weekly";
  item.startTime = 1700000000000;
  item.endTime = 1700003600000;
  item.extraData = "x";
  item.settings.scene.code = "sc";
  item.settings.scene.roleTypes = {RoomSceneRole{3, 0, {}}};
  item.settings.controls = {RoomControl{1, 1}};
  item.settings.attendeeAudioOff = true;
  item.liveEnable = true;
  item.liveWebAccessControlLevel = 2;
  return item;
}

// The tail shared by the schedule and edit bodies: keys are written in sorted order, so settings,
// startTime and subject follow everything in which those bodies differ.
const char kSampleRoomBody[] =
    R"("settings":{"attendeeAudioOff":true,"attendeeRecordOn":false,)"
    R"("controls":[{"attendeeOff":1,"type":"video"}],)"
    R"("scene":{"code":"sc","roleTypes":[{"accountIdRestrict":false,"roleType":3}]}},)"
    R"("startTime":1700000000000,"subject":"Weekly"})";

struct RequestCase {
  std::string name;
  // A factory, not a finished request: the table is built when the tests are registered, before
  // SetUp has prepared the kit for the row, and each test gets a request of its own.
  std::function<std::shared_ptr<IHttpSessionRequest>()> make;
  std::string path;
  HttpHeaderMap own_headers;  // "authorization" is checked apart
  std::string body;           // "null": no body
  bool live_switch = false;
};

// Bodies are compared as text, so key order and number format count. The ids 18446744073709551615
// (2^64-1) and 9007199254740993 (2^53+1) would change if they passed through a double, and the
// first does not fit a signed 64-bit integer.
std::vector<RequestCase> Cases() {
  Json::Value settings;
  settings["settings"]["beauty"]["enable"] = true;
  settings["settings"]["beauty"]["level"] = 3;
  // The expected body holds no plain password, just the MD5 hex of the password followed by a
  // fixed suffix.
  const std::string password_digest = OpensslMd5Hex(std::string("secret") + "Wx8r");
  return {
      {"Login",
       [] { return std::make_shared<LoginRequest>("app-x", "acc-x", "tok-x"); },
       "account/login",
       {{"appKey", "app-x"}, {"accountId", "acc-x"}, {"accountToken", "tok-x"}},
       "null"},
      {"LoginByPassword",
       [] { return std::make_shared<LoginOVAccountRequest>("app-x", "alice", "secret"); },
       "account/loginByUsernamePassword",
       {{"appKey", "app-x"}},
       R"({"password":")" + password_digest + R"(","username":"alice"})"},
      {"LoginBySso",
       [] { return std::make_shared<LoginSSORequest>("app-x", "sso-1"); },
       "account/loginBySSOToken",
       {},
       R"({"ssoToken":"sso-1"})"},
      {"AccountSettings",
       [] { return std::make_shared<AccountSettingsRequest>(); },
       "account/settings/get",
       {},
       "null"},
      {"SaveAccountSettings",
       [settings] { return std::make_shared<SaveAccountSettingsRequest>(settings); },
       "account/settings/save",
       {},
       R"({"settings":{"beauty":{"enable":true,"level":3}}})"},
      {"Join",
       [] {
         return std::make_shared<JoinRovorivRequest>("123", "\xE6\x9D\x8E\xE9\x9B\xB7", "pw", "tag",
                                                     true, false);
       },
       "rovoriv/joinInfo",
       {},
       R"({"audio":1,"memberTag":"tag","nickName":"\u674e\u96f7","password":"pw",)"
       R"("rovorivId":"123","video":2})"},
      {"AnonJoin",
       [] { return std::make_shared<AnonJoinRequest>("ak", "", "123", "Bob", "", true, true, ""); },
       "rovoriv/anonymousJoinInfo",
       {},
       R"({"appKey":"ak","audio":1,"memberTag":"","nickName":"Bob","password":"",)"
       R"("rovorivId":"123","video":1})"},
      {"AnonJoinWithoutAppKey",
       [] {
         // An app key that is not given leaves its key out, as a missing group name does, whereas
         // memberTag is written even when empty.
         return std::make_shared<AnonJoinRequest>("", "", "123", "Bob", "p", false, true, "m");
       },
       "rovoriv/anonymousJoinInfo",
       {},
       R"({"audio":2,"memberTag":"m","nickName":"Bob","password":"p","rovorivId":"123",)"
       R"("video":1})"},
      {"AnonJoinWithGroup",
       [] {
         return std::make_shared<AnonJoinRequest>("ak", "grp", "123", "Bob", "", false, false, "");
       },
       "rovoriv/anonymousJoinInfo",
       {},
       R"({"appGroupName":"grp","appKey":"ak","audio":2,"memberTag":"","nickName":"Bob",)"
       R"("password":"","rovorivId":"123","video":2})"},
      {"Create",
       [] {
         // chatRoom and setPassword use 1 and 0, unlike audio and video. A control holds
         // attendeeOff first and then its type, so {1, 0} is audio with attendeeOff 1. The role
         // with a count and accounts gets maxCount, accountIds and a true accountIdRestrict; the
         // other gets just the false flag and its type.
         return std::make_shared<CreateRovorivRequest>(
             "900", "Ann", "t1", true, false, true, false,
             std::vector<RoomSceneRole>{{1, 5, {"a1", "a2"}}, {2, 0, {}}},
             std::vector<RoomControl>{{1, 0}, {0, 1}}, "pw", "extra");
       },
       "rovoriv/create",
       {},
       R"({"audio":1,"chatRoom":0,"extraData":"extra","memberTag":"t1","nickName":"Ann",)"
       R"("password":"pw","rovorivId":"900","setPassword":1,"settings":{"attendeeRecordOn":true,)"
       R"("controls":[{"attendeeOff":1,"type":"audio"},{"attendeeOff":0,"type":"video"}],)"
       R"("scene":{"roleTypes":[{"accountIdRestrict":true,"accountIds":["a1","a2"],)"
       R"("maxCount":5,"roleType":1},{"accountIdRestrict":false,"roleType":2}]}},"video":2})"},
      {"CreateBare",
       [] {
         // With no roles the scene is left out altogether, while an empty control list is still
         // written, as null.
         return std::make_shared<CreateRovorivRequest>("900", "Ann", "", false, false, false, true,
                                                       std::vector<RoomSceneRole>{},
                                                       std::vector<RoomControl>{}, "", "");
       },
       "rovoriv/create",
       {},
       R"({"audio":2,"chatRoom":1,"extraData":"","memberTag":"","nickName":"Ann",)"
       R"("password":"","rovorivId":"900","setPassword":0,)"
       R"("settings":{"attendeeRecordOn":false,"controls":null},"video":2})"},
      {"ModifyNickname",
       [] { return std::make_shared<ModifyNicknameRequest>("New", "123"); },
       "rovoriv/member/modify",
       {},
       R"({"nickName":"New","rovorivId":"123"})"},
      {"Schedule",
       [] { return std::make_shared<ScheduleRequest>(SampleRoom()); },
       "rovoriv/schedule/create",
       {},
       R"({"endTime":1700003600000,"extraData":"x",)"
       R"("live":{"enable":true,"liveWebAccessControlLevel":2},"password":"","rovorivId":"800",)" +
           std::string(kSampleRoomBody)},
      {"ScheduleWithoutRolesOrLive",
       [] {
         // A scene code alone does not get a scene written; that takes a role type. With live off,
         // a new schedule has no live object either.
         RoomItem item;
         item.settings.scene.code = "only-code";
         return std::make_shared<ScheduleRequest>(item);
       },
       "rovoriv/schedule/create",
       {},
       R"({"endTime":0,"extraData":"","password":"","rovorivId":"",)"
       R"("settings":{"attendeeAudioOff":false,"attendeeRecordOn":false,"controls":null},)"
       R"("startTime":0,"subject":""})"},
      {"EditWithLiveSwitchOff",
       [] { return std::make_shared<EditRoomRequest>(SampleRoom()); },
       "rovoriv/schedule/edit",
       {},
       R"({"endTime":1700003600000,"extraData":"x","password":"","rovorivId":"800",)"
       R"("rovorivUniqueId":77,)" +
           std::string(kSampleRoomBody)},
      {"EditWithLiveSwitchOn",
       [] { return std::make_shared<EditRoomRequest>(SampleRoom()); },
       "rovoriv/schedule/edit",
       {},
       R"({"endTime":1700003600000,"extraData":"x",)"
       R"("live":{"enable":true,"liveWebAccessControlLevel":2},"password":"","rovorivId":"800",)"
       R"("rovorivUniqueId":77,)" +
           std::string(kSampleRoomBody),
       true},
      {"EditLiveDisabledWithSwitchOn",
       [] {
         // With the kit's switch on, an edit sends live even when it is disabled, as enable false
         // without the access level. With the switch off an edit leaves live out, though
         // scheduling the same room still writes it.
         RoomItem item = SampleRoom();
         item.liveEnable = false;
         return std::make_shared<EditRoomRequest>(item);
       },
       "rovoriv/schedule/edit",
       {},
       R"({"endTime":1700003600000,"extraData":"x","live":{"enable":false},"password":"",)"
       R"("rovorivId":"800","rovorivUniqueId":77,)" +
           std::string(kSampleRoomBody),
       true},
      {"Cancel",
       [] { return std::make_shared<CancelRoomRequest>(18446744073709551615ull); },
       "rovoriv/schedule/cancel",
       {},
       R"({"rovorivUniqueId":18446744073709551615})"},
      {"ListNothingSelected",
       [] {
         // A start time bound of 0 counts as not given and leaves its key out, but statusList
         // stays, as null.
         return std::make_shared<ListRoomRequest>(0, 0, false, false, false, false, false, false);
       },
       "rovoriv/schedule/list",
       {},
       R"({"statusList":null})"},
      {"ListSelected",
       [] {
         // Each status flag stands for its position counted from 0: the second and fourth are
         // true, so the list is [1,3].
         return std::make_shared<ListRoomRequest>(100, 1700000000000, false, true, false, true,
                                                  false, false);
       },
       "rovoriv/schedule/list",
       {},
       R"({"maxStartTime":1700000000000,"minStartTime":100,"statusList":[1,3]})"},
      {"GlobalConfig",
       [] { return std::make_shared<GlobalConfigRequest>("app-cfg"); },
       "config/global",
       {{"appKey", "app-cfg"}},
       R"({"bundleId":")" CONVENA_BUNDLE_ID R"("})"},
      {"ChatroomLinks",
       [] { return std::make_shared<GetChatroomInfoRequest>(9007199254740993ull); },
       "rovoriv/chatRoom/linkAddr",
       {},
       R"({"chatRoomId":9007199254740993})"},
  };
}

// Expected whatever the login state. deviceId repeats the value that SetUp puts into the options,
// so the two must change together.
HttpHeaderMap CommonHeaders() {
  return {{"Content-Type", "application/json;charset=utf-8"},
          {"clientType", "4"},
          {"deviceId", "device-7"},
          {"rovorivSdkVersion", "1.9.0"}};
}

class HttpRequestTest : public ::testing::TestWithParam<RequestCase> {
 protected:
  void SetUp() override {
    ovroom::KitHttpOptions options;
    options.serverBaseUrl = kBaseUrl;
    options.deviceId = "device-7";
    kit_->SetOptions(options);
    kit_->SetLiveEnabled(GetParam().live_switch);
  }

  // The expected headers: the given ones, the class's own on top, and the anonymous join's
  // digest of the exact body.
  HttpHeaderMap Expected(HttpHeaderMap headers) const {
    // The order matters for Login when the kit is logged in: accountId acc-x must replace the
    // kit's acc-1, not the reverse.
    for (const auto& own : GetParam().own_headers) headers[own.first] = own.second;
    // The digest covers the body's text, so a single different byte, or just another key order,
    // gives another header value.
    if (GetParam().path == "rovoriv/anonymousJoinInfo")
      headers["authorization"] = OpensslMd5Hex(GetParam().body + "Wx8r");
    return headers;
  }

  ScopedFakeKit kit_;
};

TEST_P(HttpRequestTest, ComposesTheUrl) {
  auto request = GetParam().make();
  EXPECT_EQ(request->getUrl(), std::string(kBaseUrl) + "v1/sdk/" + GetParam().path);
  EXPECT_EQ(request->getPath(), GetParam().path);
  EXPECT_EQ(request->getPathPrefix(), "v1/sdk");
  EXPECT_EQ(request->getBaseUrl(), kBaseUrl);
}

TEST_P(HttpRequestTest, WritesTheExactBody) {
  Json::Value params;
  // params starts as null and stays so for a request without a body, which is why those rows
  // expect the text null.
  GetParam().make()->getParams(params);
  EXPECT_EQ(WriteCompactJson(params), GetParam().body);
}

TEST_P(HttpRequestTest, SendsCommonHeadersWhenNotLoggedIn) {
  HttpHeaderMap headers;
  GetParam().make()->getHeaders(headers);
  EXPECT_EQ(headers, Expected(CommonHeaders()));
}

TEST_P(HttpRequestTest, AddsTheAccountWhenLoggedIn) {
  kit_->LogIn("acc-1", "tok-1", "app-1");
  HttpHeaderMap common = CommonHeaders();
  common["accountId"] = "acc-1";
  common["accountToken"] = "tok-1";
  common["appKey"] = "app-1";
  HttpHeaderMap headers;
  GetParam().make()->getHeaders(headers);
  EXPECT_EQ(headers, Expected(common));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Calls, HttpRequestTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

class HttpHeaderTest : public ::testing::Test {
 protected:
  HttpHeaderTest() {
    ovroom::KitHttpOptions options;
    options.serverBaseUrl = kBaseUrl;
    options.deviceId = "device-7";
    kit_->SetOptions(options);
  }
  // AccountSettingsRequest has no headers of its own in the table, so what it returns comes from
  // the common part and the kit. A new request is built at each call and meets the kit's present
  // state.
  HttpHeaderMap Headers() {
    HttpHeaderMap headers;
    AccountSettingsRequest().getHeaders(headers);
    return headers;
  }
  ScopedFakeKit kit_;
};

TEST_F(HttpHeaderTest, LeavesOutAnEmptyTokenOnly) {
  kit_->LogIn("acc-1", "", "app-1");
  HttpHeaderMap headers = Headers();
  EXPECT_EQ(headers["accountId"], "acc-1");
  EXPECT_EQ(headers["appKey"], "app-1");
  // An empty token means no header at all, not a header with an empty value.
  EXPECT_EQ(headers.count("accountToken"), 0u);
}

TEST_F(HttpHeaderTest, SendsNoAccountUnlessLoggedInWithAnAuthService) {
  kit_->LogIn("acc-1", "tok-1", "app-1");
  // The account stays in the kit while the state changes, so it is the state that holds the
  // headers back; they return at the end without another LogIn.
  for (int state : {kLoginStateIdle, kLoginStateLoggingIn, kLoginStateFailed}) {
    kit_->SetLoginState(state);
    EXPECT_EQ(Headers().count("accountId"), 0u) << state;
  }
  kit_->SetLoginState(kLoginStateLoggedIn);
  kit_->SetAuthService(false);
  EXPECT_EQ(Headers().count("accountId"), 0u);
  kit_->SetAuthService(true);
  EXPECT_EQ(Headers().count("accountId"), 1u);
}

TEST_F(HttpHeaderTest, FallsBackToTheGeneratedDeviceId) {
  kit_->SetOptions(KitHttpOptions{"", 2, kBaseUrl});
  const std::string generated = obase::GetDeviceId();
  // Without this an empty id would match a missing header, since operator[] yields an empty string
  // for an absent key.
  ASSERT_FALSE(generated.empty());
  EXPECT_EQ(Headers()["deviceId"], generated);
}

TEST_F(HttpHeaderTest, RefusesValuesWithLineBreaks) {
  kit_->SetOptions(KitHttpOptions{"dev\r\nX-Injected: 1", 2, kBaseUrl});
  // Each bad text drops its own header whole and leaves the others. Nothing is trimmed, so tok
  // without its line feed is not sent either. The length 5 keeps the NUL inside the string.
  kit_->LogIn("acc-1", "tok\n", std::string("app\0x", 5));
  HttpHeaderMap headers = Headers();
  EXPECT_EQ(headers.count("deviceId"), 0u);
  EXPECT_EQ(headers.count("accountToken"), 0u);
  EXPECT_EQ(headers.count("appKey"), 0u);
  EXPECT_EQ(headers["accountId"], "acc-1");
  for (const auto& header : headers)
    EXPECT_EQ(header.second.find_first_of("\r\n"), std::string::npos);

  HttpHeaderMap login_headers;
  // A request's own headers pass the same check. The kit's token was refused as well, so it cannot
  // stand in here, while accountId comes from the request and replaces acc-1.
  LoginRequest("app", "id", "tok\r\nHost: evil").getHeaders(login_headers);
  EXPECT_EQ(login_headers.count("accountToken"), 0u);
  EXPECT_EQ(login_headers["accountId"], "id");
}

TEST_F(HttpHeaderTest, LogLevelComesFromTheOptions) {
  EXPECT_EQ(AccountSettingsRequest().getLogLevel(), 2);
  kit_->SetOptions(KitHttpOptions{"d", 0, kBaseUrl});
  EXPECT_EQ(AccountSettingsRequest().getLogLevel(), 0);
}

// A class that replaces one hook changes the URL.
class PrefixedRequest : public AccountSettingsRequest {
 protected:
  // Base and path keep their usual sources, so the changed URL shows that getUrl goes through this
  // hook.
  std::string onGetPathPrefix() const override { return "v2/other"; }
};

TEST_F(HttpHeaderTest, UrlIsBuiltThroughThePublicOperations) {
  EXPECT_EQ(PrefixedRequest().getUrl(), std::string(kBaseUrl) + "v2/other/account/settings/get");
}

TEST(HttpRequestDigestTest, PasswordDigestIsSaltedMd5AndChangesWithTheBody) {
  ScopedFakeKit kit;
  Json::Value params;
  LoginOVAccountRequest("app", "bob", "").getParams(params);
  EXPECT_EQ(params["password"].asString(), OpensslMd5Hex("Wx8r"));
  EXPECT_EQ(params["password"].asString().size(), 32u);

  HttpHeaderMap first, second;
  // The two requests differ only in the video flag, 1 against 2 in the body, and that must be
  // enough to change the digest.
  AnonJoinRequest("ak", "", "123", "Bob", "", true, true, "").getHeaders(first);
  AnonJoinRequest("ak", "", "123", "Bob", "", true, false, "").getHeaders(second);
  EXPECT_NE(first["authorization"], second["authorization"]);
}

// Relies on no kit being installed, so a test that installs one has to remove it again. The base
// is then empty and the URL begins at the prefix, yet a device id is still sent.
TEST(HttpRequestDigestTest, WithoutKitUsesTheDefaults) {
  AccountSettingsRequest request;
  EXPECT_EQ(request.getUrl(), "v1/sdk/account/settings/get");
  EXPECT_EQ(request.getLogLevel(), 2);
  HttpHeaderMap headers;
  request.getHeaders(headers);
  EXPECT_EQ(headers.count("accountId"), 0u);
  EXPECT_FALSE(headers["deviceId"].empty());
}

// Requests are built on many threads while the kit logs in and out, replaces its account and is
// replaced itself; every header set seen is one of the consistent ones.
TEST(HttpKitAccessTest, HeadersStayConsistentWhileTheKitChanges) {
  auto kit = std::make_shared<ovroom_test::FakeKit>();
  kit->SetOptions(KitHttpOptions{"device-7", 2, kBaseUrl});
  SetKitAccess(kit);
  std::atomic<bool> stop{false};
  std::vector<std::thread> builders;
  std::atomic<int> inconsistent{0};
  for (int t = 0; t < 4; ++t) {
    // The lambda refers to this function's locals, so the threads must be joined before it
    // returns.
    builders.emplace_back([&] {
      while (!stop.load()) {
        HttpHeaderMap headers;
        AccountSettingsRequest().getHeaders(headers);
        const auto id = headers.find("accountId");
        const auto token = headers.find("accountToken");
        if (id != headers.end()) {
          // acc-17 gives 17 and must come with tok-17; a token of another round means that the
          // pair was not read as one. Having neither header is consistent too, as happens while
          // the kit is idle or removed.
          const std::string n = id->second.substr(4);
          if (token == headers.end() || token->second != "tok-" + n) ++inconsistent;
        } else if (token != headers.end()) {
          ++inconsistent;
        }
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    kit->LogIn("acc-" + std::to_string(round), "tok-" + std::to_string(round), "app");
    kit->SetLoginState(round % 3 == 0 ? kLoginStateIdle : kLoginStateLoggedIn);
    if (round % 50 == 0) {
      // At rounds 0, 50 and so on up to 250 the kit is taken away and put back while builders may
      // be using it; the local pointer keeps the object alive through the gap.
      SetKitAccess(nullptr);
      SetKitAccess(kit);
    }
  }
  stop = true;
  for (std::thread& builder : builders) builder.join();
  // The access outlives this function, so it is cleared for the tests that follow.
  SetKitAccess(nullptr);
  EXPECT_EQ(inconsistent.load(), 0);
}

}  // namespace
}  // namespace ovroom
