// The in-room side of a joined meeting end to end: members admitted once both the fake meeting
// server and the media engine stand-in know them, channel events, statistics, the server's pushed
// commands through the IM stand-in, and the member re-sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "../posted_before.h"
#include "in_room_test_support.h"

namespace ovroom {
namespace {

class InRoomServiceTest : public InRoomKitTest {};

TEST_F(InRoomServiceTest, QueriesBeforeAnyMeetingGiveEmptyAnswers) {
  EXPECT_EQ(nullptr, room_->getMember("fake-account"));
  // The list starts with one null entry so that the empty result proves the call clears what it is
  // handed, even when it has no member to give.
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members{nullptr};
  EXPECT_EQ(0, room_->getAllMembers(members));
  EXPECT_TRUE(members.empty());
  EXPECT_EQ(0, room_->getMemberCount());
  EXPECT_FALSE(room_->isRoomLocked());
  EXPECT_FALSE(room_->isHost("fake-account"));
  EXPECT_FALSE(room_->amIHost());
  EXPECT_EQ("", room_->getRoomId());
  // With no meeting the call still returns 0, so its return value does not tell whether a request
  // was sent. The host command test below counts the server's requests for that reason.
  EXPECT_EQ(0, room_->hostCommand(true));
  EXPECT_TRUE(room_->getInviteList().empty());
  // A second createOVConvena() has to lead to the same in-room service, or listeners set through
  // one handle would not hear what the other does.
  EXPECT_EQ(room_, createOVConvena()->getInRoomService());
}

TEST_F(InRoomServiceTest, TheOwnMemberIsAdmittedAtTheChannelJoinWithItsDevices) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  // More lines may follow the fifth, so just the first five are compared. Their order is part of
  // the check: duration and join time come before the own member's devices, and those before its
  // "joined".
  const Texts reports = InRoomAfter(5);
  EXPECT_EQ((Texts{"duration 0", "join time", "video fake-account 1", "audio fake-account 1",
                   "joined fake-account"}),
            Texts(reports.begin(), reports.begin() + 5));
  // Index 2 is the own member's video line, which has to come on thread 3 like the other in-room
  // reports checked here.
  EXPECT_EQ(3, in_room_.reports.ThreadIds()[2]);
  EXPECT_EQ(1, in_room_.members_seen.load());  // the query ran inside the notification
  ASSERT_NE(nullptr, room_->getMyMember());
  EXPECT_TRUE(room_->amIHost());
  EXPECT_EQ("1000000001", room_->getRoomId());
  // Local video follows the server's record of the own member.
  ASSERT_FALSE(standin::CallsNamed("enableLocalVideo").empty());
  // The last call is what counts, since earlier ones may have set another state before the
  // server's record was applied.
  EXPECT_EQ("1", standin::CallsNamed("enableLocalVideo").back().args);
  // The room info keeps a member list of its own, and it must hold the own member by now as well.
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> copy;
  room_->getRoomInfo()->getRoomUidList(copy);
  EXPECT_EQ(1u, copy.size());
}

// The guest case has to come first: the loop logs in for the second case and never logs out, and
// the login decides which of the two join requests is used.
TEST_F(InRoomServiceTest, GuestAndMemberJoinsBothReportTheDurationAndTheJoinTime) {
  struct Case {
    const char* name;
    const char* path;  // the join request of the road
    bool logged_in;
  } cases[] = {
      {"guest", "rovoriv/anonymousJoinInfo", false},
      {"member", "rovoriv/joinInfo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply carries a duration and a "live" object without the independent chat-room key.
    ov_testing::FakeMeetingReply reply = ov_testing::FakeMeetingServer::CannedReply(c.path);
    const size_t at = reply.ret_json.find(R"("duration":0)");
    // Without this stop, a canned reply that no longer holds the text would make replace() throw
    // std::out_of_range at npos instead of failing with a readable message.
    ASSERT_NE(std::string::npos, at);
    // The 12 is the length of the text searched for: ten characters for the quoted word, one for
    // the colon and one for the zero. Another search text needs another length.
    reply.ret_json.replace(at, 12, R"("duration":5400)");
    server_.SetReply(c.path, reply);
    if (c.logged_in) LogIn();
    life_.reports.Clear();
    in_room_.reports.Clear();
    // Taken before the join and again once "connected" was heard, so the reported join time must
    // lie between the two. Both ends are inclusive, because a quick join can begin and end within
    // one second.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    Reports completion;
    Join(&completion);
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    const Texts reports = InRoomAfter(2);
    EXPECT_EQ((Texts{"duration 5400", "join time"}), Texts(reports.begin(), reports.begin() + 2));
    // The comparison above looks at two lines only, and this count catches a second duration
    // report further down the list.
    EXPECT_EQ(1, std::count(reports.begin(), reports.end(), "duration 5400"));
    EXPECT_EQ(3, in_room_.reports.ThreadIds()[0]);
    EXPECT_GE(in_room_.join_time.load(), before);  // whole seconds since 1970
    EXPECT_LE(in_room_.join_time.load(), after);
    ASSERT_NE(nullptr, room_->getRoomInfo());
    EXPECT_EQ(5400, room_->getRoomInfo()->getDuration());
    EXPECT_TRUE(room_->getRoomInfo()->getLiveInfo().chatRoomIndependent);
    EXPECT_TRUE(room_->getRoomInfo()->getLiveInfo().chatRoomEnabled);
    // Leaving returns 0 at once, while the end of the meeting is reported later. The wait for
    // "ended" keeps that line out of the next case's cleared list and lets the next join start
    // from an ended meeting.
    EXPECT_EQ(0, room_->leaveCurrentRoom(false));
    ASSERT_TRUE(WaitUntil([&] { return life_.reports.Texts().back() == "ended"; }));
  }
}

// Uses four members: the own one, acc-2, a hidden one with role 4, and one the server learns of
// after the join. The count goes 1, 2, 3, 4 as they are admitted and back to 2 after two leave.
TEST_F(InRoomServiceTest, MembersNeedBothTheServerAndTheChannel) {
  server_.AddMember(MemberJson("acc-2", 43, 1));
  server_.AddMember(MemberJson("acc-hidden", 44, 4));
  Enter();
  // Listed by the server, not yet in the channel: invisible.
  EXPECT_EQ(1, room_->getMemberCount());
  RemoteJoins("acc-2", 43);
  EXPECT_EQ((Texts{"joined acc-2"}), in_room_.reports.Texts());
  // A hidden member is admitted but never announced.
  ASSERT_TRUE(standin::InjectUserJoined(44, "acc-hidden"));
  // A hidden member's admission brings no line to wait for, so the count is polled instead. Three
  // means the own member, acc-2 and the hidden one, so getMemberCount() includes hidden members.
  ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 3; }));
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  room_->getMembers(members, {4});
  ASSERT_EQ(1u, members.size());
  // An empty role list selects nobody rather than everybody, and the entry left from the query
  // above is cleared.
  room_->getMembers(members, {});
  EXPECT_TRUE(members.empty());
  // A uid the server did not list is fetched alone, then admitted.
  server_.AddMember(MemberJson("acc-late", 45, 0));
  ASSERT_TRUE(standin::InjectUserJoined(45, "acc-late"));
  ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 4; }));
  const auto infos = server_.RequestsFor("rovoriv/info");
  // The searched text has a space on both sides of the colon, as the request body is written. The
  // latest request must name uid 45, the one just injected.
  EXPECT_NE(std::string::npos, infos.back().body.find("\"avRoomUid\" : 45"));
  EXPECT_EQ(1, Member("acc-late")->getRoleType());  // 0 becomes member
  // Leaving: hidden members hear only "left".
  ASSERT_TRUE(standin::InjectUserLeft(44, 0));
  ASSERT_TRUE(standin::InjectUserLeft(43, 0));
  // Seven lines are due: two joins, two lines for the hidden member's leaving and three for
  // acc-2's. The hidden member has no "removed" line, though its hands line still comes.
  InRoomAfter(7);
  Settle();
  EXPECT_EQ((Texts{"joined acc-2", "joined acc-late", "left acc-hidden 2", "hands acc-hidden 2 -1",
                   "left acc-2 1", "removed acc-2", "hands acc-2 2 -1"}),
            in_room_.reports.Texts());
  EXPECT_EQ(2, room_->getMemberCount());
}

// The leaving member holds both roles, so the two clearing lines must come before its own "left",
// and a listener never sees a host or focus who is already gone.
TEST_F(InRoomServiceTest, AHostWhoIsAlsoFocusLeavingClearsBothInOrder) {
  server_.AddMember(MemberJson("acc-2", 43, 2));
  // Patched before entering, so that the kit learns of host and focus from the meeting's own data
  // and not from a pushed command.
  server_.PatchMeeting(R"({"hostAccountId":"acc-2","focusAccountId":"acc-2"})");
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();
  ASSERT_TRUE(standin::InjectUserLeft(43, 0));
  // The two spaces in "focus  0" enclose an empty account id: the focus is taken away without
  // naming a successor.
  EXPECT_EQ((Texts{"host -", "focus  0", "left acc-2 1", "removed acc-2", "hands acc-2 2 -1"}),
            InRoomAfter(5));
  EXPECT_EQ("", room_->getRoomInfo()->getHostAccountId());
  EXPECT_EQ("", room_->getRoomInfo()->getFocusAccountId());
}

TEST_F(InRoomServiceTest, ActiveSpeakerStatisticsAndNetworkQuality) {
  EnterWithTwoMembers();
  in_room_.reports.Clear();
  // Quality and loss stay at 3 and 7, so each member shows up as "3,7," and its volume, and only
  // the volume tells the reports apart.
  auto audio = [](uint64_t uid, int volume) {
    ovrtc::RemoteAudioStats entry{};
    entry.uid = uid;
    entry.quality = 3;
    entry.packetLossRate = 7;
    entry.volume = volume;
    return entry;
  };
  // Volume 10 does not qualify: statistics only.
  ASSERT_TRUE(standin::InjectRemoteAudioStats({audio(43, 10)}));
  ASSERT_TRUE(stats_.reports.WaitFor(1));
  // One unknown uid voids the whole report (kept as the kit always did).
  ASSERT_TRUE(standin::InjectRemoteAudioStats({audio(43, 50), audio(999, 60)}));
  // 11 qualifies; the louder of two wins.
  ASSERT_TRUE(standin::InjectRemoteAudioStats({audio(43, 11), audio(46, 30)}));
  // The count is 2 after three injections, because the one with uid 999 produced no statistics.
  // Had it been used for the speaker, acc-2 at volume 50 would have been announced first, which
  // the whole-list comparison below rules out.
  ASSERT_TRUE(stats_.reports.WaitFor(2));
  // Within the switch interval: statistics, no new speaker.
  ASSERT_TRUE(standin::InjectRemoteAudioStats({audio(43, 80)}));
  ASSERT_TRUE(stats_.reports.WaitFor(3));
  Settle();
  EXPECT_EQ((Texts{"audio stats acc-2:3,7,10", "audio stats acc-2:3,7,11 acc-3:3,7,30",
                   "audio stats acc-2:3,7,80"}),
            stats_.reports.Texts());
  // Four reports give a single speaker line. acc-2 at 80 is louder than acc-3 was at 30, but it
  // comes too soon after the switch, so this step relies on the injections following each other
  // quickly.
  EXPECT_EQ((Texts{"speaker acc-3/Nick-acc-3"}), in_room_.reports.Texts());
  EXPECT_EQ("acc-3", room_->getRoomInfo()->getActiveSpeakerAccountId());

  // Network quality: a zero leaves a value, only changes are told.
  Member("acc-2")->update([](MemberFields& fields) {
    // Known starting values make the result traceable. The engine then reports up 0 and down 3, so
    // up keeps its 1, down goes from 2 to 3, and the line reads "1 3".
    fields.upNetworkQuality = 1;
    fields.downNetworkQuality = 2;
  });
  ASSERT_TRUE(standin::InjectNetworkQuality({{43, 0, 3}, {999, 1, 1}, {46, 0, 0}}));
  ASSERT_TRUE(stats_.reports.WaitFor(4));
  // acc-3 had zeros and so no change, and uid 999 is unknown, and neither appears. Here an unknown
  // uid is skipped and the others are still told, unlike in the audio statistics.
  EXPECT_EQ("network acc-2 1 3", stats_.reports.Texts()[3]);

  // Video statistics by named fields.
  ovrtc::LocalVideoLayerStats local{};
  // The values all differ, so two fields swapped on the way to the listener would show in the
  // text.
  local.layerType = 1;
  local.width = 640;
  local.height = 360;
  local.sentBitrate = 700;
  local.sentFrameRate = 15;
  ASSERT_TRUE(standin::InjectLocalVideoStats({local}));
  ASSERT_TRUE(stats_.reports.WaitFor(5));
  EXPECT_EQ("local video fake-account:1,640,360,700,15,", stats_.reports.Texts()[4]);

  // The speaker leaving clears it first.
  in_room_.reports.Clear();
  ASSERT_TRUE(standin::InjectUserLeft(46, 0));
  // "speaker /" has an empty account and an empty nickname. Only the first line is compared, as
  // the lines of the leaving itself come after it.
  EXPECT_EQ("speaker /", InRoomAfter(1)[0]);
}

TEST_F(InRoomServiceTest, DeviceEventsAndRemoteVolumesReachTheInRoomListenerOnTheDeviceThread) {
  EnterWithTwoMembers();
  in_room_.devices.Clear();
  ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("mic-2", ovrtc::kAudioDeviceRecord));
  ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("spk-2", ovrtc::kAudioDevicePlayout));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("spk-1", ovrtc::kAudioDevicePlayout, 0));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("mic-1", ovrtc::kAudioDeviceRecord, 3));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("other", 3, 1));  // no listener hears it
  ASSERT_TRUE(standin::InjectVideoDeviceStateChanged("cam-1", 0, 5));
  ASSERT_TRUE(standin::InjectLocalAudioVolume(33));
  // A uid that is no member is left out; the engine's total stays.
  ASSERT_TRUE(standin::InjectRemoteAudioVolumes({{46, 40, 0}, {999, 50, 0}, {43, 20, 1}}, 90));
  // Eight events were injected, and the one of device type 3 reaches no listener, which leaves
  // seven.
  ASSERT_TRUE(in_room_.devices.WaitFor(7)) << ::testing::PrintToString(in_room_.devices.Texts());
  // States arrive simplified: 0 stays 0, while the microphone's 3 and the camera's 5 both become
  // 1. The remote total is still 90, although 40 and 20 are all that remain after uid 999 is left
  // out.
  EXPECT_EQ(
      (Texts{"default record mic-2", "default playout spk-2", "playout spk-1 0", "record mic-1 1",
             "camera cam-1 1", "local volume 33", "remote volumes acc-3:40 acc-2:20 total 90"}),
      in_room_.devices.Texts());
  for (int64_t thread : in_room_.devices.ThreadIds()) EXPECT_EQ(1, thread);

  // Without a listener nothing is told, and a listener set again hears the next event.
  room_->removeListener(&in_room_);
  ASSERT_TRUE(standin::InjectLocalAudioVolume(1));
  // The flush comes first, so that the event is already posted to the device thread when the next
  // step waits for that thread. Otherwise the listener could be set again early enough to hear
  // volume 1.
  ASSERT_TRUE(standin::Flush());
  // The device thread ran the event posted before.
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadDevice));
  room_->setListener(&in_room_);
  ASSERT_TRUE(standin::InjectLocalAudioVolume(2));
  // Seven lines came before, so the eighth must be volume 2. If the event sent without a listener
  // had been kept and told later, "local volume 1" would take that place.
  ASSERT_TRUE(in_room_.devices.WaitFor(8));
  EXPECT_EQ("local volume 2", in_room_.devices.Texts().back());
}

// One pushed command, the records it leaves and what the listener and the engine heard.
struct CommandCase {
  const char* name;
  // A change of this value from one case to the next makes the loop leave and join again, which
  // also brings the records back to what the server says.
  bool own_is_host;
  int type;
  int sub_type;
  const char* data;
  // The complete list of in-room lines the command causes, in order and without the marker's line.
  // An empty list states that nothing may be told.
  Texts heard;
  Texts engine;
  // Looks at the records after the lists were compared. It may be null when the lines say enough.
  std::function<void(RovorivService*)> check;
};

// The cases share a meeting as long as the own role stays the same, so records carry over and
// their order matters. "State 4 leaves the unmuted own member", for one, needs "own audio on" just
// before it. Moving or removing a case can change what later ones hear.
TEST_F(InRoomServiceTest, EachPushedCommandChangesRecordsEngineAndListener) {
  const std::vector<CommandCase> cases = {
      {"mute all, self on not allowed",
       false,
       100,
       1,
       R"({"oper_user":"","mute_audio":2})",
       {"all audio 1", "speaker /", "self audio 0", "audio fake-account 2", "audio acc-3 2"},
       {"muteLocalAudioStream(1)"},
       [](RovorivService* room) {
         EXPECT_TRUE(room->getRoomInfo()->isAudioAllMute());
         EXPECT_FALSE(room->allowSelfAudioOn());
         // acc-2 is the host in this case through the patched meeting, although its member entry
         // carries role 0.
         EXPECT_EQ(1, MemberOf(room, "acc-2")->getAudioStatus());  // the host is skipped
       }},
      {"mute all, self on allowed",
       false,
       100,
       2,
       R"({"oper_user":"","mute_audio":2})",
       {"all audio 1", "speaker /", "self audio 1", "hands fake-account 2 -1",
        "audio fake-account 2", "hands acc-3 2 -1", "audio acc-3 2"},
       {"muteLocalAudioStream(1)"},
       [](RovorivService* room) { EXPECT_TRUE(room->allowSelfAudioOn()); }},
      {"state 4 skips only members whose audio is on",
       false,
       100,
       0,
       R"({"oper_user":"","mute_audio":4})",
       {"speaker /", "self audio 1", "audio fake-account 4", "audio acc-3 4"},
       {"muteLocalAudioStream(1)"},
       nullptr},
      {"own audio on",
       false,
       100,
       0,
       R"({"oper_user":"fake-account","mute_audio":1})",
       {"audio fake-account 1"},
       {"muteLocalAudioStream(0)"},
       nullptr},
      {"state 4 leaves the unmuted own member",
       false,
       100,
       0,
       R"({"oper_user":"","mute_audio":4})",
       {"speaker /", "self audio 1", "audio acc-3 4"},
       {},
       nullptr},
      {"one member with subtype 4",
       false,
       100,
       4,
       R"({"oper_user":"acc-3","mute_audio":2})",
       {"hands acc-3 3 -1", "audio acc-3 2"},
       {},
       [](RovorivService* room) {
         // Muting one member with subtype 4 leaves its hand at status 3, whereas the mute of all
         // above, with subtype 2, put it at 2.
         EXPECT_EQ(3, MemberOf(room, "acc-3")->getHandsUpInfo().status);
       }},
      {"the host's own hand is not told",
       false,
       100,
       4,
       R"({"oper_user":"acc-2","mute_audio":2})",
       {"audio acc-2 2"},
       {},
       nullptr},
      {"own audio as the host",
       true,
       100,
       0,
       R"({"oper_user":"fake-account","mute_audio":2})",
       {"audio fake-account 2"},
       {"muteLocalAudioStream(1)"},  // a command naming the host reaches its microphone
       nullptr},
      {"own video off",
       false,
       101,
       0,
       R"({"oper_user":"fake-account","mute_video":2})",
       {"video fake-account 2"},
       {"enableLocalVideo(0)"},
       nullptr},
      {"video all",
       false,
       101,
       1,
       R"({"oper_user":"","mute_video":2})",
       {"all video 1", "self video 0", "video fake-account 2", "video acc-3 2"},
       {"enableLocalVideo(0)"},
       [](RovorivService* room) { EXPECT_TRUE(room->getRoomInfo()->isVideoAllMute()); }},
      {"focus",
       false,
       102,
       0,
       R"({"oper_user":"acc-3","is_focus":true})",
       {"focus acc-3 1"},
       {},
       [](RovorivService* room) { EXPECT_EQ("acc-3", room->getRoomInfo()->getFocusAccountId()); }},
      {"nickname",
       false,
       104,
       0,
       R"({"user_id":"acc-3","nick":"Three"})",
       {"nick acc-3 Three"},
       {},
       [](RovorivService* room) { EXPECT_EQ("Three", MemberOf(room, "acc-3")->getNickName()); }},
      {"nickname of nobody", false, 104, 0, R"({"user_id":"nobody","nick":"X"})", {}, {}, nullptr},
      {"own video on",
       false,
       101,
       0,
       R"({"oper_user":"fake-account","mute_video":1})",
       {"video fake-account 1"},
       {"enableLocalVideo(1)"},
       nullptr},
      {"screen share started",
       false,
       105,
       0,
       R"({"oper_user":"acc-3","user_id":"acc-3","screen_sharing":1})",
       {"hands acc-3 2 -1", "share acc-3 0"},
       {},
       [](RovorivService* room) {
         EXPECT_TRUE(MemberOf(room, "acc-3")->isScreenSharing());
         EXPECT_EQ("acc-3", room->getRoomInfo()->getScreenSharerAccountId());
       }},
      {"own share stopped by another member",
       false,
       105,
       0,
       R"({"oper_user":"fake-account","user_id":"fake-account","screen_sharing":0,)"
       R"("oper_user_av_room_uid":46})",
       {"share fake-account 2"},
       {"stopScreenCapture()", "enableLocalVideo(1)"},
       nullptr},
      {"own share stopped by itself",
       false,
       105,
       0,
       R"({"oper_user":"fake-account","user_id":"fake-account","screen_sharing":0,)"
       R"("oper_user_av_room_uid":42})",
       {"share fake-account 1"},
       {"stopScreenCapture()", "enableLocalVideo(1)"},
       nullptr},
      {"meeting locked",
       false,
       107,
       0,
       R"({"join_control_type":2})",
       {"lock 1"},
       {},
       [](RovorivService* room) { EXPECT_TRUE(room->isRoomLocked()); }},
      {"hands up",
       false,
       111,
       1,
       R"({"oper_user":"acc-3","hands_up":{"handsUpTime":77}})",
       {"hands acc-3 1 77"},
       {},
       nullptr},
      {"hand agreed",
       false,
       111,
       3,
       R"({"oper_user":"acc-3","hands_up":{"handsUpTime":78}})",
       {"hands acc-3 4 78"},
       {},
       nullptr},
      {"own hand put down unmutes",
       false,
       111,
       4,
       R"({"oper_user":"fake-account"})",
       {"hands fake-account 3 -1"},
       {"muteLocalAudioStream(0)"},
       nullptr},
      {"hands up of another subtype", false, 111, 9, R"({"oper_user":"acc-3"})", {}, {}, nullptr},
      {"live",
       false,
       114,
       0,
       R"({"state":2,"title":"T","password":"p","live_layout":2,"live_av_room_uids":[46,999]})",
       {"live 2"},
       {},
       [](RovorivService* room) {
         const OVRoomLiveInfo live = room->getRoomInfo()->getLiveInfo();
         EXPECT_EQ("T", live.title);
         EXPECT_EQ(2, live.layout);
         // The command lists uids 46 and 999. 46 is translated to acc-3, and 999 belongs to no
         // member and is left out.
         EXPECT_EQ((std::vector<std::string>{"acc-3"}), live.liveAccountIds);
       }},
      {"invite",
       false,
       115,
       0,
       R"({"inviteeId":"sip-9","inviteType":2,"inviterUid":1})",
       {"invite sip-9"},
       {},
       [](RovorivService* room) { EXPECT_TRUE(room->getInviteList().empty()); }},
      {"whiteboard started by me",
       false,
       60,
       0,
       R"({"sharerAvRoomUid":42,"operatorAvRoomUid":42,"sharerImAccid":"im-1"})",
       {"board fake-account 0"},
       {},
       [](RovorivService* room) {
         EXPECT_TRUE(room->getRoomInfo()->isWhiteboardSharing());
         // Sharer uid 42 is the own member, who may draw from the start without a separate draw
         // command.
         EXPECT_TRUE(MemberOf(room, "fake-account")->isWhiteboardInteract());
       }},
      {"draw permission",
       false,
       62,
       0,
       R"({"sharedAvRoomUid":46})",
       {"draw acc-3 1"},
       {},
       [](RovorivService* room) { EXPECT_TRUE(MemberOf(room, "acc-3")->isWhiteboardInteract()); }},
      {"draw permission revoked",
       false,
       63,
       0,
       R"({"sharedAvRoomUid":46})",
       {"draw acc-3 0"},
       {},
       [](RovorivService* room) { EXPECT_FALSE(MemberOf(room, "acc-3")->isWhiteboardInteract()); }},
      {"draw permission granted again",
       false,
       62,
       0,
       R"({"sharedAvRoomUid":46})",
       {"draw acc-3 1"},
       {},
       nullptr},
      {"whiteboard stopped by the host",
       false,
       61,
       0,
       R"({"sharerAvRoomUid":42,"operatorAvRoomUid":43})",
       {"board fake-account 2"},
       {},
       [](RovorivService* room) {
         EXPECT_FALSE(room->getRoomInfo()->isWhiteboardSharing());
         EXPECT_FALSE(MemberOf(room, "fake-account")->isWhiteboardInteract());
         // acc-3 was granted drawing again in the case before, so this shows that stopping the
         // board takes the permission from members other than the sharer too.
         EXPECT_FALSE(MemberOf(room, "acc-3")->isWhiteboardInteract());
       }},
      {"unknown type", false, 99, 0, R"({"oper_user":"acc-3"})", {}, {}, nullptr},
  };
  server_.AddMember(MemberJson("acc-2", 43, 0));
  server_.AddMember(MemberJson("acc-3", 46, 0, 1, 1));
  bool entered_as_host = true;
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Joins anew for the first case and whenever the role changes. With one host case in the
    // middle of the table that makes three joins.
    if (room_->status() != kRovorivConnected || entered_as_host != c.own_is_host) {
      if (room_->status() == kRovorivConnected) {
        room_->leaveCurrentRoom(false);
        ASSERT_TRUE(WaitUntil([&] { return room_->status() == kRovorivIdle; }));
      }
      // An empty patch leaves the own account as the host, as in a plain join, and the other one
      // hands that role to acc-2.
      server_.PatchMeeting(c.own_is_host ? "{}" : R"({"hostAccountId":"acc-2"})");
      server_.ResetReplies();
      life_.reports.Clear();
      // Counted before the join, since the server's log runs on over all joins. Each join here is
      // expected to ask for the info twice, hence the wait for two more.
      const size_t infos = server_.RequestsFor("rovoriv/info").size();
      if (auth_->getLoginState() != kLoginStateLoggedIn) LogIn();
      Reports completion;
      Join(&completion);
      ASSERT_TRUE(life_.reports.WaitFor(2));
      ASSERT_TRUE(
          WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == infos + 2; }));
      // Pushes reach the kit through this poll, so it has to be running before the first command
      // is sent.
      ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
      // The request count shows only that the server was asked. The answers must be handled too,
      // or a late one could change the records in the middle of a case.
      SettleCommands();
      ASSERT_TRUE(standin::InjectUserJoined(43, "acc-2"));
      ASSERT_TRUE(standin::InjectUserJoined(46, "acc-3"));
      ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 3; }));
      Settle();
      entered_as_host = c.own_is_host;
    }
    // Cleared after everything from the entry has settled, so that the two lists hold just what
    // this command causes.
    in_room_.reports.Clear();
    standin::ClearCalls();
    server_.PushCommand(c.type, c.sub_type, c.data);
    // A marker command behind it proves everything before it was handled.
    server_.PushCommand(115, 0, R"({"inviteeId":"marker"})");
    ASSERT_TRUE(WaitUntil([&] {
      const Texts texts = in_room_.reports.Texts();
      return !texts.empty() && texts.back() == "invite marker";
    }));
    Settle();
    Texts heard = in_room_.reports.Texts();
    // Takes off the marker, which the wait above found at the end. The "invite" case keeps its own
    // line, as that names another invitee.
    heard.pop_back();
    EXPECT_EQ(c.heard, heard);
    Texts engine = EngineCalls();
    // Queries of the connection state change nothing and may come at any time, so they are
    // dropped. rfind with position 0 is a test for the beginning of the text.
    engine.erase(std::remove_if(engine.begin(), engine.end(),
                                [](const std::string& call) {
                                  return call.rfind("getConnectionState", 0) == 0;
                                }),
                 engine.end());
    EXPECT_EQ(c.engine, engine);
    if (c.check) c.check(room_);
    // Index 0 exists even in cases that hear nothing, because the marker's line is in the list.
    EXPECT_EQ(3, in_room_.reports.ThreadIds()[0]);
  }
}

TEST_F(InRoomServiceTest, BadPushesAreDroppedAndLeaveTheRecordsAlone) {
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();
  // Plain auto takes a copy of the fields, so the later comparison is with the values from before
  // the pushes.
  const auto before = Member("acc-2")->read();
  for (const char* body : {
           R"(not json)",
           R"({"type":"100","data":{}})",
           R"({"type":100,"subType":0,"data":{"oper_user":5,"mute_audio":"x"}})",
           R"({"type":104,"data":{"user_id":"nobody","nick":"X"}})",
           R"({"type":111,"subType":1,"data":{"oper_user":"nobody"}})",
           R"({"type":62,"data":{"sharedAvRoomUid":18446744073709551615}})",
           R"({"type":62,"data":{"sharedAvRoomUid":-1}})",
           R"({"type":105,"data":[1,2]})",
           R"({"type":4242,"data":{}})",
       }) {
    // Sent as raw message bodies, because several are not valid commands: broken text, a type
    // given as a string, wrongly typed fields, and uids that are negative or far too large.
    server_.PushMessage("fake-im-account", body);
  }
  // A uid outside the request's 32 bits is never fetched as somebody else.
  const size_t infos = server_.RequestsFor("rovoriv/info").size();
  // The low 32 bits of this uid are 43, so cutting it to 32 bits would turn it into acc-2. The
  // request count taken just before shows whether a fetch was made.
  ASSERT_TRUE(standin::InjectUserJoined(0x100000000ull + 43, "wide"));
  // A valid command behind the bad ones: once its "lock 1" is heard, the pushes before it have
  // been dealt with and none of them stopped the handling of commands.
  server_.PushCommand(107, 0, R"({"join_control_type":2})");
  ASSERT_TRUE(WaitUntil([&] {
    const Texts texts = in_room_.reports.Texts();
    return !texts.empty() && texts.back() == "lock 1";
  }));
  Settle();
  // Unreadable content leaves the processors' defaults: the screen-share handler hears an empty
  // user stop sharing; nobody's record changes.
  const Texts reports = in_room_.reports.Texts();
  EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "share  1"));
  EXPECT_EQ(before.nickName, Member("acc-2")->getNickName());
  EXPECT_EQ(before.handsUp.status, Member("acc-2")->getHandsUpInfo().status);
  EXPECT_FALSE(Member("acc-2")->isWhiteboardInteract());
  // Compared after the settling, so a fetch started late for the wide uid would be counted as
  // well.
  EXPECT_EQ(infos, server_.RequestsFor("rovoriv/info").size());
  EXPECT_EQ(2, room_->getMemberCount());
}

TEST_F(InRoomServiceTest, ACommandPushedAsTheJoinReSyncsOutlivesTheReSyncsOlderAnswer) {
  // The server locks the meeting as the join's re-sync reaches it: its answer, made first, still
  // says open, and it is held until the pushed lock was handled.
  server_.PushAfterJoin(107, 0, R"({"join_control_type":2})");
  // Both this and the push are arranged before the join, since the re-sync follows the join
  // without a further call from the test.
  server_.HoldReplies("rovoriv/info", 1, 2);
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_TRUE(WaitUntil([&] {
    const Texts reports = in_room_.reports.Texts();
    return std::find(reports.begin(), reports.end(), "lock 1") != reports.end();
  }));
  // The older answer must really be held back here and be let go only after "lock 1" was heard. In
  // the other order the lock would simply come last and the test would prove nothing.
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  server_.transport().ReleaseHeld(1);
  SettleCommands();
  Settle();
  EXPECT_TRUE(room_->isRoomLocked());
  const Texts reports = in_room_.reports.Texts();
  // The end state alone could hide a short change back to open, so the lines are searched for a
  // "lock 0" as well.
  EXPECT_EQ(reports.end(), std::find(reports.begin(), reports.end(), "lock 0"));
}

TEST_F(InRoomServiceTest, CommandsAreDroppedUnlessConnected) {
  Enter();
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.PushDisconnect("fake-im-account");
  // The entry already left "connecting" and "connected" in this list, which makes "lost" the third
  // line and the later "connected" the fifth.
  ASSERT_EQ("lost", LifeAfter(3)[2]);
  server_.PushCommand(107, 0, R"({"join_control_type":2})");
  // The command has met the meeting while it was lost before the connection comes back: the
  // IM client handed it to thread 5, which handed it to thread 3.
  ASSERT_TRUE(server_.WaitUntilPushesTaken("fake-im-account"));
  // The two threads are settled in the order of the hand-over. The other way round, thread 5 could
  // still pass the command on after thread 3 was found idle, and it would be met by a restored
  // connection.
  SettleThread(obase::kThreadCommandChannel);
  Settle();
  server_.PushRelogin("fake-im-account", 200, 3);
  ASSERT_EQ("connected", LifeAfter(5)[4]);
  Settle();
  EXPECT_FALSE(room_->isRoomLocked());
  for (const std::string& text : in_room_.reports.Texts()) EXPECT_NE("lock 1", text);
}

TEST_F(InRoomServiceTest, ReSyncReportsExactlyTheDifferences) {
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();
  // The replies are put back first and then patched, so the changes below are the only ones the
  // re-sync can find.
  server_.ResetReplies();
  server_.PatchMeeting(R"({"joinControlType":2,"audioAllMute":1,"focusAccountId":"acc-2",)"
                       R"("live":{"enable":true,"state":0,"liveAVRoomUids":[43]}})");
  // The same account again with audio 2 where it had 1: this is the member difference among the
  // room's.
  server_.AddMember(MemberJson("acc-2", 43, 1, 2, 1));
  // A rejoin of this channel re-syncs.
  server_.PushCommand(106, 0, R"({"room_cid":"500"})");
  const Texts reports = InRoomAfter(4);
  Settle();
  // Five things differ on the server and four are told. The new live uid list has no line, and is
  // checked in the records below, where uid 43 has become acc-2.
  EXPECT_EQ((Texts{"lock 1", "all audio 1", "focus acc-2 1", "audio acc-2 2"}),
            in_room_.reports.Texts());
  EXPECT_EQ((std::vector<std::string>{"acc-2"}),
            room_->getRoomInfo()->getLiveInfo().liveAccountIds);
  EXPECT_EQ(2, Member("acc-2")->getAudioStatus());
  // Nothing changed: nothing told.
  in_room_.reports.Clear();
  server_.PushCommand(106, 0, R"({"room_cid":"500"})");
  // Another channel's id must not start a re-sync, while the 500 before it is this meeting's.
  server_.PushCommand(106, 0, R"({"room_cid":"other"})");
  // acc-2 is the focus already, yet the command is told again: pushed commands are reported
  // without a comparison, and re-syncs only by difference. That makes its line usable as a marker
  // here.
  server_.PushCommand(102, 0, R"({"oper_user":"acc-2","is_focus":true})");
  EXPECT_EQ((Texts{"focus acc-2 1"}), InRoomAfter(1));
  SettleCommands();  // the re-sync's reply
  Settle();
  EXPECT_EQ((Texts{"focus acc-2 1"}), in_room_.reports.Texts());
}

TEST_F(InRoomServiceTest, ReSyncTellsEachChangedMemberAndRoomFieldAndNothingElse) {
  EnterWithTwoMembers();
  in_room_.reports.Clear();
  server_.ResetReplies();
  server_.PatchMeeting(R"({"hostAccountId":"acc-2","screenSharersAccountId":["acc-3"]})");
  // acc-2 raised its hand and stopped its video meanwhile; acc-3 is unchanged.
  server_.AddMember(R"({"accountId":"acc-2","nickName":"Nick-acc-2","avRoomUid":43,"audio":1,)"
                    R"("video":2,"screenSharing":0,"clientType":4,"status":1,"roleType":1,)"
                    R"("whiteBoardInteract":0,"memberTag":"",)"
                    R"("handsUps":[{"handsUpType":1,"status":1,"handsUpTime":5}]})");
  // Holding the pointer keeps the old object alive, so the new record cannot be created at the
  // same address and pass for the old one in the comparison below.
  const std::shared_ptr<IOVInRoomUserInfo> unchanged_before = room_->getMember("acc-3");
  server_.PushCommand(106, 0, R"({"room_cid":"500"})");
  InRoomAfter(4);
  SettleCommands();
  Settle();
  // Room fields are told before members' fields. The hand's time is told as -1 although the
  // server's record says 5, and acc-3 has no line of its own beyond the share.
  EXPECT_EQ((Texts{"host acc-2", "share acc-3 0", "hands acc-2 1 -1", "video acc-2 2"}),
            in_room_.reports.Texts());
  EXPECT_EQ("acc-2", room_->getRoomInfo()->getHostAccountId());
  EXPECT_EQ("acc-3", room_->getRoomInfo()->getScreenSharerAccountId());
  // The server's fresh records replace the current ones in place.
  EXPECT_EQ(2, Member("acc-2")->getVideoStatus());
  EXPECT_EQ(1, Member("acc-2")->getHandsUpInfo().status);
  // Even a member without changes gets a new object, so a pointer kept over a re-sync is no longer
  // the one in the list.
  EXPECT_NE(unchanged_before, room_->getMember("acc-3"));
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  room_->getAllMembers(members);
  ASSERT_EQ(3u, members.size());
  // The replaced records keep their places: acc-2 joined before acc-3 and still stands before it.
  EXPECT_EQ("acc-2", members[1]->getAccountId());
  EXPECT_EQ("acc-3", members[2]->getAccountId());
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> copy;
  room_->getRoomInfo()->getRoomUidList(copy);
  // Compares the pointers, so both lists must share the same member objects and not hold equal
  // copies.
  EXPECT_EQ(members, copy);
}

TEST_F(InRoomServiceTest, AHostChangeReSyncsAndThenTellsTheNewHost) {
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();
  // The server's record changes before the push, because the command makes the kit ask for the
  // meeting again and an answer from before would still name the old host.
  server_.PatchMeeting(R"({"hostAccountId":"acc-2"})");
  server_.PushCommand(103, 0, R"({"oper_user":"acc-2"})");
  EXPECT_EQ((Texts{"host acc-2"}), InRoomAfter(1));
  Settle();
  EXPECT_EQ("acc-2", room_->getRoomInfo()->getHostAccountId());
  // The own member was the host on entering, so this turns from true to false.
  EXPECT_FALSE(room_->amIHost());
}

TEST_F(InRoomServiceTest, HostCommandAndInvitationGoOverTheChannel) {
  Enter();
  EXPECT_EQ(0, room_->hostCommand(true));
  EXPECT_EQ(0, room_->hostCommand(false));
  // The 0 from the calls says nothing about the server, so the requests are awaited there.
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/control/host").size() == 2; }));
  const auto hosts = server_.RequestsFor("rovoriv/control/host");
  // True asks for action 13 and false for action 18. The requests are read in the order of the
  // calls.
  EXPECT_NE(std::string::npos, hosts[0].body.find("\"action\" : 13"));
  EXPECT_NE(std::string::npos, hosts[1].body.find("\"action\" : 18"));
  // The command is for the whole meeting, so its body must not carry a list of members.
  EXPECT_EQ(std::string::npos, hosts[0].body.find("avRoomUids"));
  ov_testing::FakeMeetingReply expired;
  expired.code = 401;
  expired.msg = "expired";
  server_.SetReply("rovoriv/invite", expired);
  Reports done;
  InviteInfo invite;
  invite.inviteeId = "sip-1";
  // The call returns 0 although the server will refuse. The refusal arrives through the callback,
  // with the server's code and message unchanged and on thread 3.
  EXPECT_EQ(0, room_->invite(invite, [&](int code, const std::string& message) {
    done.Add(std::to_string(code) + " " + message);
  }));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("401 expired", done.Texts()[0]);
  EXPECT_EQ(3, done.ThreadIds()[0]);
  // Gives the 401 time to have an effect before the status is read, since an end of the meeting
  // would come after the callback.
  Settle();
  EXPECT_EQ(kRovorivConnected, room_->status());  // an invitation's 401 ends nothing
  // The SIP switch is off at the fake server: the list was never fetched.
  EXPECT_TRUE(server_.RequestsFor("rovoriv/invite/list").empty());
}

}  // namespace
}  // namespace ovroom
