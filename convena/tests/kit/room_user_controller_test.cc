// The member management controller against the fake meeting server: the nickname over REST, the
// host and member commands over the command channel, and the checks that keep a command unsent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controller_test_support.h"
#include "iov_room_user_controller.h"

namespace ovroom {
namespace {

// Checks both results of a member command: the int returned at once and the server's answer, which
// reaches the completion later as "code message". 0 means the command was sent; -3 means not
// logged in, -1 no meeting and -7 not the host, and with these nothing goes out. The tests
// therefore compare return values first, then count requests by path with Sent() or compare their
// JSON bodies, and wait wherever the server has to act.
class RoomUserControllerTest : public ControllerKitTest {
 protected:
  IOVRoomUserController* Users() { return room_->getUserController(); }
};

// The checks have an order. With neither login nor meeting the first four calls give -3, and after
// the login the two tried again give -1. hostAction42ToAll() gives -1 and not -7 there, so the
// meeting is looked for before the host role.
TEST_F(RoomUserControllerTest, WithoutAMeetingNothingIsSent) {
  ASSERT_NE(nullptr, Users());
  // Not logged in: the operations that need the account say so first.
  EXPECT_EQ(-3, Users()->memberAction58Or59(true, nullptr));
  EXPECT_EQ(-3, Users()->hostAction42("acc-2", nullptr));
  EXPECT_EQ(-3, Users()->hostAction42ToAll(nullptr));
  EXPECT_EQ(-3, Users()->hostAction20Or21("acc-2", true, nullptr));
  // The others need only a meeting record.
  EXPECT_EQ(-1, Users()->changeMyNickname("New", nullptr));
  EXPECT_EQ(-1, Users()->hostAction22("acc-2", nullptr));
  EXPECT_EQ(-1, Users()->hostAction0("acc-2", nullptr));
  LogIn();
  EXPECT_EQ(-1, Users()->memberAction58Or59(false, nullptr));
  EXPECT_EQ(-1, Users()->hostAction42ToAll(nullptr));
  EXPECT_EQ(0u, Sent("rovoriv/control/host") + Sent("rovoriv/control/member") +
                    Sent("rovoriv/member/modify"));
}

TEST_F(RoomUserControllerTest, TheHostsCommandsGoOutWithTheirActionAndMembers) {
  Enter();
  struct Case {
    const char* name;
    // Returns the command's immediate code; the server's answer goes to the completion passed in.
    std::function<int(IOVRoomUserController*, const OVCommandCompletion&)> send;
    const char* path;
    const char* body;
  };
  // The bool picks the action: true sends 58 or 20, false 59 or 21. Host commands also carry the
  // sender's userId, member commands only the meeting and the action. Action 0 has to appear in
  // the body although it is zero.
  const Case cases[] = {
      {"22", [](auto* c, auto& done) { return c->hostAction22("acc-2", done); },
       "rovoriv/control/host",
       R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],"action":22})"},
      {"0", [](auto* c, auto& done) { return c->hostAction0("acc-2", done); },
       "rovoriv/control/host",
       R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],"action":0})"},
      {"58", [](auto* c, auto& done) { return c->memberAction58Or59(true, done); },
       "rovoriv/control/member", R"({"rovorivId":"1000000001","action":58})"},
      {"59", [](auto* c, auto& done) { return c->memberAction58Or59(false, done); },
       "rovoriv/control/member", R"({"rovorivId":"1000000001","action":59})"},
      {"42", [](auto* c, auto& done) { return c->hostAction42("acc-2", done); },
       "rovoriv/control/host",
       R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],"action":42})"},
      // No "members" at all: empty arrays are left out.
      {"42 to all", [](auto* c, auto& done) { return c->hostAction42ToAll(done); },
       "rovoriv/control/host", R"({"rovorivId":"1000000001","userId":"fake-account","action":42})"},
      {"20", [](auto* c, auto& done) { return c->hostAction20Or21("acc-2", true, done); },
       "rovoriv/control/host",
       R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],"action":20})"},
      {"21", [](auto* c, auto& done) { return c->hostAction20Or21("acc-2", false, done); },
       "rovoriv/control/host",
       R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],"action":21})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows share a path and the counts add up over the loop. The second row, for example,
    // finds one host request already there and so waits for the second.
    const size_t before = Sent(c.path);
    Reports done;
    ASSERT_EQ(0, c.send(Users(), Heard(&done)));
    // Both sides are parsed JSON, so the order of the keys does not matter, but an extra or
    // missing key fails.
    EXPECT_EQ(Parse(c.body), NextBody(c.path, before + 1));
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_EQ("200 success", done.Texts()[0]);
  }
}

TEST_F(RoomUserControllerTest, AMemberWhoIsNotTheHostIsRefusedTheHostOnlyCommands) {
  EnterAsMember();
  EXPECT_EQ(-7, Users()->hostAction42("acc-2", nullptr));
  EXPECT_EQ(-7, Users()->hostAction42ToAll(nullptr));
  EXPECT_EQ(-7, Users()->hostAction20Or21("acc-2", true, nullptr));
  // Must stay ahead of the calls below, which use the same path and are sent.
  EXPECT_EQ(0u, Sent("rovoriv/control/host"));
  // These carry no host check: the server decides.
  EXPECT_EQ(0, Users()->hostAction22("acc-2", nullptr));
  EXPECT_EQ(0, Users()->hostAction0("acc-2", nullptr));
  EXPECT_EQ(0, Users()->memberAction58Or59(true, nullptr));
  // The calls return 0 before the server has the requests, so the counts are waited for: two on
  // the host path, one on the member path.
  EXPECT_TRUE(WaitUntil([&] { return Sent("rovoriv/control/host") == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return Sent("rovoriv/control/member") == 1; }));
}

TEST_F(RoomUserControllerTest, ANicknameChangeReachesTheRecordsThroughTheServersPush) {
  Enter();
  Reports done;
  // The quotes in the name check that it is escaped in the request and read back unchanged from
  // the push.
  ASSERT_EQ(0, Users()->changeMyNickname("Neue \"Name\"", Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","nickName":"Neue \"Name\""})"),
            NextBody("rovoriv/member/modify"));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("200 success", done.Texts()[0]);
  // The record follows the push and not the completion, so this wait has to come before the
  // nickname is read.
  EXPECT_EQ((Texts{"nick fake-account Neue \"Name\""}), InRoomAfter(1));
  EXPECT_EQ("Neue \"Name\"", room_->getMyMember()->getNickName());
}

TEST_F(RoomUserControllerTest, ARefusalReachesTheCompletionAndA401LeavesTheMeeting) {
  Enter();
  ov_testing::FakeMeetingReply refused;
  refused.code = 403;
  refused.msg = "not allowed";
  server_.SetReply("rovoriv/member/modify", refused);
  Reports nick;
  ASSERT_EQ(0, Users()->changeMyNickname("X", Heard(&nick)));
  ASSERT_TRUE(nick.WaitFor(1));
  EXPECT_EQ("403 not allowed", nick.Texts()[0]);

  ov_testing::FakeMeetingReply expired;
  expired.code = 401;
  expired.msg = "token expired";
  server_.SetReply("rovoriv/control/host", expired);
  // Drops the reports from entering the meeting, so that the first one afterwards is the effect of
  // the 401.
  life_.reports.Clear();
  Reports done;
  // Still 0, which shows that the 403 before it ended neither the login nor the meeting; the 401
  // itself arrives only through the completion.
  ASSERT_EQ(0, Users()->hostAction42ToAll(Heard(&done)));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("401 token expired", done.Texts()[0]);
  ASSERT_TRUE(life_.reports.WaitFor(1));
  EXPECT_EQ("left", life_.reports.Texts()[0]);
}

}  // namespace
}  // namespace ovroom
