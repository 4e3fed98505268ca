// The whiteboard controller: the page URL, the exact bridge call texts and their safety against
// hostile nicknames (checked by running them in node when it is installed), and the share and
// drawing-permission commands with the pushes the server answers them with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_test_support.h"
#include "controllers/ov_room_whiteboard_controller.h"
#include "extension/string_util.h"
#include "iov_room_whiteboard_controller.h"
#include "testing/javascript_runner.h"

namespace ovroom {
namespace {

// Runs a call text in node with a WebJSBridge that prints the UTF-8 bytes (hex) of the call's
// "param"."nickname"; false when node refused the text.
bool RunCallText(const std::string& call, std::string* nicknameHex) {
  // The folder is a local, so it stays until node has run the script and is gone when the function
  // returns.
  ov_testing::TempDir folder;
  const std::string script = folder.Child("call.js");
  // The bridge function is written ahead of the call, so the call text runs unchanged, as it would
  // in the page. Printing hex lets line breaks and control characters be compared byte for byte.
  EXPECT_TRUE(ov_testing::WriteFile(
      script,
      "function WebJSBridge(call) {\n"
      "  process.stdout.write(Buffer.from(call.param.nickname, 'utf8').toString('hex'));\n"
      "}\n" +
          call + "\n"));
  return ov_testing::RunJavaScript(script, nicknameHex) == 0;
}

// The object inside the call text, read as JSON; null when the text has not the call's shape.
Json::Value CallObject(const std::string& call) {
  // The text is `WebJSBridge(`, one JSON object, a line break and `);`. The head is 12 characters
  // long and the tail 3.
  const std::string head = "WebJSBridge(";
  const std::string tail = "\n);";
  // The order of the checks matters. The length test comes before the tail is compared, because
  // subtracting the tail's size from that of a shorter text would wrap around. With 12 + 3, a text
  // under 15 characters is turned away first.
  if (call.compare(0, head.size(), head) != 0 || call.size() < head.size() + tail.size() ||
      call.compare(call.size() - tail.size(), tail.size(), tail) != 0)
    return Json::Value();
  Json::Value object;
  // Reads what lies between head and tail: for a text of 40 characters, the 25 that start at index
  // 12.
  ReadJson(call.substr(head.size(), call.size() - head.size() - tail.size()), &object);
  return object;
}

// Board() asks the room for its controller at each use. DrawPermission acts as the server and not
// as a caller of the kit, so its effect arrives later and tests wait for the listener's report
// before they read the state.
class WhiteboardControllerTest : public ControllerKitTest {
 protected:
  IOVRoomWhiteboardController* Board() { return room_->getWhiteboardController(); }
  // The server grants (62) or revokes (63) drawing for the member with that uid.
  void DrawPermission(bool granted, uint64_t uid) {
    server_.PushCommand(granted ? 62 : 63, 0, R"({"sharedAvRoomUid":)" + std::to_string(uid) + "}");
  }
};

// Each nickname goes through three checks of growing strength: the raw text, a JSON parser, and a
// real JavaScript engine. The first two run on every machine, the last where node is installed.
TEST(WhiteboardCallText, HostileNicknamesStayValidJavaScriptStringLiterals) {
  // Each entry aims at another way to break the text: ending the literal, escaping its closing
  // quote, closing a surrounding script element, a line end inside a literal, raw control bytes,
  // characters outside ASCII, and template syntax.
  const std::vector<std::string> nicknames = {
      "plain",
      "quote \" and ' apostrophe",
      "back\\slash",
      "</script><script>alert(1)</script>",
      "line\xe2\x80\xa8separator and paragraph\xe2\x80\xa9separator",
      "new\nline\r\ttab",
      "control \x01\x1f",
      "\xe5\xbc\xa0\xe4\xb8\x89 \xf0\x9f\x98\x80",  // CJK and an emoji (a surrogate pair)
      "${template} `backtick`",
  };
  for (const std::string& nickname : nicknames) {
    SCOPED_TRACE(nickname);
    Json::Value param(Json::objectValue);
    param["nickname"] = nickname;
    const std::string call = WhiteboardCallText("jsLoginIMAndJoinWB", param);
    // Only ASCII in the text: nothing a JavaScript engine could take for a line end.
    for (unsigned char c : call) EXPECT_LT(c, 0x80) << call;
    // The slash of a closing tag must not directly follow the `<`, or an HTML parser could end a
    // script element in the middle of the call.
    EXPECT_EQ(std::string::npos, call.find("</")) << call;
    // A JSON parser reads the nickname back unchanged.
    EXPECT_EQ(nickname, CallObject(call)["param"]["nickname"].asString()) << call;
    if (!ov_testing::HasJavaScriptRunner()) continue;
    std::string hex;
    ASSERT_TRUE(RunCallText(call, &hex)) << call;
    EXPECT_EQ(obase::BinaryToHexString(nickname), hex) << call;
  }
  // Skipping comes after the loop, so the checks that need no node have run for every nickname by
  // then.
  if (!ov_testing::HasJavaScriptRunner()) GTEST_SKIP() << ov_testing::kNoJavaScriptRunner;
}

// The bytes ff and fe occur nowhere in UTF-8, and e2 80 is a three-byte character without its last
// byte. Just the call's shape and that node accepts it are checked; what the nickname turns into
// is left open.
TEST(WhiteboardCallText, InvalidUtf8StillGivesAValidCall) {
  Json::Value param(Json::objectValue);
  param["nickname"] = std::string("bad \xff\xfe and cut \xe2\x80");
  const std::string call = WhiteboardCallText("jsLoginIMAndJoinWB", param);
  EXPECT_TRUE(CallObject(call).isObject()) << call;
  if (!ov_testing::HasJavaScriptRunner()) GTEST_SKIP() << ov_testing::kNoJavaScriptRunner;
  std::string hex;
  EXPECT_TRUE(RunCallText(call, &hex)) << call;
}

// Outside a meeting the texts that depend on one are empty, so a host has nothing to run in the
// page. The commands fail with different codes: -3 for sharing, -1 for drawing permissions.
TEST_F(WhiteboardControllerTest, TextsWithoutAMeeting) {
  ASSERT_NE(nullptr, Board());
  EXPECT_EQ("https://127.0.0.1/whiteboard/stable/3.1.0/webview.html", Board()->getWhiteboardUrl());
  EXPECT_EQ("", Board()->login());
  EXPECT_EQ("", Board()->enableDraw());
  EXPECT_EQ("", Board()->setToolVisibility());
  EXPECT_EQ("", Board()->getWhiteboardSharerAccountId());
  EXPECT_FALSE(Board()->isDrawEnabled());
  EXPECT_FALSE(Board()->isWhiteboardSharing());
  // Always the same text.
  EXPECT_EQ("WebJSBridge({\"action\":\"jsLogoutIMAndLeaveWB\",\"param\":null}\n);",
            Board()->logout());
  EXPECT_EQ(Board()->logout(), Board()->logout());
  EXPECT_EQ(-3, Board()->startWhiteboardShare(nullptr));
  EXPECT_EQ(-3, Board()->stopWhiteboardShare(nullptr));
  EXPECT_EQ(-3, Board()->stopMemberWhiteboardShare("acc-2", nullptr));
  EXPECT_EQ(-1, Board()->grantDrawPermission("acc-2", nullptr));
  EXPECT_EQ(-1, Board()->revokeDrawPermission("acc-2", nullptr));
}

// The texts are compared as a whole, so the order of the keys counts: they stand in alphabetical
// order at every level. The same methods are called before and after the permission push, and only
// the state in between differs.
TEST_F(WhiteboardControllerTest, CallTextsFollowTheRecordsAtEachCall) {
  Enter();
  EXPECT_EQ(
      "WebJSBridge({\"action\":\"jsLoginIMAndJoinWB\",\"param\":{\"account\":\"fake-wb-account\","
      "\"appKey\":\"fake-wb-key\",\"channelName\":\"500\",\"debug\":false,\"nickname\":\"Me\","
      "\"platform\":\"pc\",\"record\":false,\"token\":\"fake-wb-token\"}}\n);",
      Board()->login());
  EXPECT_FALSE(Board()->isDrawEnabled());
  EXPECT_EQ(
      "WebJSBridge({\"action\":\"jsDirectCall\",\"param\":{\"action\":\"enableDraw\","
      "\"params\":[false],\"target\":\"drawPlugin\"}}\n);",
      Board()->enableDraw());
  // Without drawing permission the tools are hidden, except that the bottom left group names four
  // entries to exclude. Once drawing is granted, that list is gone and all four groups are
  // visible.
  EXPECT_EQ(
      "WebJSBridge({\"action\":\"jsDirectCall\",\"param\":{\"action\":\"setVisibility\","
      "\"params\":[{\"bottomLeft\":{\"exclude\":[\"fitToContentDoc\",\"zoomOut\",\"zoomLevel\","
      "\"zoomIn\"],\"visible\":false},\"bottomRight\":{\"visible\":false},\"left\":{\"visible\":"
      "false},\"topRight\":{\"visible\":false}}],\"target\":\"toolCollection\"}}\n);",
      Board()->setToolVisibility());

  // Uid 42 is the own member, so the push is reported for "fake-account". Waiting for that report
  // makes sure the state has changed before the texts are asked for again.
  DrawPermission(true, 42);
  EXPECT_EQ((Texts{"draw fake-account 1"}), InRoomAfter(1));
  EXPECT_TRUE(Board()->isDrawEnabled());
  EXPECT_TRUE(Board()->isMemberDrawEnabled("fake-account"));
  EXPECT_FALSE(Board()->getMemberExtraFlag("fake-account"));
  EXPECT_EQ(
      "WebJSBridge({\"action\":\"jsDirectCall\",\"param\":{\"action\":\"enableDraw\","
      "\"params\":[true],\"target\":\"drawPlugin\"}}\n);",
      Board()->enableDraw());
  EXPECT_EQ(
      "WebJSBridge({\"action\":\"jsDirectCall\",\"param\":{\"action\":\"setVisibility\","
      "\"params\":[{\"bottomLeft\":{\"visible\":true},\"bottomRight\":{\"visible\":true},"
      "\"left\":{\"visible\":true},\"topRight\":{\"visible\":true}}],\"target\":"
      "\"toolCollection\"}}\n);",
      Board()->setToolVisibility());
}

TEST_F(WhiteboardControllerTest, TheHostSharesByHostCommandAndHearsThePush) {
  // The member has to be known to the server and to have joined before the permission commands
  // below, which turn "acc-2" into uid 43. Reports from the joining are cleared, so the counts
  // given to InRoomAfter start at the share.
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();
  Reports done;
  ASSERT_EQ(0, Board()->startWhiteboardShare(Heard(&done)));
  // A host command names members by account and carries the sender's account as well. The member
  // commands further down carry uids instead.
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","userId":"fake-account",)"
                  R"("members":["fake-account"],"action":60})"),
            NextBody("rovoriv/control/host"));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("200 success", done.Texts()[0]);
  EXPECT_EQ((Texts{"board fake-account 0"}), InRoomAfter(1));
  EXPECT_TRUE(Board()->isWhiteboardSharing());
  EXPECT_EQ("fake-account", Board()->getWhiteboardSharerAccountId());

  // Permissions are member commands even from the host, with the member's uid.
  ASSERT_EQ(0, Board()->grantDrawPermission("acc-2", Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":62,"avRoomUids":[43]})"),
            NextBody("rovoriv/control/member"));
  // The reports add up: the list still holds the share from before, and the grant is its second
  // entry.
  EXPECT_EQ((Texts{"board fake-account 0", "draw acc-2 1"}), InRoomAfter(2));
  EXPECT_TRUE(Board()->isMemberDrawEnabled("acc-2"));
  ASSERT_EQ(0, Board()->revokeDrawPermission("acc-2", Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":63,"avRoomUids":[43]})"),
            NextBody("rovoriv/control/member", 2));
  EXPECT_TRUE(WaitUntil([&] { return !Board()->isMemberDrawEnabled("acc-2"); }));
  EXPECT_EQ(-1, Board()->grantDrawPermission("nobody", nullptr));

  ASSERT_EQ(0, Board()->stopMemberWhiteboardShare("fake-account", Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","userId":"fake-account",)"
                  R"("members":["fake-account"],"action":61})"),
            NextBody("rovoriv/control/host", 2));
  EXPECT_TRUE(WaitUntil([&] { return !Board()->isWhiteboardSharing(); }));
  // Four commands were given `done`: start, grant, revoke and stop. Their replies must be in
  // before it goes out of scope, as the completions write to it.
  ASSERT_TRUE(done.WaitFor(4));
}

// The counterpart of the host's test: the same actions 60 and 61 go out on the member path with
// uids, 42 for the own member and 43 for "acc-2". The last count shows that none took the host
// path.
TEST_F(WhiteboardControllerTest, AMemberSharesByMemberCommandWithUids) {
  EnterAsMember();
  Reports done;
  ASSERT_EQ(0, Board()->startWhiteboardShare(Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":60,"avRoomUids":[42]})"),
            NextBody("rovoriv/control/member"));
  EXPECT_EQ((Texts{"board fake-account 0"}), InRoomAfter(1));
  EXPECT_TRUE(Board()->isWhiteboardSharing());
  // Another member's board: the member is looked up; an unknown one is refused.
  EXPECT_EQ(-2, Board()->stopMemberWhiteboardShare("nobody", nullptr));
  // "acc-2" shares nothing here, and the command is sent all the same: the controller looks up the
  // member, not whether that member's board is open.
  ASSERT_EQ(0, Board()->stopMemberWhiteboardShare("acc-2", nullptr));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":61,"avRoomUids":[43]})"),
            NextBody("rovoriv/control/member", 2));
  ASSERT_EQ(0, Board()->stopWhiteboardShare(Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":61,"avRoomUids":[42]})"),
            NextBody("rovoriv/control/member", 3));
  EXPECT_TRUE(WaitUntil([&] { return !Board()->isWhiteboardSharing(); }));
  EXPECT_EQ(0u, Sent("rovoriv/control/host"));
  // Both replies are in before `done` goes: the stop's reply may come after its push.
  ASSERT_TRUE(done.WaitFor(2));
}

TEST_F(WhiteboardControllerTest, TheLoginCallCarriesAHostileNicknameIntact) {
  // Pasted in unescaped, this would end the string, an object and the call, then run code of its
  // own. Behind that come a closing script tag, a Unicode line separator and a character outside
  // ASCII.
  const std::string nickname = "\"});alert(1);</script>\xe2\x80\xa8\xe5\xbc\xa0";
  // The nickname enters with the meeting here, so the test covers the way from the member's record
  // to the login text, not just the text builder.
  Enter(nickname);
  const std::string call = Board()->login();
  EXPECT_EQ(nickname, CallObject(call)["param"]["nickname"].asString()) << call;
  if (!ov_testing::HasJavaScriptRunner()) GTEST_SKIP() << ov_testing::kNoJavaScriptRunner;
  std::string hex;
  ASSERT_TRUE(RunCallText(call, &hex)) << call;
  EXPECT_EQ(obase::BinaryToHexString(nickname), hex);
}

TEST_F(WhiteboardControllerTest, AnotherMembersShareIsNotMine) {
  EnterAsMember();
  server_.PushCommand(60, 0, R"({"sharerAvRoomUid":43,"operatorAvRoomUid":43})");
  EXPECT_EQ((Texts{"board acc-2 0"}), InRoomAfter(1));
  EXPECT_EQ("acc-2", Board()->getWhiteboardSharerAccountId());
  // Someone is sharing, yet the answer is false: this asks about the own member's board only. The
  // sharer's account tells whether anybody shares.
  EXPECT_FALSE(Board()->isWhiteboardSharing());
}

}  // namespace
}  // namespace ovroom
