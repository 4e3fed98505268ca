// The host lets the kit go while a command's answer is outstanding at the meeting server: the let
// go does not wait for the server, and the dropped request's answer reaches neither the kit nor
// the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// What the server does with the outstanding answer.
enum class Answer {
  kHeld,     // made and held before its first byte
  kStalled,  // half its body sent, the rest never
};

struct LetGoCase {
  const char* name;
  bool member_fetch;  // else a re-sync of the whole member list
  Answer answer;
};

void PrintTo(const LetGoCase& entry, std::ostream* out) { *out << entry.name; }

class LetGoTest : public InRoomKitTest, public ::testing::WithParamInterface<LetGoCase> {
 protected:
  // Makes the next meeting-information request outstanding as the case says.
  void KeepNextAnswer() {
    if (GetParam().answer == Answer::kHeld) {
      server_.HoldReplies("rovoriv/info", 1);
      return;
    }
    ov_testing::FakeMeetingReply stalled = server_.CannedReply("rovoriv/info");
    stalled.transport.stall_ms = -1;
    server_.SetReply("rovoriv/info", stalled);
  }
  // The reports the host has heard so far.
  size_t Heard() {
    return in_room_.reports.Texts().size() + life_.reports.Texts().size() +
           kicks_.reports.Texts().size();
  }
};

TEST_P(LetGoTest, ReturnsWithoutWaitingForTheServerAndTheAnswerReachesNobody) {
  Enter();
  const size_t asked = server_.RequestsFor("rovoriv/info").size();
  KeepNextAnswer();
  if (GetParam().member_fetch) {
    // A member the server lists after the join: its channel join asks for its record alone.
    server_.AddMember(MemberJson("acc-9", 77, 1));
    ASSERT_TRUE(standin::InjectUserJoined(77, ""));
  } else {
    server_.PushCommand(106, 0, R"({"room_cid":"500"})");  // a channel rejoin re-syncs
  }
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() > asked; }));

  IOVConvena* kit = createOVConvena();  // the fixture's kit
  // Generous against the 2 s it must stay under, far below the transport's 15 s limit.
  EXPECT_LT(ov_testing::MillisecondsTaken([kit] {
              kit->release();
              destroyOVConvena();
            }),
            5000);

  const size_t heard = Heard();
  server_.transport().ReleaseAllHeld();
  EXPECT_TRUE(WaitUntil([&] { return server_.transport().HeldCount() == 0; }));
  EXPECT_EQ(heard, Heard());
  const Texts reports = in_room_.reports.Texts();
  EXPECT_EQ(reports.end(), std::find(reports.begin(), reports.end(), "joined acc-9"));
}

INSTANTIATE_TEST_SUITE_P(Outstanding, LetGoTest,
                         ::testing::Values(LetGoCase{"MemberFetchHeld", true, Answer::kHeld},
                                           LetGoCase{"MemberFetchStalled", true, Answer::kStalled},
                                           LetGoCase{"ReSyncHeld", false, Answer::kHeld},
                                           LetGoCase{"ReSyncStalled", false, Answer::kStalled}),
                         [](const ::testing::TestParamInfo<LetGoCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace ovroom
