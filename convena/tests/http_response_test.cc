/*
 * Checks how replies are read, in two stages. First comes the shared envelope: the status and then
 * the code in the body decide whether message and ret come from the body and whether parseRet runs
 * at all. Then the parseRet of each reply type, mostly fed through a helper that wraps a ret text
 * in a successful envelope, is checked for key names, conversions between number and text, and
 * defaults for missing or mistyped values. The fake kit supplies message texts and turns live uids
 * into account ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_json.h"
#include "http/http_session_rovoriv_account.h"
#include "http/http_session_rovoriv_configuration.h"
#include "http/http_session_rovoriv_meetings.h"
#include "http/http_session_rovoriv_scheduled.h"
#include "http_test_support.h"

namespace ovroom {
namespace {

using ovroom_test::ScopedFakeKit;

// The envelope with a count of parseRet runs.
class ProbeResponse : public HttpSessionResponseBase {
 public:
  // Expected to run just for a reply accepted with code 200, so the count shows acceptance
  // directly instead of inferring it from code and message.
  void parseRet() override {
    ++parse_ret_runs;
    seen_ret = ret;
  }
  int parse_ret_runs = 0;
  Json::Value seen_ret;
};

struct EnvelopeCase {
  std::string name;
  // Not always an HTTP status: the TimedOut row passes 28, which ends up in code just as 502 does.
  int status;
  std::string body;
  int code;
  std::string msg;
  int parse_ret_runs;
  // null means that the body was read but had no ret; a quoted empty string means that no ret was
  // taken, because of a bad status or an unreadable body.
  std::string ret_text;  // compact text of ret afterwards
  // Tells an unreadable body from an unreachable server: it stays false for a status other than
  // 200, whose body is not judged.
  bool parse_failed;
};

class HttpEnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {
 protected:
  // The two texts differ so that msg shows which kind of failure was chosen.
  HttpEnvelopeTest() {
    kit_->SetText("Failed_connect_server", "Cannot reach the server");
    kit_->SetText("Failed_parse_reply", "Cannot read the reply");
  }
  ScopedFakeKit kit_;
};

TEST_P(HttpEnvelopeTest, FollowsTheEnvelopeRule) {
  const EnvelopeCase& c = GetParam();
  ProbeResponse reply;
  reply.parse(c.status, c.body);
  EXPECT_EQ(reply.code, c.code);
  EXPECT_EQ(reply.msg, c.msg);
  EXPECT_EQ(reply.parse_ret_runs, c.parse_ret_runs);
  EXPECT_EQ(WriteCompactJson(reply.ret), c.ret_text);
  EXPECT_EQ(reply.parseFailed, c.parse_failed);
}

// A status other than 200 settles the result without the body: BadGateway keeps 502 although its
// body says 200. A missing code counts as 200, but a text or a negative number makes the reply
// unreadable, with code -1. In NestedAtTheLimit the outer object is one level and the arrays are
// the other kMaxJsonNesting - 1, which is still accepted; 100000 levels are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpEnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"Success", 200, R"({"code":200,"msg":"fine","ret":{}})", 200, "fine", 1, "{}",
                     false},
        EnvelopeCase{"ServerCode", 200, R"({"code":404,"msg":"no such meeting"})", 404,
                     "no such meeting", 0, "null", false},
        EnvelopeCase{"EmptyObject", 200, "{}", 200, "", 1, "null", false},
        EnvelopeCase{"NotJson", 200, "<html>oops</html>", -1, "Cannot read the reply", 0, "\"\"",
                     true},
        EnvelopeCase{"EmptyBody", 200, "", -1, "Cannot read the reply", 0, "\"\"", true},
        EnvelopeCase{"ArrayRoot", 200, "[1,2]", -1, "Cannot read the reply", 0, "\"\"", true},
        EnvelopeCase{"TextCode", 200, R"({"code":"200"})", -1, "Cannot read the reply", 0, "\"\"",
                     true},
        EnvelopeCase{"NegativeCode", 200, R"({"code":-3,"ret":{}})", -1, "Cannot read the reply", 0,
                     "\"\"", true},
        EnvelopeCase{"NumberMessage", 200, R"({"code":200,"msg":5,"ret":[1]})", 200, "5", 1, "[1]",
                     false},
        EnvelopeCase{"ObjectMessage", 200, R"({"code":200,"msg":{"a":1}})", 200, "", 1, "null",
                     false},
        EnvelopeCase{"BadGateway", 502, R"({"code":200})", 502, "Cannot reach the server", 0,
                     "\"\"", false},
        EnvelopeCase{"TimedOut", 28, "", 28, "Cannot reach the server", 0, "\"\"", false},
        EnvelopeCase{
            "NestedTooDeep", 200,
            R"({"code":200,"ret":)" + std::string(100000, '[') + std::string(100000, ']') + "}", -1,
            "Cannot read the reply", 0, "\"\"", true},
        EnvelopeCase{"NestedAtTheLimit", 200,
                     R"({"code":200,"ret":)" + std::string(kMaxJsonNesting - 1, '[') +
                         std::string(kMaxJsonNesting - 1, ']') + "}",
                     200, "", 1,
                     std::string(kMaxJsonNesting - 1, '[') + std::string(kMaxJsonNesting - 1, ']'),
                     false}),
    [](const auto& info) { return info.param.name; });

// No texts are set here, so the key itself serves as the message and msg is not left empty.
TEST(HttpEnvelopeKitTest, MissingTextsAreTheirKeys) {
  ProbeResponse broken, unreachable;
  broken.parse(200, "nope");
  unreachable.parse(404, "");
  EXPECT_EQ(broken.msg, "Failed_parse_reply");
  EXPECT_EQ(unreachable.msg, "Failed_connect_server");
}

class HttpReplyTest : public ::testing::Test {
 protected:
  template <typename Reply>
  void Parse(Reply* reply, const std::string& ret) {
    // ret is pasted into the envelope, so it must be valid JSON text; a string value needs its own
    // quotes.
    reply->parse(200, R"({"code":200,"msg":"ok","ret":)" + ret + "}");
    // A failed ASSERT leaves only this helper, and the calling test goes on with its own checks.
    ASSERT_EQ(reply->code, 200);
  }
  ScopedFakeKit kit_;
};

TEST_F(HttpReplyTest, LoginReplyBuildsTheAccount) {
  LoginResponse reply;
  // shortId and mobile arrive as numbers and are kept as their decimal text. The reply names no
  // login type, so loginType shows its default.
  Parse(&reply, R"({"accountId":"a1","accountToken":"t1","appKey":"k1","imAppKey":"ik",)"
                R"("lumrtcAppKey":"lk","imAccid":"ia","imToken":"it","personalRovorivId":"p1",)"
                R"("shortId":12345,"nickname":"Ann","mobile":13800000000})");
  ASSERT_TRUE(reply.getAccountInfo());
  const AccountInfo& account = *reply.getAccountInfo();
  EXPECT_EQ(account.accountId, "a1");
  EXPECT_EQ(account.accountToken, "t1");
  EXPECT_EQ(account.appKey, "k1");
  EXPECT_EQ(account.imAppKey, "ik");
  EXPECT_EQ(account.lumrtcAppKey, "lk");
  EXPECT_EQ(account.imAccid, "ia");
  EXPECT_EQ(account.imToken, "it");
  EXPECT_EQ(account.personalRovorivId, "p1");
  EXPECT_EQ(account.shortId, "12345");
  EXPECT_EQ(account.nickname, "Ann");
  EXPECT_EQ(account.mobile, "13800000000");
  EXPECT_EQ(account.loginType, 0);
}

TEST_F(HttpReplyTest, LoginReplyWithOnlyAnIdAndBrokenTypes) {
  LoginResponse reply;
  // An object or an array in place of a text reads as empty and does not spoil the rest of the
  // account.
  Parse(&reply, R"({"accountId":"only","nickname":{"deep":1},"mobile":[1]})");
  ASSERT_TRUE(reply.accountInfo);
  EXPECT_EQ(reply.accountInfo->accountId, "only");
  EXPECT_EQ(reply.accountInfo->accountToken, "");
  EXPECT_EQ(reply.accountInfo->nickname, "");
  EXPECT_EQ(reply.accountInfo->mobile, "");
}

TEST_F(HttpReplyTest, FailedLoginHasNoAccount) {
  LoginResponse refused, unreadable, unreachable;
  // This reply carries an account id, yet parseRet is not run for code 401, so no account is made
  // from it. The three failures all leave accountInfo null, and code is what tells them apart.
  refused.parse(200, R"({"code":401,"msg":"bad password","ret":{"accountId":"x"}})");
  unreadable.parse(200, "garbage");
  unreachable.parse(28, "");
  EXPECT_FALSE(refused.accountInfo);
  EXPECT_FALSE(unreadable.accountInfo);
  EXPECT_FALSE(unreachable.accountInfo);
  EXPECT_EQ(refused.code, 401);
  EXPECT_NE(unreadable.code, 200);
}

TEST_F(HttpReplyTest, LoginReplyWhoseRetIsNotAnObject) {
  LoginResponse reply;
  // Code 200 is enough for an account to exist, so a caller that needs an id has to test accountId
  // and not just the pointer.
  Parse(&reply, R"("text")");
  ASSERT_TRUE(reply.accountInfo);
  EXPECT_EQ(reply.accountInfo->accountId, "");
}

TEST_F(HttpReplyTest, AccountSettings) {
  AccountSettingsResponse none, full, wrong;
  Parse(&none, R"({"other":1})");
  EXPECT_FALSE(none.isBeautyEnabled());
  EXPECT_EQ(none.getBeautyLevel(), 0);
  Parse(&full, R"({"settings":{"beauty":{"enable":true,"level":7}}})");
  EXPECT_TRUE(full.isBeautyEnabled());
  EXPECT_EQ(full.getBeautyLevel(), 7);
  // The text yes is not a boolean and reads as off, and a level below zero becomes 0, the same
  // results as for missing settings.
  Parse(&wrong, R"({"settings":{"beauty":{"enable":"yes","level":-4}}})");
  EXPECT_FALSE(wrong.isBeautyEnabled());
  EXPECT_EQ(wrong.getBeautyLevel(), 0);
}

TEST_F(HttpReplyTest, JoinReplyDefaultsForLiveKeysItLacks) {
  // No "live" object at all, and one that names only some of its keys.
  for (const char* ret : {"{}", R"({"live":{"enable":true,"liveUrl":"https://live/x"}})"}) {
    SCOPED_TRACE(ret);
    JoinRovorivResponse reply;
    Parse(&reply, ret);
    // A missing key leaves these two on and the layout at 1, so a reply without live does not mean
    // zeros throughout.
    EXPECT_TRUE(reply.data.liveChatRoomEnable);
    EXPECT_TRUE(reply.data.liveChatRoomIndependent);
    EXPECT_EQ(reply.data.liveLayout, 1);
    EXPECT_EQ(reply.data.liveState, 0);
    EXPECT_EQ(reply.data.chatRoomId, 0u);
    EXPECT_TRUE(reply.data.liveAccountIds.empty());
  }
}

// Holds awkward values on purpose: the largest 64-bit uid, a unique id sent as a number, and live
// uids that are unknown to the kit or not numbers.
const char kJoinRet[] =
    R"({"rovorivId":"r1","shortId":"s1","lumrtcAppKey":"lk","avRoomCid":"cid","avRoomCName":"cn",)"
    R"("avRoomCheckSum":"sum","avRoomUid":18446744073709551615,"createTime":1700000000000,)"
    R"("duration":3600,"audioAllMute":1,"sipCid":"sip","rovorivUniqueId":55,)"
    R"("attendeeRecordOn":true,"chatRoomId":99,"wbKey":"wk","wbAccid":"wa","wbToken":"wt",)"
    R"("live":{"enable":true,"liveUrl":"https://live/x","pushUrl":"rtmp://push/key",)"
    R"("password":"lp","liveChatRoomEnable":false,"liveChatRoomIndependent":true,"state":2,)"
    R"("taskId":"task","title":"Title","liveLayout":3,"liveAVRoomUids":[7,9,5,"x"]}})";

TEST_F(HttpReplyTest, JoinReplyReadsEveryField) {
  // The service and its members must be in place before the reply is parsed, because uids are
  // turned into account ids during parsing.
  kit_->SetMeetingService(true);
  kit_->AddMember(5, "acc5");
  kit_->AddMember(7, "acc7");
  JoinRovorivResponse reply;
  Parse(&reply, kJoinRet);
  const JoinRovorivData& d = reply.data;
  EXPECT_EQ(d.rovorivId, "r1");
  EXPECT_EQ(d.shortId, "s1");
  EXPECT_EQ(d.lumrtcAppKey, "lk");
  EXPECT_EQ(d.avRoomCid, "cid");
  EXPECT_EQ(d.avRoomCName, "cn");
  EXPECT_EQ(d.avRoomCheckSum, "sum");
  EXPECT_EQ(d.avRoomUid, 18446744073709551615ull);
  EXPECT_EQ(d.createTime, 1700000000000ull);
  EXPECT_EQ(d.duration, 3600u);
  EXPECT_EQ(d.audioAllMute, 1);
  EXPECT_EQ(d.sipCid, "sip");
  EXPECT_EQ(d.rovorivUniqueId, "55");
  // In a join the reply's attendeeRecordOn goes to this field, and the field with the key's own
  // name keeps its default. A create reply fills that one from the same key.
  EXPECT_TRUE(d.joinAttendeeRecordOn);
  EXPECT_FALSE(d.attendeeRecordOn);
  EXPECT_EQ(d.chatRoomId, 99u);
  EXPECT_EQ(d.wbKey, "wk");
  EXPECT_EQ(d.wbAccid, "wa");
  EXPECT_EQ(d.wbToken, "wt");
  EXPECT_TRUE(d.liveEnable);
  EXPECT_EQ(d.liveUrl, "https://live/x");
  EXPECT_EQ(d.pushUrl, "rtmp://push/key");
  EXPECT_EQ(d.livePassword, "lp");
  EXPECT_FALSE(d.liveChatRoomEnable);
  EXPECT_TRUE(d.liveChatRoomIndependent);
  EXPECT_EQ(d.liveState, 2);
  EXPECT_EQ(d.taskId, "task");
  EXPECT_EQ(d.liveTitle, "Title");
  EXPECT_EQ(d.liveLayout, 3);
  // From [7,9,5,"x"], 7 gives acc7, 9 is unknown, 5 gives acc5 and x is not a number. The reply's
  // order is kept, though the kit learnt of 5 first.
  EXPECT_EQ(d.liveAccountIds, (std::vector<std::string>{"acc7", "acc5"}));
  EXPECT_EQ(d.nickName, "");
}

TEST_F(HttpReplyTest, LiveMembersNeedTheMeetingService) {
  kit_->AddMember(5, "acc5");
  JoinRovorivResponse without_service;
  // The kit knows uid 5 here, so it is the absent meeting service that leaves the list empty; in
  // the second half it is the unknown uids.
  Parse(&without_service, kJoinRet);
  EXPECT_TRUE(without_service.data.liveAccountIds.empty());

  kit_->SetMeetingService(true);
  JoinRovorivResponse unknown;
  Parse(&unknown, R"({"live":{"liveAVRoomUids":[1,2]}})");
  EXPECT_TRUE(unknown.data.liveAccountIds.empty());
}

TEST_F(HttpReplyTest, AnonJoinReplyKeepsItsOwnFields) {
  AnonJoinResponse reply;
  Parse(&reply,
        R"({"rovorivId":"r1","shortId":"s1","appKey":"ak","imAppKey":"ik","lumrtcAppKey":"lk",)"
        R"("accountId":"a","accountToken":"t","imAccid":"ia","imToken":"it","avRoomCid":"cid",)"
        R"("avRoomUid":42,"avRoomCName":"cn","avRoomCheckSum":"sum","createTime":10,)"
        R"("duration":5,"audioAllMute":1,"sipCid":"sip","attendeeRecordOn":true,)"
        R"("rovorivUniqueId":"u","wbToken":"wt","live":{"title":"T","state":1}})");
  // The values are split between two places: the account and media-room values are members of the
  // reply itself, while the room's ids, duration, wbToken and live values go into data.
  EXPECT_EQ(reply.data.rovorivId, "r1");
  EXPECT_EQ(reply.data.shortId, "s1");
  EXPECT_EQ(reply.appKey, "ak");
  EXPECT_EQ(reply.imAppKey, "ik");
  EXPECT_EQ(reply.lumrtcAppKey, "lk");
  EXPECT_EQ(reply.accountId, "a");
  EXPECT_EQ(reply.accountToken, "t");
  EXPECT_EQ(reply.imAccid, "ia");
  EXPECT_EQ(reply.imToken, "it");
  EXPECT_EQ(reply.avRoomCid, "cid");
  EXPECT_EQ(reply.avRoomUid, 42u);
  EXPECT_EQ(reply.avRoomCName, "cn");
  EXPECT_EQ(reply.avRoomCheckSum, "sum");
  EXPECT_EQ(reply.createTime, 10u);
  // The media-room fields of the data stay empty; the unique id is not read.
  EXPECT_EQ(reply.data.avRoomCid, "");
  EXPECT_EQ(reply.data.avRoomUid, 0u);
  EXPECT_EQ(reply.data.lumrtcAppKey, "");
  EXPECT_EQ(reply.data.createTime, 0u);
  EXPECT_EQ(reply.data.rovorivUniqueId, "");
  EXPECT_EQ(reply.data.duration, 5u);
  EXPECT_EQ(reply.data.audioAllMute, 1);
  EXPECT_EQ(reply.data.chatRoomId, 0u);
  EXPECT_EQ(reply.data.sipCid, "sip");
  EXPECT_TRUE(reply.data.joinAttendeeRecordOn);
  EXPECT_EQ(reply.data.wbToken, "wt");
  EXPECT_EQ(reply.data.liveTitle, "");  // the anonymous reply reads no title
  EXPECT_EQ(reply.data.liveState, 1);
}

TEST_F(HttpReplyTest, CreateReply) {
  CreateRovorivResponse reply;
  Parse(&reply,
        R"({"rovorivId":"r","lumrtcAppKey":"lk","avRoomCid":"c","avRoomUid":3,"avRoomCName":"n",)"
        R"("avRoomCheckSum":"s","createTime":4,"nickName":"Ann","sipCid":"sip","shortId":"sh",)"
        R"("rovorivUniqueId":"u","chatRoomId":8,"attendeeRecordOn":true,"wbKey":"k",)"
        R"("wbAccid":"a","wbToken":"t"})");
  const CreateRovorivData& d = reply.data;
  EXPECT_EQ(d.rovorivId, "r");
  EXPECT_EQ(d.lumrtcAppKey, "lk");
  EXPECT_EQ(d.avRoomCid, "c");
  EXPECT_EQ(d.avRoomUid, 3u);
  EXPECT_EQ(d.avRoomCName, "n");
  EXPECT_EQ(d.avRoomCheckSum, "s");
  EXPECT_EQ(d.createTime, 4u);
  EXPECT_EQ(d.nickName, "Ann");
  EXPECT_EQ(d.sipCid, "sip");
  EXPECT_EQ(d.shortId, "sh");
  EXPECT_EQ(d.rovorivUniqueId, "u");
  EXPECT_EQ(d.chatRoomId, 8u);
  EXPECT_TRUE(d.attendeeRecordOn);
  EXPECT_EQ(d.wbKey, "k");
  EXPECT_EQ(d.wbAccid, "a");
  EXPECT_EQ(d.wbToken, "t");
  EXPECT_FALSE(d.coreFlag);
  EXPECT_EQ(d.wbExtra, "");
}

TEST_F(HttpReplyTest, ScheduleReplyReadsSceneNotControls) {
  ScheduleResponse reply;
  Parse(&reply,
        R"({"rovorivUniqueId":77,"rovorivId":"800","subject":"S","password":"p","extraData":"e",)"
        R"("startTime":1,"endTime":2,"createTime":3,"updateTime":4,"status":2,)"
        R"("settings":{"attendeeAudioOff":true,"attendeeRecordOn":true,)"
        R"("controls":[{"attendeeOff":1,"type":"video"}],)"
        R"("scene":{"code":"sc","roleTypes":[{"roleType":1,"maxCount":5,"accountIds":["a","b"]},)"
        R"({"roleType":2}]}},"live":{"enable":true,"liveUrl":"u","liveWebAccessControlLevel":3}})");
  const RoomItem& item = reply.item;
  EXPECT_EQ(item.rovorivUniqueId, 77u);
  EXPECT_EQ(item.rovorivId, "800");
  EXPECT_EQ(item.subject, "S");
  EXPECT_EQ(item.password, "p");
  EXPECT_EQ(item.extraData, "e");
  EXPECT_EQ(item.startTime, 1);
  EXPECT_EQ(item.endTime, 2);
  EXPECT_EQ(item.createTime, 3);
  EXPECT_EQ(item.updateTime, 4);
  EXPECT_EQ(item.status, 2);
  EXPECT_TRUE(item.settings.attendeeAudioOff);
  // The reply says true, but a schedule reply does not take this flag, nor the controls, nor the
  // live access level of 3, which stays 0. A list reply takes all three and leaves out the scene
  // code instead.
  EXPECT_FALSE(item.settings.attendeeRecordOn);
  EXPECT_TRUE(item.settings.controls.empty());
  EXPECT_EQ(item.settings.scene.code, "sc");
  ASSERT_EQ(item.settings.scene.roleTypes.size(), 2u);
  EXPECT_EQ(item.settings.scene.roleTypes[0].roleType, 1);
  EXPECT_EQ(item.settings.scene.roleTypes[0].maxCount, 5);
  EXPECT_EQ(item.settings.scene.roleTypes[0].accountIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item.settings.scene.roleTypes[1].roleType, 2);
  EXPECT_EQ(item.settings.scene.roleTypes[1].maxCount, 0);
  EXPECT_TRUE(item.liveEnable);
  EXPECT_EQ(item.liveUrl, "u");
  EXPECT_EQ(item.liveWebAccessControlLevel, 0);
}

TEST_F(HttpReplyTest, ListReplyMapsByIdAndLaterWins) {
  ListRoomResponse reply;
  // Five elements make three entries: the two with id 9 share one, and the element without an id
  // and the bare 7 share key 0. The map is ordered by id, so the reply's order is lost.
  Parse(&reply, R"({"rovorivList":[{"rovorivUniqueId":9,"subject":"first"},)"
                R"({"rovorivUniqueId":3,"subject":"other","settings":{"attendeeRecordOn":true,)"
                R"("controls":[{"attendeeOff":1,"type":"video"},{"attendeeOff":2,"type":"audio"},)"
                R"({"attendeeOff":3,"type":"screen"},{"type":"video"},{}],"scene":{"code":"sc"}},)"
                R"("live":{"enable":true,"liveWebAccessControlLevel":-2}},)"
                R"({"rovorivUniqueId":9,"subject":"second"},{"subject":"no id"},7]})");
  ASSERT_EQ(reply.rooms.size(), 3u);
  std::vector<uint64_t> ids;
  for (const auto& entry : reply.rooms) ids.push_back(entry.first);
  EXPECT_EQ(ids, (std::vector<uint64_t>{0, 3, 9}));
  EXPECT_EQ(reply.rooms[9].subject, "second");
  EXPECT_EQ(reply.rooms[0].rovorivUniqueId, 0u);  // a non-object element lands here as well
  const RoomItem& other = reply.rooms[3];
  EXPECT_TRUE(other.settings.attendeeRecordOn);
  EXPECT_EQ(other.settings.scene.code, "");
  ASSERT_EQ(other.settings.controls.size(), 5u);
  // Expected by position: audio is 0 and video 1, and screen or a missing type also reads as 0, so
  // it cannot be told from audio afterwards. A missing attendeeOff gives 0, while 2 and 3 are kept
  // as they are.
  const int types[] = {1, 0, 0, 1, 0};
  const int offs[] = {1, 2, 3, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(other.settings.controls[i].type, types[i]) << i;
    EXPECT_EQ(other.settings.controls[i].attendeeOff, offs[i]) << i;
  }
  // A negative level is kept here, unlike the beauty level, which becomes 0.
  EXPECT_EQ(other.liveWebAccessControlLevel, -2);
}

TEST_F(HttpReplyTest, ListReplyWithoutAnArray) {
  ListRoomResponse object_list, missing;
  // An object is not taken for a list of one, even though it looks like a single room.
  Parse(&object_list, R"({"rovorivList":{"rovorivUniqueId":1}})");
  Parse(&missing, "{}");
  EXPECT_TRUE(object_list.rooms.empty());
  EXPECT_TRUE(missing.rooms.empty());
}

TEST_F(HttpReplyTest, GlobalConfigSwitches) {
  GlobalConfigResponse reply;
  // A function is on when its status is the number 1: 2, a missing status and the text 1 leave it
  // off.
  Parse(&reply,
        R"({"deviceConfig":{"galleryPageSize":16},"focusSwitchInterval":5,"functionConfigs":{)"
        R"("beauty":{"status":1},"rovorivLive":{"status":2},"whiteboard":{"status":1},)"
        R"("rovorivRecord":{"status":1,"config":{"rovorivRecordAudioEnable":true,)"
        R"("rovorivRecordMode":2}},"chatroom":{},"sip":{"status":"1"}},)"
        R"("rovorivRecordVideoEnable":true,"rovorivRecordMode":9})");
  EXPECT_EQ(reply.galleryPageSize, 16u);
  EXPECT_EQ(reply.focusSwitchInterval, 5u);
  EXPECT_TRUE(reply.beautyEnabled);
  EXPECT_FALSE(reply.liveEnabled);
  EXPECT_TRUE(reply.whiteboardEnabled);
  EXPECT_TRUE(reply.recordEnabled);
  EXPECT_FALSE(reply.chatroomEnabled);
  EXPECT_FALSE(reply.sipEnabled);
  // Inside "config" wins; the top level is not read then.
  EXPECT_TRUE(reply.recordAudioEnabled);
  // True at the top level but absent from config, so it reads as false: the two places are not
  // merged key by key.
  EXPECT_FALSE(reply.recordVideoEnabled);
  EXPECT_EQ(reply.recordMode, 2);
}

TEST_F(HttpReplyTest, GlobalConfigRecordSettingsFromTheTopLevel) {
  GlobalConfigResponse reply;
  Parse(&reply, R"({"functionConfigs":{"rovorivLive":{"status":1},"rovorivRecord":{"status":0}},)"
                R"("rovorivRecordVideoEnable":true,"rovorivRecordMode":9})");
  EXPECT_EQ(reply.galleryPageSize, 0u);
  EXPECT_TRUE(reply.liveEnabled);
  // Status 0 turns recording off, yet the settings next to it are still read and do not depend on
  // this switch.
  EXPECT_FALSE(reply.recordEnabled);
  EXPECT_TRUE(reply.recordVideoEnabled);
  EXPECT_EQ(reply.recordMode, 9);
}

TEST_F(HttpReplyTest, FailedConfigKeepsEverythingOff) {
  GlobalConfigResponse reply;
  // The body alone would turn beauty on; status 500 keeps it from being read.
  reply.parse(500, R"({"code":200,"ret":{"functionConfigs":{"beauty":{"status":1}}}})");
  EXPECT_FALSE(reply.beautyEnabled);
  EXPECT_EQ(reply.code, 500);
}

TEST_F(HttpReplyTest, ChatroomLinksKeepTheirOrder) {
  GetChatroomInfoResponse reply, none;
  Parse(&reply, R"({"chatRoomLinks":["c:1","a:2","b:3"]})");
  Parse(&none, "{}");
  // The order c, a, b shows that the links are not sorted on the way.
  EXPECT_EQ(reply.chatRoomLinks, (std::vector<std::string>{"c:1", "a:2", "b:3"}));
  EXPECT_TRUE(none.chatRoomLinks.empty());
}

}  // namespace
}  // namespace ovroom
