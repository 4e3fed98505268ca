// A host lets the kit go at the first call of every kind of callback the kit makes: every method of
// every listener and every completion a host can hand over. It lets go inside that call, or from
// another thread while the call is held until that let-go is under way, by destroyOVConvena() alone
// or after release(). No call reaches the host once the let-go returned, no held call outlives it,
// the let-go returns, and the next kit works.
//
// A dry run of each phase of a host's day (logging in and out, the work before a meeting, a
// meeting's reports, the host's calls in a meeting, a meeting's troubles) records which kinds it
// meets; each round then plays that phase again up to the call it aims at. A call the kit makes
// inside the host's own call into it is not held for another thread's let-go: that let-go would
// release the kit under the host's call, which the host must not do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controller_test_support.h"
#include "controllers/ov_room_chat_controller.h"
#include "iov_pre_room_service.h"
#include "iov_room_audio_controller.h"
#include "iov_room_beauty_controller.h"
#include "iov_room_chat_controller.h"
#include "iov_room_living_controller.h"
#include "iov_room_user_controller.h"
#include "iov_screen_share_controller.h"
#include "kit/host_call_gate.h"
#include "testing/temp_dir.h"
#include "vok_chatroom/vok_chatroom_standin_control.h"

namespace ovroom {
namespace let_go_sweep {
namespace {

namespace chat_standin = vok_chatroom::standin;

constexpr int64_t kChatRoom = 7000;  // the canned meeting's chat room
constexpr intptr_t kXWindow = 0x2a00007;
constexpr char kImAccount[] = "fake-im-account";

// A host listening everywhere. Every call records its kind; a call made once the host's let-go
// returned is counted; the first call of the kind aimed at runs `atMoment` on the calling thread.
class SweepHost {
 public:
  // `moment` counts from the phase's step `fromStep` on.
  SweepHost(std::string moment, size_t fromStep, std::function<void()> atMoment)
      : moment_(std::move(moment)), fromStep_(fromStep), atMoment_(std::move(atMoment)) {}

  void Heard(const std::string& kind) {
    bool moment = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (letGo) {
        ++heardAfterLetGo;
        after_.push_back(kind);
      }
      // The moment is marked before its call is counted: a driver that sees the count sees the
      // moment reached too, and never goes on (or ends the round) while the let-go is to come.
      if (kind == moment_ && step >= fromStep_ && !reached) {
        onDriverThread = std::this_thread::get_id() == driver_;
        reached = true;
        moment = true;
      }
      if (counts_[kind]++ == 0) {
        order_.push_back(kind);
        if (std::this_thread::get_id() == driver_) onDriverThread_.insert(kind);
      }
    }
    if (!moment) return;
    if (atMoment_) atMoment_();
    passed = true;
  }
  int Count(const std::string& kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = counts_.find(kind);
    return found == counts_.end() ? 0 : found->second;
  }
  // Whether the first call of `kind` came on the driving thread, inside its own call into the kit.
  bool FirstOnDriverThread(const std::string& kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    return onDriverThread_.count(kind) != 0;
  }
  // The calls made once the let-go returned, in order.
  std::vector<std::string> HeardAfterLetGo() {
    std::lock_guard<std::mutex> hold(mutex_);
    return after_;
  }
  // Every kind heard, in the order of its first call.
  std::vector<std::string> Kinds() {
    std::lock_guard<std::mutex> hold(mutex_);
    return order_;
  }

  // Completions that tell the host their kind.
  template <typename... Args>
  std::function<void(Args...)> Completion(const std::string& kind) {
    return [this, kind](Args...) { Heard(kind); };
  }

  // A listener of the host's: tells the host each kind it hears, named after `prefix`.
  template <typename Listener>
  class Ear : public Listener {
   public:
    explicit Ear(SweepHost* host, std::string prefix = "")
        : host_(host), prefix_(std::move(prefix)) {}

   protected:
    void Heard(const std::string& kind) { host_->Heard(prefix_ + kind); }

   private:
    SweepHost* const host_;
    const std::string prefix_;
  };

  class Auth : public Ear<IOVAuthListener> {
   public:
    using Ear::Ear;
    void onLoginStateChanged(int state, const ErrorInfo&) override {
      Heard("onLoginStateChanged(" + std::to_string(state) + ")");
    }
    void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {
      Heard("onAccountInfoChanged");
    }
    void onKickedOut() override { Heard("onKickedOut"); }
    void onLoginError(int, const std::string&) override { Heard("onLoginError"); }
  };

  class Life : public Ear<IOVRoomLifeCycleListener> {
   public:
    using Ear::Ear;
    void onRoomEnded() override { Heard("onRoomEnded"); }
    void onRoomConnecting() override { Heard("onRoomConnecting"); }
    void onRoomConnected() override { Heard("onRoomConnected"); }
    void onRoomJoinFailed(int) override { Heard("onRoomJoinFailed"); }
    void onRoomLeft() override { Heard("onRoomLeft"); }
    void onRoomDisconnected(int reason) override {
      Heard("onRoomDisconnected(" + std::to_string(reason) + ")");
    }
    void onRoomConnectionLost() override { Heard("onRoomConnectionLost"); }
    void onRoomReconnected() override { Heard("onRoomReconnected"); }
    void onRoomReconnectFailed() override { Heard("onRoomReconnectFailed"); }
  };

  // The six device reports, heard by the pre-room device listener and the in-room listener alike.
  template <typename Listener>
  class Devices : public Ear<Listener> {
   public:
    using Ear<Listener>::Ear;
    void onPlayoutDeviceStateChanged(const std::string&, bool) override {
      Heard("onPlayoutDeviceStateChanged");
    }
    void onRecordDeviceStateChanged(const std::string&, bool) override {
      Heard("onRecordDeviceStateChanged");
    }
    void onDefaultPlayoutDeviceChanged(const std::string&) override {
      Heard("onDefaultPlayoutDeviceChanged");
    }
    void onDefaultRecordDeviceChanged(const std::string&) override {
      Heard("onDefaultRecordDeviceChanged");
    }
    void onVideoDeviceStateChanged(const std::string&, bool) override {
      Heard("onVideoDeviceStateChanged");
    }
    void onLocalAudioVolume(int) override { Heard("onLocalAudioVolume"); }

   protected:
    using Ear<Listener>::Heard;
  };

  class InRoom : public Devices<IOVInRoomServiceListener> {
   public:
    explicit InRoom(SweepHost* host) : Devices(host, "in-room ") {}
    void onVideoFrame(const std::string&, const OVVideoFrameRecord&, bool) override {
      Heard("onVideoFrame");
    }
    void reservedSlot() override { Heard("reservedSlot"); }
    void onMemberJoined(const std::string&) override { Heard("onMemberJoined"); }
    void onMemberLeft(const std::string&, int) override { Heard("onMemberLeft"); }
    void onMemberRemoved(const std::string&) override { Heard("onMemberRemoved"); }
    void onMemberNicknameChanged(const std::string&, const std::string&) override {
      Heard("onMemberNicknameChanged");
    }
    void onHostChanged(const std::list<std::string>&) override { Heard("onHostChanged"); }
    void onActiveSpeakerChanged(const std::string&, const std::string&) override {
      Heard("onActiveSpeakerChanged");
    }
    void onRemoteAudioVolumes(const std::list<std::pair<std::string, int>>&, int) override {
      Heard("onRemoteAudioVolumes");
    }
    void onFocusChanged(const std::string&, bool) override { Heard("onFocusChanged"); }
    void onMemberAudioStateChanged(const std::string&, int) override {
      Heard("onMemberAudioStateChanged");
    }
    void onMemberVideoStateChanged(const std::string&, int) override {
      Heard("onMemberVideoStateChanged");
    }
    void onAllAudioMuteChanged(bool) override { Heard("onAllAudioMuteChanged"); }
    void onAllVideoMuteChanged(bool) override { Heard("onAllVideoMuteChanged"); }
    void onRoomDurationReceived(const int64_t*) override { Heard("onRoomDurationReceived"); }
    void onRoomJoinTime(int64_t) override { Heard("onRoomJoinTime"); }
    void onRoomLockChanged(bool) override { Heard("onRoomLockChanged"); }
    void onHandsUpChanged(const std::string&, const HandsUpInfo&) override {
      Heard("onHandsUpChanged");
    }
    void onAllowSelfAudioOnChanged(bool) override { Heard("onAllowSelfAudioOnChanged"); }
    void onAllowSelfVideoOnChanged(bool) override { Heard("onAllowSelfVideoOnChanged"); }
    void onLiveStateChanged(int) override { Heard("onLiveStateChanged"); }
    void onScreenShareChanged(const std::string&, int) override { Heard("onScreenShareChanged"); }
    void onWhiteboardShareChanged(const std::string&, int) override {
      Heard("onWhiteboardShareChanged");
    }
    void onWhiteboardDrawPermissionChanged(const std::string&, bool) override {
      Heard("onWhiteboardDrawPermissionChanged");
    }
    void onInviteInfo(const InviteInfo&) override { Heard("onInviteInfo"); }
  };

  class Stats : public Ear<IOVInRoomStatsListener> {
   public:
    using Ear::Ear;
    void reservedSlot1() override { Heard("reservedSlot1"); }
    void reservedSlot2() override { Heard("reservedSlot2"); }
    void onRemoteAudioVolumeStats(const std::list<OVRemoteAudioStats>&) override {
      Heard("onRemoteAudioVolumeStats");
    }
    void onLocalVideoStats(const std::list<OVVideoLayerStats>&) override {
      Heard("onLocalVideoStats");
    }
    void onRemoteVideoStats(const std::list<OVVideoLayerStats>&) override {
      Heard("onRemoteVideoStats");
    }
    void onNetworkQuality(const std::string&, int, int) override { Heard("onNetworkQuality"); }
  };

  class PreRoom : public Ear<IOVPreRoomServiceListener> {
   public:
    using Ear::Ear;
    void reservedSlot() override { Heard("pre-room reservedSlot"); }
    void onRoomListChanged(const std::list<RoomItem>&) override { Heard("onRoomListChanged"); }
  };

  class Chat : public Ear<IOVRoomChatListener> {
   public:
    using Ear::Ear;
    void onExit(int, int) override { Heard("chat onExit"); }
    void onMessage(int, const std::string&) override { Heard("chat onMessage"); }
    void onLinkCondition(int) override { Heard("chat onLinkCondition"); }
  };

  Auth auth{this};
  Life life{this};
  InRoom inRoom{this};
  Stats stats{this};
  PreRoom preRoom{this};
  Devices<IOVRoomDeviceListener> devices{this, "device "};
  Chat chat{this};

  std::atomic<size_t> step{0};  // the phase's step under way
  std::atomic<bool> reached{false};
  std::atomic<bool> passed{false};          // the moment's call returned
  std::atomic<bool> onDriverThread{false};  // the moment came inside the driver's own kit call
  std::atomic<bool> driverParked{false};    // the driving thread makes no more calls into the kit
  std::atomic<bool> letGo{false};           // the host's let-go returned
  std::atomic<int> heardAfterLetGo{0};
  std::atomic<int> ranPastLetGo{0};  // a held call still ran once the let-go returned

 private:
  const std::string moment_;
  const size_t fromStep_;
  const std::function<void()> atMoment_;
  const std::thread::id driver_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<std::string> order_;
  std::vector<std::string> after_;
  std::set<std::string> onDriverThread_;
};

// One step of a phase: a call into the kit (or a push of the server, an event of the media
// engine) and the kinds of callback it brings, waited for.
struct Step {
  const char* what;
  std::function<void()> act;
  std::vector<std::string> brings;
  // Kinds met before whose first call in this step comes on another road (another thread, a
  // report among several): swept here too.
  std::vector<std::string> aims = {};
};

enum class Way { kInside, kFromAnotherThread };

class LetGoAtEveryCallbackTest : public ControllerKitTest,
                                 public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    ControllerKitTest::TearDown();
    JoinEngineThreads();
    hosts_.clear();  // only once no kit is left to call them
  }

  static void LetGo(bool release) {
    if (release) createOVConvena()->release();
    destroyOVConvena();
  }

  SweepHost* NewHost(const std::string& moment, size_t fromStep, std::function<void()> atMoment) {
    hosts_.push_back(std::make_unique<SweepHost>(moment, fromStep, std::move(atMoment)));
    return hosts_.back().get();
  }

  // Makes the kit's services and puts every listener of `host` on them.
  void Listen(SweepHost* host) {
    IOVConvena* kit = createOVConvena();
    auth_->setListener(&host->auth);
    room_->setLifeCycleListener(&host->life);
    room_->setListener(&host->inRoom);
    room_->setStatsListener(&host->stats);
    IOVPreRoomService* pre_room = kit->getPreRoomService();
    ASSERT_NE(nullptr, pre_room);
    pre_room->setListener(&host->preRoom);
    pre_room->setDeviceListener(&host->devices);
    auto* chat = static_cast<OVRoomChatController*>(room_->getChatController());
    ASSERT_NE(nullptr, chat);
    chat->setRetryDelaysMs({10, 20, 40, 80});
    ASSERT_TRUE(chat->init());
    chat->setListener(&host->chat);
  }

  // The server and the media engine as every phase starts: the meeting's canned host is the own
  // account, two members are listed, replies are the canned ones with the server's reactions.
  void ResetServer() {
    standin::Reset();
    chat_standin::Reset();
    chat_standin::SetLocalServer(true);
    server_.ResetReplies();
    ov_testing::FakeMeetingReactions::Install(&server_);
    server_.PatchMeeting("{}");
    server_.AddMember(MemberJson("acc-2", 43, 1));
    server_.AddMember(MemberJson("acc-3", 46, 1));
  }

  // Runs `act` unless the moment was reached, then waits for a new call of each kind it brings
  // (or for the moment). False once the moment was reached: the phase stops there.
  bool Play(SweepHost* host, const Step& step) {
    if (host->reached) return false;
    std::vector<int> before;
    for (const std::string& kind : step.brings) before.push_back(host->Count(kind));
    step.act();
    for (size_t i = 0; i < step.brings.size(); ++i) {
      const std::string& kind = step.brings[i];
      EXPECT_TRUE(WaitUntil([&] { return host->reached.load() || host->Count(kind) > before[i]; }))
          << step.what << " brought no " << kind;
    }
    return !host->reached;
  }

  void PlayPhase(SweepHost* host, const std::vector<Step>& phase) {
    for (size_t i = 0; i < phase.size(); ++i) {
      host->step = i;
      if (!Play(host, phase[i])) break;
    }
    host->driverParked = true;
  }

  // The phases of a host's day; each starts on a kit just opened.
  struct Phase {
    const char* name;
    const char* what;
    std::vector<Step> steps;
  };
  std::vector<Phase> Phases(SweepHost* host);

  std::vector<Step> LogInSteps() {
    return {{"log in",
             [this] { EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token")); },
             {"onLoginStateChanged(2)"}}};
  }
  Step Join(SweepHost* host, std::vector<std::string> brings) {
    return {"join",
            [this, host] {
              JoinParams params;
              params.roomId = "1000000001";
              params.nickName = "Me";
              EXPECT_EQ(
                  0, room_->joinRoom(params, JoinOptions(),
                                     host->Completion<int, const std::string&>("join completion")));
            },
            std::move(brings)};
  }
  Step Push(const char* what, int type, int sub_type, std::string data,
            std::vector<std::string> brings) {
    return {what, [this, type, sub_type, data] { server_.PushCommand(type, sub_type, data); },
            std::move(brings)};
  }
  static Step RemoteMembersJoin() {
    return {"remote members join",
            [] {
              ASSERT_TRUE(standin::InjectUserJoined(43, "acc-2"));
              ASSERT_TRUE(standin::InjectUserJoined(46, "acc-3"));
            },
            {"in-room onMemberJoined", "in-room onMemberJoined"},
            {"in-room onMemberJoined"}};
  }
  Step Drop() {
    return {"the command channel drops",
            [this] {
              ASSERT_TRUE(server_.WaitForPoll(kImAccount));
              server_.PushDisconnect(kImAccount);
            },
            {"onRoomConnectionLost"}};
  }
  Step Leave() {
    return {"leave",
            [this] { EXPECT_EQ(0, room_->leaveCurrentRoom(false)); },
            {"in-room onLiveStateChanged", "in-room onWhiteboardShareChanged", "onRoomEnded"},
            {"in-room onActiveSpeakerChanged", "in-room onLiveStateChanged",
             "in-room onWhiteboardShareChanged", "onRoomEnded"}};
  }
  IOVPreRoomService* PreRoom() { return createOVConvena()->getPreRoomService(); }

  // One round: plays `phase` on a fresh host up to the first call of `kind` from its step
  // `fromStep` on, lets go there as `way` says, and opens the next kit.
  void Round(const std::string& phase, const std::string& kind, size_t fromStep, Way way,
             bool release);

  // Joins the threads that played the media engine's render thread.
  void JoinEngineThreads() {
    for (std::thread& thread : engine_threads_) thread.join();
    engine_threads_.clear();
  }

  std::vector<std::unique_ptr<SweepHost>> hosts_;
  std::vector<std::thread> engine_threads_;
  std::atomic<uint64_t> scheduled_{0};
};

std::vector<LetGoAtEveryCallbackTest::Phase> LetGoAtEveryCallbackTest::Phases(SweepHost* host) {
  const auto command = [host](const std::string& kind) {
    return host->Completion<int, const std::string&>(kind);
  };
  std::vector<Phase> phases;

  std::vector<Step> auth = LogInSteps();
  auth.push_back(
      {"log out", [this] { EXPECT_EQ(0, auth_->logout()); }, {"onLoginStateChanged(7)"}});
  auth.push_back({"log in with an expired token",
                  [this] {
                    server_.ExpireAccountToken("expired-token");
                    EXPECT_EQ(0, auth_->loginByAccount("fake-account", "expired-token"));
                  },
                  {"onLoginError"}});
  auth.push_back(LogInSteps()[0]);
  auth.push_back({"forced logout",
                  [this] {
                    ASSERT_TRUE(server_.WaitForPoll(kImAccount));
                    server_.PushMessage(kImAccount, R"({"type":1000,"data":{"password":"p"}})");
                  },
                  {"onKickedOut", "onLoginStateChanged(7)"},
                  {"onLoginStateChanged(7)"}});
  phases.push_back({"LoggingInAndOut", "logging in and out", std::move(auth)});

  std::vector<Step> pre_room = LogInSteps();
  pre_room.push_back({"schedule",
                      [this, host] {
                        PreRoom()->scheduleRoom(RoomItem(), [this, host](int, const std::string&,
                                                                         const RoomItem& item) {
                          scheduled_ = item.rovorivUniqueId;
                          host->Heard("schedule completion");
                        });
                      },
                      {"schedule completion", "onRoomListChanged"}});
  pre_room.push_back({"list",
                      [this, host] {
                        PreRoom()->getRoomList(
                            {2},
                            host->Completion<int, const std::string&, const std::list<RoomItem>&>(
                                "list completion"));
                      },
                      {"list completion"}});
  pre_room.push_back({"edit",
                      [this, command] {
                        RoomItem item;
                        item.rovorivUniqueId = scheduled_;
                        item.subject = "Edited";
                        PreRoom()->editRoom(item, command("edit completion"));
                      },
                      {"edit completion"}});
  pre_room.push_back(
      {"cancel",
       [this, command] { PreRoom()->cancelRoom(scheduled_.load(), command("cancel completion")); },
       {"cancel completion"}});
  pre_room.push_back(
      {"upload",
       [this, host] {
         const std::string file = data_.Child("agenda.txt");
         ASSERT_TRUE(ov_testing::WriteFile(file, "agenda"));
         PreRoom()->uploadFile(
             7, file,
             host->Completion<int, const std::string&, const int&, const std::string&>(
                 "upload completion"));
       },
       {"upload completion"}});
  pre_room.push_back({"save the beauty level",
                      [this, command] {
                        PreRoom()->getBeautyController()->setFaceBeautyParams(
                            3, true, command("beauty completion"));
                      },
                      {"beauty completion"}});
  pre_room.push_back(
      {"device reports",
       [] {
         ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("mic-2", ovrtc::kAudioDeviceRecord));
         ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("spk-2", ovrtc::kAudioDevicePlayout));
         ASSERT_TRUE(
             standin::InjectAudioDeviceStateChanged("spk-1", ovrtc::kAudioDevicePlayout, 0));
         ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("mic-1", ovrtc::kAudioDeviceRecord, 3));
         ASSERT_TRUE(standin::InjectVideoDeviceStateChanged("cam-1", 0, 5));
         ASSERT_TRUE(standin::InjectLocalAudioVolume(33));
       },
       {"device onDefaultRecordDeviceChanged", "device onDefaultPlayoutDeviceChanged",
        "device onPlayoutDeviceStateChanged", "device onRecordDeviceStateChanged",
        "device onVideoDeviceStateChanged", "device onLocalAudioVolume",
        "in-room onDefaultRecordDeviceChanged", "in-room onDefaultPlayoutDeviceChanged",
        "in-room onPlayoutDeviceStateChanged", "in-room onRecordDeviceStateChanged",
        "in-room onVideoDeviceStateChanged", "in-room onLocalAudioVolume"}});
  phases.push_back({"BeforeAMeeting", "the work before a meeting", std::move(pre_room)});

  std::vector<Step> meeting = LogInSteps();
  meeting.push_back(Join(host, {"join completion", "onRoomConnected", "in-room onMemberJoined"}));
  meeting.push_back(RemoteMembersJoin());
  meeting.push_back({"audio statistics",
                     [] {
                       ovrtc::RemoteAudioStats entry{};
                       entry.uid = 43;
                       entry.volume = 50;
                       ASSERT_TRUE(standin::InjectRemoteAudioStats({entry}));
                     },
                     {"onRemoteAudioVolumeStats", "in-room onActiveSpeakerChanged"}});
  meeting.push_back({"video statistics and network quality",
                     [] {
                       ovrtc::LocalVideoLayerStats local{};
                       local.layerType = 1;
                       ASSERT_TRUE(standin::InjectLocalVideoStats({local}));
                       standin::RemoteVideoUser remote;
                       remote.uid = 43;
                       remote.layers.push_back(ovrtc::RemoteVideoLayerStats{});
                       ASSERT_TRUE(standin::InjectRemoteVideoStats({remote}));
                       ASSERT_TRUE(standin::InjectNetworkQuality({{43, 1, 2}}));
                     },
                     {"onLocalVideoStats", "onRemoteVideoStats", "onNetworkQuality"}});
  meeting.push_back({"remote volumes",
                     [] {
                       ASSERT_TRUE(standin::InjectRemoteAudioVolumes({{43, 40, 0}}, 40));
                     },
                     {"in-room onRemoteAudioVolumes"}});
  meeting.push_back({"a frame rendered on the engine's render thread",
                     [this] {
                       std::vector<uint8_t> plane(16 * 16 * 3 / 2);
                       ovrtc::VideoFrame frame{};
                       frame.type = 1;
                       frame.width = 16;
                       frame.height = 16;
                       frame.count = 3;
                       // Joined once the round is over: the host may hold the frame's call
                       // until its own thread has stopped.
                       engine_threads_.emplace_back([frame, plane = std::move(plane)]() mutable {
                         frame.data = plane.data();
                         RovorivService::RenderMainStream(0, &frame, nullptr);
                       });
                     },
                     {"in-room onVideoFrame"}});
  meeting.push_back(Push("nickname", 104, 0, R"({"user_id":"acc-2","nick":"Two"})",
                         {"in-room onMemberNicknameChanged"}));
  meeting.push_back(Push("focus", 102, 0, R"({"oper_user":"acc-3","is_focus":true})",
                         {"in-room onFocusChanged"}));
  meeting.push_back(Push("mute all audio", 100, 1, R"({"oper_user":"","mute_audio":2})",
                         {"in-room onAllAudioMuteChanged", "in-room onAllowSelfAudioOnChanged"}));
  meeting.push_back(Push("mute all video", 101, 1, R"({"oper_user":"","mute_video":2})",
                         {"in-room onAllVideoMuteChanged", "in-room onAllowSelfVideoOnChanged"}));
  meeting.push_back(
      Push("lock", 107, 0, R"({"join_control_type":2})", {"in-room onRoomLockChanged"}));
  meeting.push_back(Push("hands up", 111, 1,
                         R"({"oper_user":"acc-3","hands_up":{"handsUpTime":77}})",
                         {"in-room onHandsUpChanged"}));
  meeting.push_back(Push("live", 114, 0, R"({"state":2,"title":"T","live_av_room_uids":[46]})",
                         {"in-room onLiveStateChanged"}));
  meeting.push_back(Push("invitation", 115, 0, R"({"inviteeId":"sip-9","inviteType":2})",
                         {"in-room onInviteInfo"}));
  meeting.push_back(Push("screen share", 105, 0,
                         R"({"oper_user":"acc-3","user_id":"acc-3","screen_sharing":1})",
                         {"in-room onScreenShareChanged"}));
  meeting.push_back(Push("whiteboard", 60, 0,
                         R"({"sharerAvRoomUid":43,"operatorAvRoomUid":43,"sharerImAccid":"im-2"})",
                         {"in-room onWhiteboardShareChanged"}));
  meeting.push_back(Push("draw permission", 62, 0, R"({"sharedAvRoomUid":46})",
                         {"in-room onWhiteboardDrawPermissionChanged"}));
  phases.push_back({"InAMeeting", "the meeting's reports", std::move(meeting)});

  std::vector<Step> calls = LogInSteps();
  calls.push_back(Join(host, {"onRoomConnected"}));
  Step joins = RemoteMembersJoin();
  joins.aims.clear();  // swept in the meeting's reports
  calls.push_back(std::move(joins));
  calls.push_back({"mute my audio",
                   [this, command] {
                     EXPECT_EQ(0, room_->getAudioController()->muteMyAudio(
                                      true, command("command completion")));
                   },
                   {"command completion", "in-room onMemberAudioStateChanged"}});
  calls.push_back({"change my nickname",
                   [this, command] {
                     EXPECT_EQ(0, room_->getUserController()->changeMyNickname(
                                      "Me too", command("nickname completion")));
                   },
                   {"nickname completion", "in-room onMemberNicknameChanged"}});
  calls.push_back({"invite",
                   [this, command] {
                     InviteInfo invite;
                     invite.inviteeId = "sip-1";
                     EXPECT_EQ(0, room_->invite(invite, command("invite completion")));
                   },
                   {"invite completion"}});
  calls.push_back({"start a live stream",
                   [this, host] {
                     OVRoomLiveInfo info;
                     info.title = "Town hall";
                     EXPECT_EQ(0, room_->getLivingController()->startLive(
                                      info, host->Completion<bool, int, const std::string&>(
                                                "live completion")));
                   },
                   {"live completion", "in-room onLiveStateChanged"}});
  calls.push_back({"enter the chat room",
                   [this, host] {
                     room_->getChatController()->loginChatroom(
                         host->Completion<int, int>("chat progress"));
                   },
                   {"chat progress"}});
  calls.push_back({"chat role",
                   [this, host] {
                     OVRoomChatRoleInfo role;
                     role.nickname = "Me";
                     room_->getChatController()->updateMyRoomRoleAsync(
                         role, host->Completion<int>("chat role completion"));
                   },
                   {"chat role completion"}});
  calls.push_back({"chat send",
                   [this, host] {
                     OVRoomChatMessage message;
                     message.text = "hello";
                     room_->getChatController()->sendMessage(
                         message,
                         host->Completion<int, const std::string&>("chat send completion"));
                   },
                   {"chat send completion"}});
  calls.push_back({"chat message, link condition and exit",
                   [] {
                     chat_standin::InjectMessage(kChatRoom, 0, "Other", "hi", 123);
                     chat_standin::InjectLinkCondition(kChatRoom, 1);
                     chat_standin::InjectExit(kChatRoom, 200, 1);
                   },
                   {"chat onMessage", "chat onLinkCondition", "chat onExit"}});
  calls.push_back({"a remote member leaves",
                   [] { ASSERT_TRUE(standin::InjectUserLeft(46, 0)); },
                   {"in-room onMemberLeft", "in-room onMemberRemoved"}});
  calls.push_back({"the host changes",
                   [this] {
                     server_.PatchMeeting(R"({"hostAccountId":"acc-2"})");
                     server_.PushCommand(103, 0, R"({"oper_user":"acc-2"})");
                   },
                   {"in-room onHostChanged"}});
  calls.push_back(Leave());
  phases.push_back({"CallsInAMeeting", "the host's calls in a meeting", std::move(calls)});

  std::vector<Step> troubles = LogInSteps();
  troubles.push_back({"a meeting made whose media channel refuses the join",
                      [this, host] {
                        standin::SetNextResult("joinChannel", 30002);
                        CreateRoomParams params;
                        params.roomId = "1000000001";
                        params.nickName = "Me";
                        EXPECT_EQ(0, room_->createRoom(params, CreateRoomOptions(),
                                                       host->Completion<int, const std::string&>(
                                                           "create completion")));
                      },
                      {"create completion", "onRoomJoinFailed", "onRoomEnded"}});
  troubles.push_back(Join(host, {"onRoomConnected"}));
  troubles.push_back(Drop());
  troubles.push_back({"the command channel comes back",
                      [this] { server_.PushRelogin(kImAccount, 200, 3); },
                      {"onRoomReconnected"}});
  troubles.push_back(
      {"the account token expires",
       [this, host] {
         // Once the re-sync after the reconnection is over: the meeting is connected again, and
         // its leave tells "left".
         ASSERT_TRUE(WaitUntil(
             [&] { return host->reached.load() || room_->status() == kRovorivConnected; }));
         if (host->reached) return;
         ov_testing::FakeMeetingReply expired;
         expired.code = 401;
         expired.msg = "token expired";
         server_.SetReply("rovoriv/control/member", expired);
         EXPECT_EQ(0, room_->getScreenShareController()->startAppShare(kXWindow, true, nullptr));
       },
       {"onKickedOut", "onRoomLeft", "onRoomEnded", "onLoginStateChanged(7)"},
       {"onKickedOut", "onRoomLeft", "onRoomEnded", "onLoginStateChanged(7)"}});
  troubles.push_back({"log in again",
                      [this] {
                        ov_testing::FakeMeetingReactions::Install(&server_);
                        EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
                      },
                      {"onLoginStateChanged(2)"}});
  troubles.push_back(Join(host, {"onRoomConnected"}));
  troubles.push_back(Drop());
  troubles.push_back({"the command channel does not come back",
                      [this] { server_.PushRelogin(kImAccount, 408, 3); },
                      {"onRoomReconnectFailed"}});
  troubles.push_back({"another client takes the account over",
                      [this] {
                        ASSERT_TRUE(server_.WaitForPoll(kImAccount));
                        server_.PushKickout(kImAccount, 1, 1);
                      },
                      {"onRoomDisconnected(5)"}});
  phases.push_back({"AMeetingsTroubles", "a meeting's troubles", std::move(troubles)});
  return phases;
}

void LetGoAtEveryCallbackTest::Round(const std::string& phase, const std::string& kind,
                                     size_t fromStep, Way way, bool release) {
  SweepHost* host = nullptr;
  host = NewHost(kind, fromStep, [&host, &kind, way, release] {
    if (way == Way::kInside) {
      // A host makes no call into a kit it lets go: its own thread stops first (unless this call
      // came inside that thread's own call).
      if (!host->onDriverThread) {
        EXPECT_TRUE(WaitUntil([&] { return host->driverParked.load(); }))
            << "the host's thread goes on calling the kit at " << kind;
      }
      LetGo(release);
      host->letGo = true;
    } else if (!host->onDriverThread) {
      // Held until the host's let-go from another thread is under way; it waits for this call, so
      // it cannot have returned yet.
      EXPECT_TRUE(WaitUntil([&] { return host->letGo.load() || HostCallGate::Get().closing(); }))
          << "no let-go came while " << kind << " was held";
      // The let-go waits for this call to end.
      if (host->letGo) ++host->ranPastLetGo;
    }
  });
  ResetServer();
  ASSERT_NO_FATAL_FAILURE(Listen(host));
  std::vector<Phase> phases = Phases(host);
  for (const Phase& played : phases) {
    if (played.name == phase) PlayPhase(host, played.steps);
  }
  ASSERT_TRUE(host->reached.load()) << "the phase brought no " << kind;
  if (way == Way::kFromAnotherThread) {
    std::atomic<bool> returned{false};
    std::thread letting_go([&] {
      LetGo(release);
      host->letGo = true;
      returned = true;
    });
    if (!WaitUntil([&] { return returned.load(); })) {
      std::fprintf(stderr, "The let-go from another thread at %s hangs\n", kind.c_str());
      std::abort();
    }
    letting_go.join();
  } else {
    if (!WaitUntil([&] { return host->passed.load(); })) {
      std::fprintf(stderr, "The let-go inside %s hangs\n", kind.c_str());
      std::abort();
    }
  }
  // The next kit waits for every teardown of the last one to end: whatever the last one still had
  // to say, it said by then.
  ASSERT_NO_FATAL_FAILURE(OpenKit());
  JoinEngineThreads();
  EXPECT_EQ(0, host->heardAfterLetGo.load()) << ::testing::PrintToString(host->HeardAfterLetGo());
  EXPECT_EQ(0, host->ranPastLetGo.load());
}

// Each phase sweeps the kinds no phase before it brought.
TEST_P(LetGoAtEveryCallbackTest, NoCallReachesTheHostOnceItsLetGoReturned) {
  const std::string swept = GetParam();
  // The dry run: the kinds the phases up to this one bring, in the order of their first calls.
  struct Aim {
    std::string kind;
    size_t fromStep;
  };
  std::vector<Aim> aims;
  std::string listing;
  {
    SweepHost* host = NewHost("", 0, nullptr);
    std::set<std::string> met;
    std::vector<Phase> phases = Phases(host);
    for (const Phase& phase : phases) {
      SCOPED_TRACE(phase.what);
      ResetServer();
      ASSERT_NO_FATAL_FAILURE(Listen(host));
      PlayPhase(host, phase.steps);
      ASSERT_FALSE(HasFailure()) << ::testing::PrintToString(host->Kinds());
      destroyOVConvena();
      JoinEngineThreads();
      host->driverParked = false;
      ASSERT_NO_FATAL_FAILURE(OpenKit());
      for (const std::string& kind : host->Kinds()) {
        if (met.insert(kind).second && phase.name == swept) {
          aims.push_back({kind, 0});
          listing +=
              "\n  " + kind + (host->FirstOnDriverThread(kind) ? " (on the host's thread)" : "");
        }
      }
      if (phase.name != swept) continue;
      for (size_t i = 0; i < phase.steps.size(); ++i) {
        for (const std::string& kind : phase.steps[i].aims) {
          aims.push_back({kind, i});
          listing += "\n  " + kind + " at " + phase.steps[i].what;
        }
      }
      break;
    }
  }
  ASSERT_FALSE(aims.empty());
  std::printf("%zu aims:%s\n", aims.size(), listing.c_str());

  for (const Aim& aim : aims) {
    for (const Way way : {Way::kInside, Way::kFromAnotherThread}) {
      for (const bool release : {false, true}) {
        SCOPED_TRACE(aim.kind + " from step " + std::to_string(aim.fromStep) +
                     (way == Way::kInside ? ", inside" : ", from another thread") +
                     (release ? ", release first" : ""));
        ASSERT_NO_FATAL_FAILURE(Round(swept, aim.kind, aim.fromStep, way, release));
      }
    }
  }
  // The kit opened after the last round works.
  ASSERT_NO_FATAL_FAILURE(LogIn());
}

INSTANTIATE_TEST_SUITE_P(Phases, LetGoAtEveryCallbackTest,
                         ::testing::Values("LoggingInAndOut", "BeforeAMeeting", "InAMeeting",
                                           "CallsInAMeeting", "AMeetingsTroubles"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace let_go_sweep
}  // namespace ovroom
