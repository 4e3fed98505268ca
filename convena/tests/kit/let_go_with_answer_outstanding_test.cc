// The host lets the kit go while an answer is outstanding at the meeting server: the let-go does
// not wait for the server, and the dropped request's answer reaches neither the kit nor the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// The request whose answer is outstanding.
enum class Road {
  kMemberFetch,  // a member's record, asked for by its channel join (command channel)
  kReSync,       // the whole member list, asked for by a channel rejoin (command channel)
  kJoin,         // the join's meeting information (REST)
};

// What the server does with the answer.
enum class Answer {
  kHeld,     // made and held before its first byte
  kStalled,  // half its body sent, the rest never
};

struct LetGoCase {
  const char* name;
  Road road;
  Answer answer;
};

void PrintTo(const LetGoCase& entry, std::ostream* out) { *out << entry.name; }

class LetGoTest : public InRoomKitTest, public ::testing::WithParamInterface<LetGoCase> {
 protected:
  std::string Path() const {
    return GetParam().road == Road::kJoin ? "rovoriv/joinInfo" : "rovoriv/info";
  }
  // Makes the next request to the case's path outstanding as the case says.
  void KeepNextAnswer() {
    if (GetParam().answer == Answer::kHeld) {
      server_.HoldReplies(Path(), 1);
      return;
    }
    ov_testing::FakeMeetingReply stalled = server_.CannedReply(Path());
    stalled.transport.stall_ms = -1;
    server_.SetReply(Path(), stalled);
  }
  void Ask() {
    switch (GetParam().road) {
      case Road::kMemberFetch:
        // A member the server lists after the join: the kit asks for its record alone.
        server_.AddMember(MemberJson("acc-9", 77, 1));
        ASSERT_TRUE(standin::InjectUserJoined(77, ""));
        break;
      case Road::kReSync:
        server_.PushCommand(106, 0, R"({"room_cid":"500"})");
        break;
      case Road::kJoin: {
        JoinParams params;
        params.roomId = "1000000001";
        params.nickName = "Me";
        ASSERT_EQ(0, room_->joinRoom(params, JoinOptions(), [this](int code, const std::string&) {
          join_.Add(std::to_string(code));
        }));
        break;
      }
    }
  }
  // The reports the host has heard so far.
  size_t Heard() {
    return in_room_.reports.Texts().size() + life_.reports.Texts().size() +
           kicks_.reports.Texts().size() + join_.Texts().size();
  }

  Reports join_;
};

TEST_P(LetGoTest, ReturnsWithoutWaitingForTheServerAndTheAnswerReachesNobody) {
  if (GetParam().road == Road::kJoin) {
    LogIn();
  } else {
    Enter();
  }
  const size_t asked = server_.RequestsFor(Path()).size();
  KeepNextAnswer();
  Ask();
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor(Path()).size() > asked; }));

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
  EXPECT_TRUE(join_.Texts().empty());
  const Texts reports = in_room_.reports.Texts();
  EXPECT_EQ(reports.end(), std::find(reports.begin(), reports.end(), "joined acc-9"));
}

INSTANTIATE_TEST_SUITE_P(
    Outstanding, LetGoTest,
    ::testing::Values(LetGoCase{"MemberFetchHeld", Road::kMemberFetch, Answer::kHeld},
                      LetGoCase{"MemberFetchStalled", Road::kMemberFetch, Answer::kStalled},
                      LetGoCase{"ReSyncHeld", Road::kReSync, Answer::kHeld},
                      LetGoCase{"ReSyncStalled", Road::kReSync, Answer::kStalled},
                      LetGoCase{"JoinHeld", Road::kJoin, Answer::kHeld},
                      LetGoCase{"JoinStalled", Road::kJoin, Answer::kStalled}),
    [](const ::testing::TestParamInfo<LetGoCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ovroom
