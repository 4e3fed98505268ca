// The meeting command processors, the member and meeting records and the two replies that carry
// meeting data, read from realistic and from hostile JSON.
#include "services/rovoriv/rovoriv_command.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit_access.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/invite_list_response.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_info.h"

namespace ovroom {
namespace {

// A kit whose meeting service knows the members of `uids`.
class MeetingKit : public KitAccess {
 public:
  explicit MeetingKit(std::map<uint64_t, std::string> uids) : uids_(std::move(uids)) {}
  KitHttpOptions getOptions() const override { return KitHttpOptions(); }
  std::string getLocalizedText(const std::string& key) const override { return key; }
  bool hasAuthService() const override { return false; }
  int getLoginState() const override { return 0; }
  std::shared_ptr<const AccountInfo> getAccountInfo() const override { return nullptr; }
  bool hasMeetingService() const override { return true; }
  // An unknown uid returns false and leaves `account_id` as it was.
  bool findMemberAccountIdByUid(uint64_t uid, std::string* account_id) const override {
    auto found = uids_.find(uid);
    if (found == uids_.end()) return false;
    *account_id = found->second;
    return true;
  }
  bool isLiveEnabled() const override { return false; }

 private:
  std::map<uint64_t, std::string> uids_;
};

// Installs the meeting service for one scope. The destructor sets no kit at all rather than the
// one before, so these scopes must not be nested, and a test without one runs with no meeting
// service.
class WithMeetingService {
 public:
  explicit WithMeetingService(std::map<uint64_t, std::string> uids) {
    SetKitAccess(std::make_shared<MeetingKit>(std::move(uids)));
  }
  ~WithMeetingService() { SetKitAccess(nullptr); }
};

// Creates the processer through the factory, checks its class and feeds it the content with sub
// type 4. `keep` owns the object: the next call with the same `keep` destroys it, so a pointer
// returned earlier must not be used after that.
template <typename Processer>
Processer* Make(InRoomControlType type, const std::string& content,
                std::unique_ptr<CommandProcesserBase>* keep) {
  *keep = CreateRovorivCommandProcesser(type);
  auto* processer = dynamic_cast<Processer*>(keep->get());
  EXPECT_NE(processer, nullptr);
  if (processer) processer->init(type, 4, content);
  return processer;
}

TEST(RovorivCommandTest, BaseKeysAreReadAndBadContentKeepsTheInitialValues) {
  const std::string full =
      R"({"from_user":"a","oper_user":"b","room_cid":"c","mute_audio":2,"mute_video":4,)"
      R"("is_focus":true,"user_id":"u","nick":"n","screen_sharing":1,"join_control_type":2,)"
      R"("oper_user_av_room_uid":5002})";
  std::unique_ptr<CommandProcesserBase> keep;
  auto* audio = Make<AudioProcesser>(kControlMemberAudio, full, &keep);
  EXPECT_EQ(kControlMemberAudio, audio->getType());
  EXPECT_EQ(4, audio->getSubType());
  EXPECT_EQ("a", audio->getFromUser());
  EXPECT_EQ("b", audio->getOperUser());
  EXPECT_EQ("c", audio->getRoomCid());
  EXPECT_EQ(2u, audio->muteAudio);
  EXPECT_EQ(4u, audio->muteVideo);
  EXPECT_TRUE(audio->isFocus);
  EXPECT_EQ("u", audio->userId);
  EXPECT_EQ("n", audio->nick);
  EXPECT_TRUE(audio->screenSharing);
  EXPECT_EQ(2u, audio->joinControlType);
  EXPECT_EQ(5002u, audio->operUserAvRoomUid);

  // Four kinds of bad content: empty, unparsable, an array where an object belongs, and an object
  // whose values have the wrong type or sign. Each must leave the initial values, which are 1 for
  // the two mutes and the join control and zero, false or empty for the others. A negative number
  // must not wrap: -1 taken as a 32-bit unsigned value would read 4294967295.
  for (const std::string& bad :
       {std::string(""), std::string("not json"), std::string("[1,2]"),
        std::string(R"({"mute_audio":-1,"mute_video":"x","screen_sharing":"yes",)"
                    R"("join_control_type":-2,"oper_user_av_room_uid":-5,"nick":{},)"
                    R"("is_focus":[1]})")}) {
    SCOPED_TRACE(bad);
    auto* video = Make<VideoProcesser>(kControlMemberVideo, bad, &keep);
    EXPECT_EQ(1u, video->muteAudio);
    EXPECT_EQ(1u, video->muteVideo);
    EXPECT_EQ(1u, video->joinControlType);
    EXPECT_FALSE(video->screenSharing);
    EXPECT_FALSE(video->isFocus);
    EXPECT_EQ(0u, video->operUserAvRoomUid);
    EXPECT_EQ("", video->nick);
    // The raw text is kept even when nothing could be read from it.
    EXPECT_EQ(bad, video->content);
  }
  // The factory gives no processer for these two types, so its callers must expect null. A host
  // change gets the plain base class, which `typeid` on the dereferenced pointer tells apart from
  // a derived one.
  EXPECT_EQ(nullptr, CreateRovorivCommandProcesser(kControlRovorivListChanged));
  EXPECT_EQ(nullptr, CreateRovorivCommandProcesser(kControlAccount));
  EXPECT_EQ(typeid(CommandProcesserBase),
            typeid(*CreateRovorivCommandProcesser(kControlHostChanged)));
}

TEST(RovorivCommandTest, ClassKeysOfWhiteboardHandsUpAndInvitation) {
  std::unique_ptr<CommandProcesserBase> keep;
  // One `init` reads both sets of keys: the class's own in camel case and the base's `oper_user`
  // in snake case.
  auto* board = Make<RovorivWhiteboardProcesser>(
      kControlWhiteboardShareStarted,
      R"({"sharerAvRoomUid":7,"sharedAvRoomUid":8,"operatorAvRoomUid":9,"sharerImAccid":"im",)"
      R"("oper_user":"op"})",
      &keep);
  EXPECT_EQ(7u, board->sharerAvRoomUid);
  EXPECT_EQ(8u, board->sharedAvRoomUid);
  EXPECT_EQ(9u, board->operatorAvRoomUid);
  EXPECT_EQ("im", board->sharerImAccid);
  EXPECT_EQ("op", board->operUser);

  // The time counts only as a number inside "hands_up". A missing value, a text or the same key at
  // the top level gives -1, so 0 never stands for "no time". The first value needs more than 32
  // bits.
  const struct {
    const char* content;
    int64_t time;
  } hands[] = {
      {R"({"hands_up":{"handsUpTime":1700000000123}})", 1700000000123},
      {R"({"hands_up":{}})", -1},
      {R"({"hands_up":{"handsUpTime":"soon"}})", -1},
      {R"({"handsUpTime":5})", -1},
  };
  for (const auto& hand : hands) {
    auto* up = Make<RovorivHandsUpProcesser>(kControlHandsUp, hand.content, &keep);
    EXPECT_EQ(hand.time, up->handsUpTime) << hand.content;
  }

  // Leaving out "inviterUid" holds back the type alone: host and status are still read. The client
  // type is absent from the content, so 7 is its initial value.
  auto* invite = Make<InviteProcesser>(
      kControlInvite, R"({"inviteeId":"sip:1","inviteType":2,"sipHost":"h","status":3})", &keep);
  EXPECT_EQ("sip:1", invite->invite.inviteeId);
  EXPECT_EQ(1, invite->invite.inviteType);  // no "inviterUid": the type is not taken
  EXPECT_EQ(7, invite->invite.inviteeClientType);
  EXPECT_EQ("h", invite->invite.sipHost);
  EXPECT_EQ(3, invite->invite.status);
  invite = Make<InviteProcesser>(kControlInvite,
                                 R"({"inviteeId":"sip:1","inviteType":2,"inviterUid":5})", &keep);
  EXPECT_EQ(2, invite->invite.inviteType);
}

TEST(RovorivCommandTest, LiveStatusMapsUidsOfKnownMembersOnlyWhileLive) {
  // `%d` marks the place of the state; `with_state` swaps it for a number in a copy, so each run
  // differs in the state alone.
  const std::string content =
      R"({"state":%d,"title":"T","password":"p","task_id":"t1","live_layout":3,)"
      R"("live_chat_room_enable":false,"liveChatRoomIndependent":true,)"
      R"("live_web_access_control_level":2,"live_av_room_uids":[5001,5002,9999],"oper_user":"o"})";
  const auto with_state = [&](int state) {
    std::string text = content;
    text.replace(text.find("%d"), 2, std::to_string(state));
    return text;
  };
  std::unique_ptr<CommandProcesserBase> keep;
  // No meeting service: the uids cannot be mapped and the parse ends there.
  auto* live = Make<LiveStreamStatusProcesser>(kControlLiveStatus, with_state(2), &keep);
  EXPECT_EQ(2, live->state);
  EXPECT_EQ("T", live->title);
  EXPECT_EQ(3, live->liveLayout);
  EXPECT_TRUE(live->liveAccountIds.empty());
  // The content says 2 and "o", so 1 and the empty name below are initial values: both keys are
  // read after the uid mapping, while state, title and layout are read before it.
  EXPECT_EQ(1, live->liveWebAccessControlLevel);
  EXPECT_EQ("", live->operUser);

  WithMeetingService meeting({{5001, "acc-1"}, {5002, "acc-2"}});
  live = Make<LiveStreamStatusProcesser>(kControlLiveStatus, with_state(3), &keep);
  // 9999 belongs to no member and is dropped without stopping the parse; the keys after the
  // mapping are now read.
  EXPECT_EQ((std::vector<std::string>{"acc-1", "acc-2"}), live->liveAccountIds);
  EXPECT_EQ(2, live->liveWebAccessControlLevel);
  EXPECT_FALSE(live->liveChatRoomEnable);
  EXPECT_TRUE(live->liveChatRoomIndependent);
  EXPECT_EQ("o", live->operUser);
  // The same uids and the same meeting service, but state 1: no account is listed, although state
  // 3 listed two.
  live = Make<LiveStreamStatusProcesser>(kControlLiveStatus, with_state(1), &keep);
  EXPECT_TRUE(live->liveAccountIds.empty());
}

TEST(RovorivCommandTest, ScheduledMeetingListIsRebuiltFromAnArrayOnly) {
  // Built directly because the factory returns null for this type. The same object takes both
  // contents, so the second `init` shows what happens to a list already filled.
  PreRovorivStatusProcesser list;
  list.init(kControlRovorivListChanged, 0,
            R"({"rovorivList":[{"rovorivUniqueId":12,"rovorivId":"r","subject":"S",)"
            R"("startTime":100,"endTime":200,"updateTime":150,"password":"p",)"
            R"("settings":{"attendeeAudioOff":true},"status":2},{"subject":7}]})");
  ASSERT_EQ(2u, list.rovorivList.size());
  EXPECT_EQ(12u, list.rovorivList[0].rovorivUniqueId);
  EXPECT_EQ(200, list.rovorivList[0].endTime);
  EXPECT_TRUE(list.rovorivList[0].settings.attendeeAudioOff);
  EXPECT_EQ(2, list.rovorivList[0].status);
  // A number is taken as text here, and an entry with nothing but a subject still counts as a
  // meeting.
  EXPECT_EQ("7", list.rovorivList[1].subject);
  list.init(kControlRovorivListChanged, 0, R"({"rovorivList":{"not":"an array"}})");
  // An object in place of the array leaves the two meetings of the first `init` standing.
  EXPECT_EQ(2u, list.rovorivList.size());
}

// The "ret" part of a meeting reply, with odd values among the ordinary ones: repeated hands-up
// types, a text for a number, two screen sharers, a control without a type, a live uid no member
// has and a whiteboard uid written as text.
const char kInfoRet[] = R"({
  "members": [
    {"accountId": "acc-1", "nickName": "Ann", "avRoomUid": 5001, "audio": 1, "video": 2,
     "screenSharing": 1, "clientType": 4, "status": 1, "roleType": 2, "memberTag": "t",
     "whiteBoardInteract": 1,
     "handsUps": [{"handsUpType": 1, "status": 1, "handsUpTime": 10},
                  {"handsUpType": 2, "status": 1, "handsUpTime": 20},
                  {"handsUpType": 1, "status": 0, "handsUpTime": 30}]},
    {"accountId": "acc-2", "nickName": "Bob", "avRoomUid": 5002, "audio": "loud",
     "handsUps": [{"handsUpType": 2, "status": 1, "handsUpTime": 5}]}
  ],
  "rovoriv": {
    "screenSharersAccountId": ["acc-1", "acc-2"], "hostAccountId": "acc-1",
    "audioAllMute": 1, "rovorivUniqueId": 900, "subject": "Weekly", "password": "pw",
    "sipCid": "sip", "startTime": 1700, "type": 1, "endTime": 1800,
    "settings": {"allowSelfAudioOn": false, "attendeeRecordOn": true,
                 "controls": [{"type": "video", "state": 1, "allowSelfOn": false},
                              {"state": 0},
                              {"type": "audio", "state": 1}]},
    "live": {"enable": true, "state": 2, "liveAVRoomUids": [5002, 7777]},
    "whiteboardAvRoomUid": ["5001"], "shareMode": 2, "whiteboardSharing": false,
    "whiteboardOwnerImAccid": ["owner"], "extraData": "x"
  }
})";

TEST(GetInfoResponseTest, AMeetingReplyFillsTheMembersAndTheRecord) {
  // The service knows only 5001, so acc-2 for uid 5002 can come only from the members in the reply
  // itself.
  WithMeetingService meeting({{5001, "acc-1"}});
  GetInfoResponse reply;
  reply.parse(200, std::string(R"({"code":200,"ret":)") + kInfoRet + "}");
  // Starts with a null entry to show that the vector is replaced, not appended to.
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members = {nullptr};
  reply.parseMembers(members);
  ASSERT_EQ(2u, members.size());
  EXPECT_EQ(members, reply.memberList);
  // The cast is unchecked: it relies on `parseMembers` filling the list with `MemberInfo` objects.
  const auto* ann = static_cast<const MemberInfo*>(members[0].get());
  EXPECT_EQ("Ann", ann->getNickName());
  EXPECT_EQ(5001u, ann->getAvRoomUid());
  EXPECT_TRUE(ann->isScreenSharing());
  // The reply carries no network quality, so 2 is the value a member starts with.
  EXPECT_EQ(2, ann->getDownNetworkQuality());
  EXPECT_EQ(2, ann->getRoleType());
  EXPECT_TRUE(ann->isWhiteboardInteract());
  EXPECT_EQ("t", ann->getMemberTag());
  // Of the times 10, 20 and 30, the 20 belongs to type 2 and is passed over, and 30 replaces 10.
  // Status 0 in the reply is reported as 2.
  EXPECT_EQ(2, ann->getHandsUpInfo().status);  // the later entry of type 1
  EXPECT_EQ(30, ann->getHandsUpInfo().time);
  const auto* bob = static_cast<const MemberInfo*>(members[1].get());
  EXPECT_EQ(0, bob->getAudioStatus());        // a text where a number belongs
  EXPECT_EQ(-1, bob->getHandsUpInfo().time);  // type 2 entries only
  EXPECT_EQ(0, bob->getRoleType());

  auto record = std::make_shared<RovorivInfo>();
  // Both fields get a value the reply does not mention, to show which absent keys keep the old
  // value and which reset it.
  record->update([](RovorivFields& fields) {
    fields.shortId = "kept";
    fields.joinControlType = 2;
  });
  reply.parseRovoriv(record);
  const RovorivFields fields = record->read();
  // Two accounts are listed as sharing; the record takes the first.
  EXPECT_EQ("acc-1", fields.screenSharerAccountId);
  EXPECT_EQ("kept", fields.shortId);     // absent: kept
  EXPECT_EQ(0, fields.joinControlType);  // absent: 0
  EXPECT_FALSE(record->isRoomLocked());
  EXPECT_EQ("900", record->getRovorivUniqueId());
  EXPECT_EQ(0, record->getEndTime());         // type 1 has none
  // The second control names no type yet clears what the video control set, so a control without a
  // type is treated as video. The third, of type audio, leaves the video fields alone.
  EXPECT_TRUE(fields.videoAllMute == false);  // set by the first control, cleared by the second
  EXPECT_FALSE(fields.allowSelfVideoOn);
  EXPECT_TRUE(fields.audioAllMute);
  EXPECT_FALSE(fields.allowSelfAudioOn);
  EXPECT_TRUE(fields.attendeeRecordOn);
  EXPECT_EQ(2, fields.liveInfo.state);
  // 7777 is known neither to the service nor to the reply's members and is dropped.
  EXPECT_EQ((std::vector<std::string>{"acc-2"}), fields.liveInfo.liveAccountIds);
  // The uid arrives as the text "5001" in an array and is read as a number, and the account is
  // looked up from it.
  EXPECT_EQ(5001, record->getWhiteboardSharerUid());
  EXPECT_EQ("acc-1", record->getWhiteboardSharerAccountId());
  EXPECT_TRUE(record->isWhiteboardSharing());  // share mode 2, whatever "whiteboardSharing" says
  EXPECT_EQ("owner", record->getWhiteboardOwnerImAccid());
  EXPECT_EQ("x", record->getExtraData());
}

TEST(GetInfoResponseTest, HostileRepliesChangeNothingAndNeverThrow) {
  for (const std::string& ret :
       {std::string("not json"), std::string(R"({"members":7})"), std::string("[]"),
        std::string(R"({"rovoriv":{"type":"three","startTime":-4,"settings":[1],)"
                    R"("controls":7,"shareMode":"2","screenSharersAccountId":[{}],)"
                    R"("whiteboardAvRoomUid":[[1]],"live":{"enable":1,"state":"on"}}})")}) {
    SCOPED_TRACE(ret);
    WithMeetingService meeting({});
    GetInfoResponse reply;
    // The text "not json" is swapped for a JSON string: put in as it stands it would break the
    // whole reply, and the case of a readable reply with an unusable "ret" would go untested.
    reply.parse(200, R"({"code":200,"ret":)" + (ret == "not json" ? "\"x\"" : ret) + "}");
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
    reply.parseMembers(members);
    auto record = std::make_shared<RovorivInfo>();
    reply.parseRovoriv(record);
    const RovorivFields fields = record->read();
    // "three", -4 and the text "2" each read as 0. The share mode matters most, since a real 2
    // would report the whiteboard as shared.
    EXPECT_EQ(0, fields.type);
    EXPECT_EQ(0, fields.startTime);
    EXPECT_EQ(0, fields.shareMode);
    EXPECT_FALSE(fields.whiteboardSharing);
  }
}

TEST(RovorivInfoTest, ANewRecordIsOpenAndTheSettingsGetterWritesOnlyItsCopy) {
  RovorivInfo record;
  EXPECT_FALSE(record.isRoomLocked());
  EXPECT_TRUE(record.read().allowSelfAudioOn);
  EXPECT_TRUE(record.read().allowSelfVideoOn);
  EXPECT_EQ(1, record.read().liveInfo.chatRoomEnabled);
  record.update([](RovorivFields& fields) {
    fields.audioAllMute = true;
    fields.liveInfo.title = "before";
  });
  // The getter works out `attendeeAudioOff` from `audioAllMute` for the copy it returns; the
  // settings stored in the record still say false afterwards.
  const RoomSettings settings = record.getRoomSettings();
  EXPECT_TRUE(settings.attendeeAudioOff);
  EXPECT_TRUE(settings.controls.empty());
  EXPECT_FALSE(record.read().settings.attendeeAudioOff);
  // The live info is a copy as well: the title changed next does not show in it.
  const OVRoomLiveInfo live = record.getLiveInfo();
  record.update([](RovorivFields& fields) { fields.liveInfo.title = "after"; });
  EXPECT_EQ("before", live.title);
}

TEST(InviteListResponseTest, TheListIsReplacedAndTheTypeNeedsAnInviter) {
  // As many entries beforehand as the reply holds, so the size alone proves nothing and the fields
  // below must show the replacement.
  std::vector<InviteInfo> invites(3);
  InviteListResponse reply;
  reply.parse(200, R"({"code":200,"ret":[{"inviteeId":"a","inviteType":2,"inviterUid":1,)"
                   R"("status":1},{"inviteeId":"b","inviteType":2},"odd"]})");
  reply.parse(invites);
  ASSERT_EQ(3u, invites.size());
  EXPECT_EQ("a", invites[0].inviteeId);
  EXPECT_EQ(2, invites[0].inviteType);
  EXPECT_EQ(1, invites[0].status);
  EXPECT_EQ(1, invites[1].inviteType);
  // The third element is a text, not an object: it still takes a place in the list, as an entry
  // with its initial values.
  EXPECT_EQ(7, invites[2].inviteeClientType);

  // A 502 with an empty body holds no list, so the invitations read before stay instead of being
  // cleared.
  InviteListResponse unreadable;
  unreadable.parse(502, "");
  unreadable.parse(invites);
  EXPECT_EQ(3u, invites.size());
}

}  // namespace
}  // namespace ovroom
