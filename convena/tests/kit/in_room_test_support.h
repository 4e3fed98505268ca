// The in-room fixture of the meeting service's end-to-end tests: a joined meeting on the fake
// meeting server, with reports of the in-room and statistics listeners.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "meeting_test_support.h"
#include "services/rovoriv/member_info.h"

namespace ovroom {

using ov_testing::WaitUntil;
namespace standin = ovrtc::standin;

// Gives booleans one fixed spelling inside report texts, so a test can compare whole strings: a
// lock report reads "lock 1" or "lock 0".
inline std::string Flag(bool value) { return value ? "1" : "0"; }

// Turns notifications into lines of text in two logs. Those passed to Add also query the service
// back before they are logged; those written straight to `devices` do not.
class InRoom : public IOVInRoomServiceListener {
 public:
  // Device reports are kept apart: they come on the device thread, in no order with the rest.
  void onPlayoutDeviceStateChanged(const std::string& id, bool state) override {
    devices.Add("playout " + id + " " + Flag(state));
  }
  void onRecordDeviceStateChanged(const std::string& id, bool state) override {
    devices.Add("record " + id + " " + Flag(state));
  }
  void onDefaultPlayoutDeviceChanged(const std::string& id) override {
    devices.Add("default playout " + id);
  }
  void onDefaultRecordDeviceChanged(const std::string& id) override {
    devices.Add("default record " + id);
  }
  void onVideoDeviceStateChanged(const std::string& id, bool state) override {
    devices.Add("camera " + id + " " + Flag(state));
  }
  // Volume reports go to `devices` as well, so that they can't shift the counts tests wait for in
  // `reports`.
  void onLocalAudioVolume(int volume) override {
    devices.Add("local volume " + std::to_string(volume));
  }
  void onVideoFrame(const std::string&, const OVVideoFrameRecord&, bool) override {}
  void reservedSlot() override {}
  void onMemberJoined(const std::string& id) override {
    Add("joined " + id);
    // A query from inside a notification the kit decided under its member lock.
    if (service) members_seen = service->getMemberCount();
  }
  void onMemberLeft(const std::string& id, int index) override {
    Add("left " + id + " " + std::to_string(index));
  }
  void onMemberRemoved(const std::string& id) override { Add("removed " + id); }
  void onMemberNicknameChanged(const std::string& id, const std::string& nick) override {
    Add("nick " + id + " " + nick);
  }
  // Only the first id is logged; an empty list gives "host -".
  void onHostChanged(const std::list<std::string>& ids) override {
    Add("host " + (ids.empty() ? std::string("-") : ids.front()));
  }
  void onActiveSpeakerChanged(const std::string& id, const std::string& nick) override {
    Add("speaker " + id + "/" + nick);
  }
  void onRemoteAudioVolumes(const std::list<std::pair<std::string, int>>& volumes,
                            int total) override {
    // One entry of acc-2 at 30 with a total of 30 reads "remote volumes acc-2:30 total 30"; an
    // empty list leaves just the total.
    std::string text = "remote volumes";
    for (const auto& volume : volumes)
      text += " " + volume.first + ":" + std::to_string(volume.second);
    devices.Add(text + " total " + std::to_string(total));
  }
  void onFocusChanged(const std::string& id, bool focus) override {
    Add("focus " + id + " " + Flag(focus));
  }
  void onMemberAudioStateChanged(const std::string& id, int state) override {
    Add("audio " + id + " " + std::to_string(state));
  }
  void onMemberVideoStateChanged(const std::string& id, int state) override {
    Add("video " + id + " " + std::to_string(state));
  }
  void onAllAudioMuteChanged(bool muted) override { Add("all audio " + Flag(muted)); }
  void onAllVideoMuteChanged(bool muted) override { Add("all video " + Flag(muted)); }
  void onRoomDurationReceived(const int64_t* duration) override {
    // The pointed-to value is read during the call and kept only as text, so the pointer need not
    // outlive the notification.
    Add("duration " + std::to_string(*duration));
  }
  void onRoomJoinTime(int64_t seconds) override {
    // Stored before the report, so whoever has seen "join time" reads the matching value. The text
    // leaves the seconds out, which lets tests compare it as a constant.
    join_time = seconds;
    Add("join time");
  }
  void onRoomLockChanged(bool locked) override { Add("lock " + Flag(locked)); }
  void onHandsUpChanged(const std::string& id, const HandsUpInfo& info) override {
    Add("hands " + id + " " + std::to_string(info.status) + " " + std::to_string(info.time));
  }
  void onAllowSelfAudioOnChanged(bool allowed) override { Add("self audio " + Flag(allowed)); }
  void onAllowSelfVideoOnChanged(bool allowed) override { Add("self video " + Flag(allowed)); }
  void onLiveStateChanged(int state) override { Add("live " + std::to_string(state)); }
  void onScreenShareChanged(const std::string& id, int reason) override {
    Add("share " + id + " " + std::to_string(reason));
  }
  void onWhiteboardShareChanged(const std::string& id, int reason) override {
    Add("board " + id + " " + std::to_string(reason));
  }
  void onWhiteboardDrawPermissionChanged(const std::string& id, bool granted) override {
    Add("draw " + id + " " + Flag(granted));
  }
  void onInviteInfo(const InviteInfo& invite) override { Add("invite " + invite.inviteeId); }

  // Every notification asks the member queries back, many of them decided under the member lock:
  // none may deadlock.
  void Add(const std::string& text) {
    // Without a service the queries are skipped and the text is still logged.
    if (service) {
      std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
      service->getAllMembers(members);
      for (const auto& member : members) service->getMember(member->getAccountId());
      // There may be no current record, in which case its list is not asked for.
      if (std::shared_ptr<RovorivInfo> record = service->currentRecord())
        record->getRoomUidList(members);
      service->amIHost();
      service->getMemberCount();
    }
    // Logged last on purpose: the line shows that every query above returned. A query that
    // deadlocked would keep the line from appearing, and the waiting test would fail on its
    // timeout.
    reports.Add(text);
  }
  Reports reports;
  Reports devices;
  // Not owned. It is a plain pointer read on the kit's threads, so it has to be set before the
  // listener is registered.
  RovorivService* service = nullptr;
  // Stays -1 until a join is reported while `service` is set; atomic because the notifying thread
  // writes it and the test reads it.
  std::atomic<int> members_seen{-1};
  std::atomic<int64_t> join_time{0};
};

class Stats : public IOVInRoomStatsListener {
 public:
  void reservedSlot1() override {}
  void reservedSlot2() override {}
  void onRemoteAudioVolumeStats(const std::list<OVRemoteAudioStats>& stats) override {
    std::string text = "audio stats";
    for (const auto& entry : stats)
      text += " " + entry.accountId + ":" + std::to_string(entry.quality) + "," +
              std::to_string(entry.packetLossRate) + "," + std::to_string(entry.volume);
    reports.Add(text);
  }
  void onLocalVideoStats(const std::list<OVVideoLayerStats>& stats) override {
    reports.Add("local video" + Layers(stats));
  }
  void onRemoteVideoStats(const std::list<OVVideoLayerStats>& stats) override {
    reports.Add("remote video" + Layers(stats));
  }
  void onNetworkQuality(const std::string& id, int up, int down) override {
    reports.Add("network " + id + " " + std::to_string(up) + " " + std::to_string(down));
  }
  // Each entry starts with a space and each value ends with a comma, the last one too: acc-2 with
  // values 1 and 2 gives " acc-2:1,2,". An empty list gives an empty string, so the report is then
  // just "local video" or "remote video".
  static std::string Layers(const std::list<OVVideoLayerStats>& stats) {
    std::string text;
    for (const auto& layer : stats) {
      text += " " + layer.accountId + ":";
      for (int value : layer.values) text += std::to_string(value) + ",";
    }
    return text;
  }
  Reports reports;
};

// Null when the room returns no member for the account or one of another type, so check the result
// before using it.
inline std::shared_ptr<MemberInfo> MemberOf(RovorivService* room, const std::string& account) {
  return std::dynamic_pointer_cast<MemberInfo>(room->getMember(account));
}

// Pieces are joined without escaping, so the account must not contain quotes or backslashes.
// MemberJson("acc-2", 43, 1) yields nickname "Nick-acc-2", avRoomUid 43 and roleType 1, with audio
// and video both 1.
inline std::string MemberJson(const std::string& account, uint64_t uid, int role, int audio = 1,
                              int video = 1) {
  return R"({"accountId":")" + account + R"(","nickName":"Nick-)" + account + R"(","avRoomUid":)" +
         std::to_string(uid) + R"(,"audio":)" + std::to_string(audio) + R"(,"video":)" +
         std::to_string(video) + R"(,"screenSharing":0,"clientType":4,"status":1,"roleType":)" +
         std::to_string(role) + R"(,"whiteBoardInteract":0,"memberTag":"","handsUps":[]})";
}

// The helpers use ASSERT macros, which leave only the helper itself. A test that must stop when
// one fails wraps the call in ASSERT_NO_FATAL_FAILURE.
class InRoomKitTest : public MeetingKitTest {
 protected:
  void SetUp() override {
    MeetingKitTest::SetUp();
    // Set ahead of setListener, so that the very first notification can already query the service.
    in_room_.service = room_;
    room_->setListener(&in_room_);
    room_->setStatsListener(&stats_);
  }
  // Logs in, joins and waits until the re-sync after the channel join has been applied.
  void Enter(const std::string& nickName = "Me") {
    LogIn();
    Reports completion;
    Join(&completion, nickName);
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
    // The count is absolute, not relative to the start of this call, so Enter suits one entry per
    // test on a fresh server.
    ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == 2; }));
    ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
    SettleCommands();
    // Cleared only after the commands settled, or a late reply could add a line behind the clear.
    // Tests then count from zero: InRoomAfter(1) waits for the first report after entering.
    // `devices` is not cleared.
    in_room_.reports.Clear();
    standin::ClearCalls();
  }
  // Waits until the replies of every command sent before reached thread 3: the stand-in answers
  // its requests in order, and an invitation's completion is posted there.
  void SettleCommands() {
    Reports done;
    InviteInfo barrier;
    barrier.inviteeId = "barrier";
    room_->invite(barrier, [&](int, const std::string&) { done.Add("done"); });
    ASSERT_TRUE(done.WaitFor(1));
  }
  // Waits until thread 3 ran everything posted before.
  void Settle() {
    // Flushing comes first so that tasks it leads to on the meeting thread are queued ahead of the
    // marker SettleThread posts; the other way round they could land behind it.
    standin::Flush();
    SettleThread(obase::kThreadRovoriv);
  }
  // Waits until the service thread ran everything posted to it before.
  void SettleThread(int thread_id) {
    // Shared with the task, so a marker that runs after the wait timed out still writes to live
    // memory.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    obase::ThreadManager::PostTask(thread_id, [ran] { *ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran->load(); }));
  }
  // Enters with acc-2 (uid 43) and acc-3 (uid 46) listed by the server and in the channel.
  void EnterWithTwoMembers() {
    // Listed before Enter so that the meeting information fetched while joining can already
    // contain them. The uids must match those passed to RemoteJoins below.
    server_.AddMember(MemberJson("acc-2", 43, 1));
    server_.AddMember(MemberJson("acc-3", 46, 1));
    Enter();
    RemoteJoins("acc-2", 43);
    RemoteJoins("acc-3", 46);
  }
  void RemoteJoins(const std::string& account, uint64_t uid) {
    // Taken before the injection, since the report may arrive at once. Any new line satisfies the
    // wait, not just "joined", so other notifications should have settled first.
    const size_t before = in_room_.reports.Texts().size();
    ASSERT_TRUE(standin::InjectUserJoined(uid, account));
    ASSERT_TRUE(in_room_.reports.WaitFor(before + 1));
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a timeout
  // the caller gets what has arrived, possibly fewer than `count` lines.
  Texts InRoomAfter(size_t count) {
    EXPECT_TRUE(in_room_.reports.WaitFor(count))
        << ::testing::PrintToString(in_room_.reports.Texts());
    return in_room_.reports.Texts();
  }
  std::shared_ptr<MemberInfo> Member(const std::string& account) {
    return MemberOf(room_, account);
  }
  // Lists calls as "name(args)"; after Enter, those made before its ClearCalls are gone.
  Texts EngineCalls() {
    Texts calls;
    for (const auto& call : standin::Calls()) calls.push_back(call.name + "(" + call.args + ")");
    return calls;
  }

  // Registered by address, and destroyed before the base fixture's members, so the kit must have
  // stopped calling both listeners by the end of TearDown.
  InRoom in_room_;
  Stats stats_;
};

}  // namespace ovroom
