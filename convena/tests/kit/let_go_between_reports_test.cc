// Some events tell the host several things one after another (a failed join, then the end; the
// duration, then the join time; a meeting-wide mute, the speaker and the self-unmute rule; the
// meeting's end). A host that lets the kit go inside the first of them hears none of the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// Lets the kit go inside the `occurrence`th report named `text`, then counts what is heard.
struct LetGoMoment {
  std::string text;
  int occurrence = 1;
  std::function<void()> letGo;
  std::atomic<int> seen{0};
  std::atomic<bool> passed{false};

  void Heard(const std::string& heard) {
    if (heard != text || ++seen != occurrence) return;
    letGo();
    passed = true;
  }
};

class LetGoInRoom : public InRoom {
 public:
  explicit LetGoInRoom(LetGoMoment* moment) : moment_(moment) {}
  void onRoomDurationReceived(const int64_t* duration) override {
    InRoom::onRoomDurationReceived(duration);
    moment_->Heard("duration");
  }
  void onAllAudioMuteChanged(bool muted) override {
    InRoom::onAllAudioMuteChanged(muted);
    moment_->Heard("all audio");
  }
  void onAllVideoMuteChanged(bool muted) override {
    InRoom::onAllVideoMuteChanged(muted);
    moment_->Heard("all video");
  }
  void onActiveSpeakerChanged(const std::string& id, const std::string& nick) override {
    InRoom::onActiveSpeakerChanged(id, nick);
    moment_->Heard("speaker");
  }

 private:
  LetGoMoment* moment_;
};

class LetGoLifeCycle : public LifeCycle {
 public:
  explicit LetGoLifeCycle(LetGoMoment* moment) : moment_(moment) {}
  void onRoomJoinFailed(int reason) override {
    LifeCycle::onRoomJoinFailed(reason);
    moment_->Heard("failed");
  }

 private:
  LetGoMoment* moment_;
};

class LetGoBetweenReportsTest : public InRoomKitTest {
 protected:
  void LetGo(bool release) {
    if (release) createOVConvena()->release();
    destroyOVConvena();
  }
  // What the host heard so far.
  size_t HeardCount() { return host_.reports.Texts().size() + life_host_.reports.Texts().size(); }

  LetGoMoment moment_;
  LetGoInRoom host_{&moment_};
  LetGoLifeCycle life_host_{&moment_};
};

enum class PassRoad { kFailedJoin, kJoin, kPush, kLeave };

struct ReportPass {
  const char* name;
  const char* first;  // the report the kit is let go in
  int occurrence;     // the how-manieth such report
  PassRoad road;
  int type = 0;  // a push's command
  int sub = 0;
  const char* data = "";
};

void PrintTo(const ReportPass& pass, std::ostream* os) { *os << pass.name; }

class EachPassTest : public LetGoBetweenReportsTest,
                     public ::testing::WithParamInterface<std::tuple<ReportPass, bool>> {
 protected:
  // Brings the kit to where `pass` starts and starts it; `host_` and `life_host_` listen.
  void Start(const ReportPass& pass) {
    if (pass.road == PassRoad::kPush || pass.road == PassRoad::kLeave) {
      ASSERT_NO_FATAL_FAILURE(EnterWithTwoMembers());
    } else {
      LogIn();
    }
    room_->setListener(&host_);
    room_->setLifeCycleListener(&life_host_);
    switch (pass.road) {
      case PassRoad::kFailedJoin: {
        ov_testing::FakeMeetingReply broken;
        broken.code = 500;
        broken.msg = "no such meeting";
        broken.ret_json.clear();
        server_.SetReply("rovoriv/info", broken);
        [[fallthrough]];
      }
      case PassRoad::kJoin: {
        // Not waited for: the kit may be let go in the join's reports.
        JoinParams params;
        params.roomId = "1000000001";
        params.nickName = "Me";
        ASSERT_EQ(0, room_->joinRoom(params, JoinOptions(), nullptr));
        break;
      }
      case PassRoad::kPush:
        server_.PushCommand(pass.type, pass.sub, pass.data);
        break;
      case PassRoad::kLeave:
        ASSERT_EQ(0, room_->leaveCurrentRoom(false));
        break;
    }
  }
};

TEST_P(EachPassTest, ALetGoInsideTheFirstReportHearsNoneOfTheRest) {
  const ReportPass& pass = std::get<0>(GetParam());
  const bool release = std::get<1>(GetParam());
  std::atomic<size_t> heard_at_let_go{0};
  moment_.text = pass.first;
  moment_.occurrence = pass.occurrence;
  moment_.letGo = [&] {
    LetGo(release);
    heard_at_let_go = HeardCount();
  };
  ASSERT_NO_FATAL_FAILURE(Start(pass));
  ASSERT_TRUE(WaitUntil([&] { return moment_.passed.load(); }))
      << ::testing::PrintToString(host_.reports.Texts())
      << ::testing::PrintToString(life_host_.reports.Texts());
  // The next kit waits for the old one's teardown: whatever it still had to say, it said.
  ASSERT_NO_FATAL_FAILURE(OpenKit());
  EXPECT_EQ(heard_at_let_go.load(), HeardCount())
      << ::testing::PrintToString(host_.reports.Texts())
      << ::testing::PrintToString(life_host_.reports.Texts());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, EachPassTest,
    ::testing::Combine(::testing::Values(
                           // "failed 2", then "ended".
                           ReportPass{"FailedJoin", "failed", 1, PassRoad::kFailedJoin},
                           // "duration 0", then "join time".
                           ReportPass{"DurationThenJoinTime", "duration", 1, PassRoad::kJoin},
                           // "all audio 1", then "speaker /" and "self audio 0".
                           ReportPass{"AllAudioMuted", "all audio", 1, PassRoad::kPush, 100, 1,
                                      R"({"oper_user":"","mute_audio":2})"},
                           // "all video 1", then "self video 0".
                           ReportPass{"AllVideoMuted", "all video", 1, PassRoad::kPush, 101, 1,
                                      R"({"oper_user":"","mute_video":2})"},
                           // The leave's own "speaker /"; then at the meeting's end "speaker /",
                           // then "live 1", "board  1" and "ended".
                           ReportPass{"MeetingEnd", "speaker", 2, PassRoad::kLeave}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ReportPass, bool>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "AfterRelease" : "");
    });

}  // namespace
}  // namespace ovroom
