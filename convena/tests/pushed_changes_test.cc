#include "services/rovoriv/pushed_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct ReplayCase {
  const char* name;
  MemberFields answer;
  int audio;  // after the replay
};

// Each case's answer, asked for at `askedAt`, goes through the pushes to its audio, and the
// replay says whether it changed.
void ExpectReplays(const PushedChanges& pushes, uint64_t askedAt,
                   const std::vector<ReplayCase>& cases) {
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemberFields answer = c.answer;
    EXPECT_EQ(c.audio != c.answer.audio, pushes.replay(askedAt, &answer));
    EXPECT_EQ(c.audio, answer.audio);
  }
}

// An answer goes through the changes pushed after it was asked for, in their order and only
// those about its member; what was pushed before the ask is in the answer already.
TEST(PushedChangesTest, AnAnswerTakesThePushesMadeSinceItWasAskedForInTheirOrder) {
  PushedChanges pushes;
  const uint64_t early = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Account("acc-3"), SetAudio(3));
  const uint64_t late = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Everyone(), MuteAllButTheSpeaking());
  pushes.beginPush();
  pushes.pushToMembers(Target::Uid(50), SetAudio(1));
  ExpectReplays(
      pushes, early,
      {
          {"acc-3, asked first: its mute, then the meeting's", Record("acc-3", 46, 1), 4},
          {"acc-2, asked first: the meeting's only, and it speaks", Record("acc-2", 43, 1), 1},
          {"acc-2, muted, asked first: the meeting's", Record("acc-2", 43, 2), 4},
          {"uid 50, asked first: the meeting's, then its own", Record("acc-4", 50, 2), 1},
      });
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

// A change pushed by uid is bound to the account that had the uid when it came: an answer that
// names another account with the uid (the server gave it on) or that account with another uid
// goes through nothing.
TEST(PushedChangesTest, AChangeByUidStaysWithTheAccountThatHadTheUid) {
  PushedChanges pushes;
  const uint64_t asked = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::AccountWithUid("acc-7", 77), SetAudio(3));
  ExpectReplays(pushes, asked,
                {
                    {"the account that had the uid", Record("acc-7", 77, 1), 3},
                    {"the account the uid went to", Record("acc-8", 77, 1), 1},
                    {"the account with another uid", Record("acc-7", 78, 1), 1},
                });
}

// A host change moves the host's role: an answer whose only change is its role changed.
TEST(PushedChangesTest, ARoleChangeAloneChangesTheAnswer) {
  PushedChanges pushes;
  const uint64_t asked = pushes.ask();
  pushes.beginPush();
  pushes.pushToMembers(Target::Everyone(), [](MemberFields& fields) {
    fields.roleType = fields.accountId == "acc-3" ? 2 : 1;
  });
  MemberFields answer = Record("acc-3", 46, 1);
  answer.roleType = 1;
  EXPECT_TRUE(pushes.replay(asked, &answer));
  EXPECT_EQ(2, answer.roleType);
}

}  // namespace
}  // namespace ovroom
