#include "services/rovoriv/pushed_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace ovroom {
namespace {

using Target = PushedChanges::Target;

MemberFields Record(const std::string& account, uint64_t uid, int audio) {
  MemberFields fields;
  fields.accountId = account;
  fields.avRoomUid = uid;
  fields.audio = audio;
  return fields;
}

PushedChanges::MemberEdit SetAudio(int audio) {
  return [audio](MemberFields& fields) { fields.audio = audio; };
}

// "4" mutes those whose audio is not on, as the whole-meeting command does.
PushedChanges::MemberEdit MuteAllButTheSpeaking() {
  return [](MemberFields& fields) {
    if (fields.audio != 1) fields.audio = 4;
  };
}

// An answer goes through the changes pushed after it was asked for, in their order and only
// those about its member; what was pushed before the ask is in the answer already.
TEST(PushedChangesTest, AnAnswerTakesThePushesMadeSinceItWasAskedForInTheirOrder) {
  struct Case {
    const char* name;
    MemberFields answer;
    int audio;  // after the replay
  };
  PushedChanges pushes;
  const uint64_t early = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Account("acc-3"), SetAudio(3));
  const uint64_t late = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Everyone(), MuteAllButTheSpeaking());
  pushes.beginPush();
  pushes.pushToMembers(Target::Uid(50), SetAudio(1));
  const Case cases[] = {
      {"acc-3, asked first: its mute, then the meeting's", Record("acc-3", 46, 1), 4},
      {"acc-2, asked first: the meeting's only, and it speaks", Record("acc-2", 43, 1), 1},
      {"acc-2, muted, asked first: the meeting's", Record("acc-2", 43, 2), 4},
      {"uid 50, asked first: the meeting's, then its own", Record("acc-4", 50, 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemberFields answer = c.answer;
    EXPECT_EQ(c.audio != c.answer.audio, pushes.replay(early, &answer));
    EXPECT_EQ(c.audio, answer.audio);
  }
  // Asked after acc-3's mute, which the answer holds already.
  MemberFields three = Record("acc-3", 46, 3);
  pushes.replay(late, &three);
  EXPECT_EQ(4, three.audio);
  MemberFields newest = Record("acc-3", 46, 1);
  EXPECT_FALSE(pushes.replay(pushes.ask(), &newest));
  EXPECT_EQ(1, newest.audio);
}

// Pushes are kept only while an answer asked before them is awaited.
TEST(PushedChangesTest, PushesAreKeptUntilTheAnswersAskedBeforeThemAreIn) {
  PushedChanges pushes;
  pushes.beginPush();
  pushes.pushToMembers(Target::Everyone(), SetAudio(2));  // nobody waits: not kept
  const uint64_t first = pushes.ask();
  const uint64_t second = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Account("acc-3"), SetAudio(3));
  MemberFields oldest = Record("acc-2", 43, 1);
  EXPECT_FALSE(pushes.replay(0, &oldest));
  EXPECT_EQ(1, oldest.audio);
  pushes.answered(first);
  MemberFields answer = Record("acc-3", 46, 1);
  EXPECT_TRUE(pushes.replay(second, &answer));
  EXPECT_EQ(3, answer.audio);
  pushes.answered(second);
  answer = Record("acc-3", 46, 1);
  EXPECT_FALSE(pushes.replay(second, &answer));
  EXPECT_EQ(1, answer.audio);
}

}  // namespace
}  // namespace ovroom
