// ovhost: a host program for the room kit. It loads libconvena.so with dlopen, uses only the
// exported factory and the public headers, and prints one line per step and report.
//
//   ovhost --server URL [--ca FILE] [--lib PATH] [--data DIR] [--app-key KEY] [--private]
//   ovhost --server URL ... [--user NAME --password PASSWORD | --user ACCOUNT --token TOKEN |
//                            --sso TOKEN]
//   ovhost --server URL ... --join ROOM [--chat TEXT [--chat-expect N]] [--controls WINDOW]
//   ovhost --server URL ... --user ... [--devices] [--schedule SUBJECT] [--list]
//                            [--join ROOM [--mute | --unmute]]
//
// With a login it logs in after the initialisation, prints the login road as the listener sees
// it, and logs out again. --join (anonymously without a login, or with --anonymous) or --create
// enters a meeting in between, prints its life-cycle reports, stays a moment and leaves. The IM SDK
// stand-in reaches the same server ($VOK_STANDIN_URL, set from --server unless given).
// --chat enters the meeting's chat room once connected, sends TEXT, prints what arrives and waits
// for N messages of other members (default 0) before leaving.
// After the login, --devices lists the microphones, speakers and cameras through the kit's audio
// and video controllers (the media engine starts at the login), --schedule schedules a meeting an
// hour ahead and --list lists the scheduled ones, printing the server's list updates; in the
// meeting --mute or --unmute asks the server for the own microphone and waits for its command.
// --controls, as the meeting's host, walks the in-room controllers once connected: nickname,
// sharing the X11 window WINDOW (decimal or 0x hex), whiteboard, live stream, recording flag.
// --ca names the CA that signed the server's certificate (it becomes $SSL_CERT_FILE);
// --data is the kit's data folder (default: a new folder under $TMPDIR).
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iov_auth_service.h"
#include "iov_convena.h"
#include "iov_in_room_service.h"
#include "iov_room_service.h"
#include "iov_settings_service.h"
#include "ovhost_chat.h"
#include "ovhost_controls.h"
#include "ovhost_pre_room.h"

namespace {

constexpr char kCreateName[] = "_ZN6ovroom15createOVConvenaEv";    // ovroom::createOVConvena()
constexpr char kDestroyName[] = "_ZN6ovroom16destroyOVConvenaEv";  // ovroom::destroyOVConvena()
constexpr int kConfigWaitMs = 5000;
// The login road includes the media engine start and the IM login; the logout the IM logout.
constexpr auto kAuthWait = std::chrono::seconds(40);

struct Arguments {
  std::string server;
  std::string ca;
  std::string library = std::string(OV_LIBRARY_DIR) + "/libconvena.so";
  std::string data;
  std::string appKey = "ovhost-app";
  bool privateInit = false;
  ovhost::PreRoomArguments preRoom;
  std::string user;
  std::string password;
  std::string token;
  std::string sso;
  std::string room;
  bool create = false;
  bool anonymous = false;  // join without logging in, whatever login is given
  std::string chat;
  int chatExpect = 0;
  std::string controls;  // the X11 window to share; empty: no tour
  bool WantsLogin() const { return !anonymous && (!sso.empty() || !user.empty()); }
  bool WantsMeeting() const { return !room.empty() || create; }
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--private") {
      arguments->privateInit = true;
      continue;
    }
    if (ovhost::ParsePreRoomFlag(name, &arguments->preRoom)) continue;
    if (name == "--create") {
      arguments->create = true;
      continue;
    }
    if (name == "--anonymous") {
      arguments->anonymous = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--server") {
      arguments->server = value;
    } else if (name == "--ca") {
      arguments->ca = value;
    } else if (name == "--lib") {
      arguments->library = value;
    } else if (name == "--data") {
      arguments->data = value;
    } else if (name == "--app-key") {
      arguments->appKey = value;
    } else if (name == "--user") {
      arguments->user = value;
    } else if (name == "--password") {
      arguments->password = value;
    } else if (name == "--token") {
      arguments->token = value;
    } else if (name == "--sso") {
      arguments->sso = value;
    } else if (name == "--join") {
      arguments->room = value;
    } else if (name == "--chat") {
      arguments->chat = value;
    } else if (name == "--chat-expect") {
      arguments->chatExpect = std::atoi(value.c_str());
    } else if (name == "--controls") {
      arguments->controls = value;
    } else if (ovhost::ParsePreRoomOption(name, value, &arguments->preRoom)) {
    } else {
      return false;
    }
  }
  if (!arguments->user.empty() && arguments->password.empty() == arguments->token.empty())
    return false;  // a user needs exactly one of a password and a token
  // The pre-room steps need the login, which starts the media engine.
  if (arguments->preRoom.Any() && !arguments->WantsLogin()) return false;
  return !arguments->server.empty() || arguments->privateInit;
}

std::string NewDataFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovhost-XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

void PrintSettings(ovroom::IOVSettingsService* settings) {
  if (!settings) {
    std::printf("settings: none\n");
    return;
  }
  std::printf(
      "settings: beauty=%d live=%d whiteboard=%d record=%d chatroom=%d sip=%d "
      "galleryPageSize=%d\n",
      settings->isBeautyFaceEnabled(), settings->isLiveEnabled(), settings->isWhiteboardEnabled(),
      settings->isRecordEnabled(), settings->isChatroomEnabled(), settings->isSipEnabled(),
      settings->getGalleryPageSize());
}

// The configuration arrives after `initialize` returns; a value off its default shows it came.
bool WaitForConfiguration(ovroom::IOVSettingsService* settings) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConfigWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (settings->isBeautyFaceEnabled() || settings->isLiveEnabled() ||
        settings->isChatroomEnabled() || settings->isSipEnabled() ||
        !settings->isWhiteboardEnabled() || settings->getGalleryPageSize() != 16)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

const char* LoginStateName(int state) {
  switch (state) {
    case 0:
      return "idle";
    case 1:
      return "logging in";
    case 2:
      return "logged in";
    case 3:
      return "failed";
    case 4:
      return "media engine failed";
    case 7:
      return "logged out";
    case 8:
      return "logout failed";
    default:
      return "?";
  }
}

// Prints every report as one line and lets the main thread wait for the end of a road.
class AuthListener : public ovroom::IOVAuthListener {
 public:
  void onLoginStateChanged(int state, const ovroom::ErrorInfo& error) override {
    Print("auth: state " + std::to_string(state) + " (" + LoginStateName(state) + "), code " +
          std::to_string(error.code) + (error.message.empty() ? "" : ", " + error.message));
    // Logged in, logged out or a failed logout end a road; a failed login ends with its error.
    if (state == 2 || state == 7 || state == 8) Settle(state);
  }
  void onAccountInfoChanged(std::shared_ptr<ovroom::IOVAccountInfo> account) override {
    Print(account ? "auth: account " + account->getAccountId() + " (" + account->getNickname() + ")"
                  : std::string("auth: account none"));
  }
  void onKickedOut() override { Print("auth: kicked out"); }
  void onLoginError(int code, const std::string& message) override {
    Print("auth: login error " + std::to_string(code) + (message.empty() ? "" : ", " + message));
    Settle(-1);
  }

  // The state that ended the road, or -2 when none came in time.
  int WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = changed_.wait_for(lock, kAuthWait, [&] { return ended_ != -2; });
    const int state = ended ? ended_ : -2;
    ended_ = -2;
    return state;
  }

 private:
  void Print(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void Settle(int state) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = state;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = -2;
};

// Prints the meeting's life-cycle reports and lets the main thread wait for one of them.
class LifeCycleListener : public ovroom::IOVRoomLifeCycleListener {
 public:
  void onRoomEnded() override { Report("ended"); }
  void onRoomConnecting() override { Report("connecting"); }
  void onRoomConnected() override { Report("connected"); }
  void onRoomJoinFailed(int reason) override { Report("join failed " + std::to_string(reason)); }
  void onRoomLeft() override { Report("left"); }
  void onRoomDisconnected(int reason) override { Report("disconnected " + std::to_string(reason)); }
  void onRoomConnectionLost() override { Report("connection lost"); }
  void onRoomReconnected() override { Report("reconnected"); }
  void onRoomReconnectFailed() override { Report("reconnect failed"); }

  // True when `report` (or "ended") came; which one is in `seen`.
  bool WaitFor(const std::string& report, std::string* seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool came = changed_.wait_for(lock, kAuthWait, [&] {
      for (const std::string& line : lines_) {
        if (line == report || line == "ended") return true;
      }
      return false;
    });
    for (const std::string& line : lines_) {
      if (line == report || line == "ended") *seen = line;
    }
    lines_.clear();
    return came;
  }

 private:
  void Report(const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      std::printf("meeting: %s\n", line.c_str());
      std::fflush(stdout);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Prints member joins and leaves, the active speaker and what each server command changed.
class InRoomListener : public ovroom::IOVInRoomServiceListener {
 public:
  void onPlayoutDeviceStateChanged(const std::string&, bool) override {}
  void onRecordDeviceStateChanged(const std::string&, bool) override {}
  void onDefaultPlayoutDeviceChanged(const std::string&) override {}
  void onDefaultRecordDeviceChanged(const std::string&) override {}
  void onVideoDeviceStateChanged(const std::string&, bool) override {}
  void onLocalAudioVolume(int) override {}
  void onVideoFrame(const std::string&, const ovroom::OVVideoFrameRecord&, bool) override {}
  void reservedSlot() override {}
  void onMemberJoined(const std::string& id) override { Print("member joined " + id); }
  void onMemberLeft(const std::string& id, int index) override {
    Print("member left " + id + " (was #" + std::to_string(index) + ")");
  }
  void onMemberRemoved(const std::string&) override {}
  void onMemberNicknameChanged(const std::string& id, const std::string& nick) override {
    Print("command: nickname of " + id + " is " + nick);
  }
  void onHostChanged(const std::list<std::string>& ids) override {
    Print("command: host " + (ids.empty() ? std::string("none") : ids.front()));
  }
  void onActiveSpeakerChanged(const std::string& id, const std::string& nick) override {
    Print(id.empty() ? "active speaker cleared" : "active speaker " + id + " (" + nick + ")");
  }
  void onRemoteAudioVolumes(const std::list<std::pair<std::string, int>>&, int) override {}
  void onFocusChanged(const std::string& id, bool focus) override {
    Print("command: focus " + (focus ? id : std::string("cleared")));
  }
  void onMemberAudioStateChanged(const std::string& id, int state) override {
    Print("audio of " + id + " is " + std::to_string(state));
  }
  void onMemberVideoStateChanged(const std::string& id, int state) override {
    Print("video of " + id + " is " + std::to_string(state));
  }
  void onAllAudioMuteChanged(bool muted) override {
    Print(std::string("command: all audio ") + (muted ? "muted" : "unmuted"));
  }
  void onAllVideoMuteChanged(bool muted) override {
    Print(std::string("command: all video ") + (muted ? "muted" : "unmuted"));
  }
  void onRoomDurationReceived(const int64_t*) override {}
  void onRoomJoinTime(int64_t) override {}
  void onRoomLockChanged(bool locked) override {
    Print(std::string("command: meeting ") + (locked ? "locked" : "open"));
  }
  void onHandsUpChanged(const std::string& id, const ovroom::HandsUpInfo& info) override {
    Print("command: hand of " + id + " is " + std::to_string(info.status));
  }
  void onAllowSelfAudioOnChanged(bool allowed) override {
    Print(std::string("command: own audio on ") + (allowed ? "allowed" : "not allowed"));
  }
  void onAllowSelfVideoOnChanged(bool allowed) override {
    Print(std::string("command: own video on ") + (allowed ? "allowed" : "not allowed"));
  }
  void onLiveStateChanged(int state) override { Print("live state " + std::to_string(state)); }
  void onScreenShareChanged(const std::string& id, int reason) override {
    Print("command: screen share of " + id + ", " + std::to_string(reason));
  }
  void onWhiteboardShareChanged(const std::string& id, int reason) override {
    Print("whiteboard share of " + id + ", " + std::to_string(reason));
  }
  void onWhiteboardDrawPermissionChanged(const std::string& id, bool granted) override {
    Print("command: drawing " + std::string(granted ? "granted to " : "revoked from ") + id);
  }
  void onInviteInfo(const ovroom::InviteInfo& invite) override {
    Print("command: invitation of " + invite.inviteeId);
  }

 private:
  static void Print(const std::string& line) {
    std::printf("in-room: %s\n", line.c_str());
    std::fflush(stdout);
  }
};

// Creates or joins the meeting, stays a moment once connected, and leaves; true when it was
// connected and ended.
bool JoinAndLeave(ovroom::IOVConvena* kit, const Arguments& arguments) {
  ovroom::IOVRoomService* room = kit->getRoomService();
  if (!room) {
    std::printf("meeting: no room service\n");
    return false;
  }
  LifeCycleListener listener;
  room->setLifeCycleListener(&listener);
  InRoomListener in_room_listener;
  ovroom::IOVInRoomService* in_room = kit->getInRoomService();
  if (in_room) in_room->setListener(&in_room_listener);
  const auto completion = [](int code, const std::string& message) {
    std::printf("meeting: request answered %d %s\n", code, message.c_str());
    std::fflush(stdout);
  };
  int started;
  if (arguments.create) {
    ovroom::CreateRoomParams params;
    params.roomId = arguments.room;
    params.nickName = "ovhost";
    started = room->createRoom(params, ovroom::CreateRoomOptions(), completion);
  } else {
    ovroom::JoinParams params;
    params.roomId = arguments.room;
    params.nickName = "ovhost";
    started = room->joinRoom(params, ovroom::JoinOptions(), completion);
  }
  std::printf("%s: %d\n", arguments.create ? "createRoom" : "joinRoom", started);
  std::string seen;
  bool ok = started == 0 && listener.WaitFor("connected", &seen) && seen == "connected";
  if (ok) {
    if (ovroom::IOVRoomInfo* info = room->getRoomInfo())
      std::printf("meeting: \"%s\" (%s)\n", info->getSubject().c_str(), info->getRoomId().c_str());
    const bool muted = ovhost::RunMuteStep(in_room, arguments.preRoom);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a moment in the meeting
    if (!arguments.chat.empty())
      ok = in_room && RunChat(in_room, arguments.chat, arguments.chatExpect);
    if (!arguments.controls.empty())
      ok = in_room && RunControls(in_room, std::strtoll(arguments.controls.c_str(), nullptr, 0)) &&
           ok;
    std::printf("leaveCurrentRoom: %d\n", room->leaveCurrentRoom(false));
    ok = listener.WaitFor("ended", &seen) && muted;
  }
  room->removeLifeCycleListener(&listener);
  // Returns once no report is running, so the listener may go.
  if (in_room) in_room->removeListener(&in_room_listener);
  return ok;
}

// Logs in as the arguments say, then out again; true when both ended well.
bool LoginAndLogout(ovroom::IOVConvena* kit, const Arguments& arguments) {
  ovroom::IOVAuthService* auth = kit->getAuthService();
  if (!auth) {
    std::printf("auth: no authentication service\n");
    return false;
  }
  AuthListener listener;
  auth->setListener(&listener);
  int started;
  if (!arguments.sso.empty()) {
    started = auth->loginBySSOToken(arguments.sso);
  } else if (!arguments.token.empty()) {
    started = auth->loginByAccount(arguments.user, arguments.token);
  } else {
    started = auth->loginByPassword(arguments.user, arguments.password);
  }
  std::printf("login: %d\n", started);
  bool ok = started == 0 && listener.WaitForEnd() == 2;
  if (ok) ok = ovhost::RunPreRoomSteps(kit, arguments.preRoom);
  if (ok && arguments.WantsMeeting()) ok = JoinAndLeave(kit, arguments);
  if (started == 0 && auth->getLoginState() == 2) {
    const int stopped = auth->logout();
    std::printf("logout: %d\n", stopped);
    ok = stopped == 0 && listener.WaitForEnd() == 7 && ok;
  }
  std::printf("login state at the end: %d\n", auth->getLoginState());
  auth->removeListener(&listener);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) {
    std::fprintf(stderr,
                 "usage: ovhost --server URL [--ca FILE] [--lib PATH] [--data DIR] "
                 "[--app-key KEY] [--private]\n"
                 "         [--user NAME --password PASSWORD | --user ACCOUNT --token TOKEN | "
                 "--sso TOKEN]\n"
                 "         [--join ROOM [--anonymous] | --create [--join ROOM]] "
                 "[--chat TEXT [--chat-expect N]] [--controls WINDOW]\n"
                 "%s",
                 ovhost::PreRoomUsage());
    return 2;
  }
  if (!arguments.ca.empty()) setenv("SSL_CERT_FILE", arguments.ca.c_str(), 1);
  if (arguments.data.empty()) arguments.data = NewDataFolder();
  if (!arguments.server.empty()) setenv("VOK_STANDIN_URL", arguments.server.c_str(), 0);

  void* library = dlopen(arguments.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "ovhost: cannot load %s: %s\n", arguments.library.c_str(), dlerror());
    return 1;
  }
  using CreateFunction = ovroom::IOVConvena* (*)();
  using DestroyFunction = void (*)();
  auto create = reinterpret_cast<CreateFunction>(dlsym(library, kCreateName));
  auto destroy = reinterpret_cast<DestroyFunction>(dlsym(library, kDestroyName));
  if (!create || !destroy) {
    std::fprintf(stderr, "ovhost: %s does not export the kit factory\n", arguments.library.c_str());
    return 1;
  }

  ovroom::IOVConvena* kit = create();
  std::printf("createOVConvena: %s\n", kit ? "ok" : "null");
  if (!kit) return 1;
  ovroom::OVConvenaOptions options;
  options.appKey = arguments.appKey;
  options.dataDirectory = arguments.data;
  options.customHost = arguments.server;
  options.privateInit = arguments.privateInit;
  const bool initialized = kit->initialize(options);
  std::printf("initialize: %s (data %s)\n", initialized ? "true" : "false", arguments.data.c_str());
  int result = initialized ? 0 : 1;
  if (initialized) {
    ovroom::IOVSettingsService* settings = kit->getSettingsService();
    const bool fetched = settings && WaitForConfiguration(settings);
    std::printf("global configuration: %s\n", fetched ? "received" : "not received");
    PrintSettings(settings);
    if (!fetched) result = 1;
    std::printf("initialize again: %s\n", kit->initialize(options) ? "true" : "false");
    if (arguments.WantsLogin()) {
      if (!LoginAndLogout(kit, arguments)) result = 1;
    } else if (arguments.WantsMeeting() && !JoinAndLeave(kit, arguments)) {
      result = 1;  // without a login the join is anonymous
    }
    kit->release();
    std::printf("release: done; auth service after release: %s\n",
                kit->getAuthService() ? "present" : "null");
  }
  destroy();
  std::printf("destroyOVConvena: done\n");
  dlclose(library);
  std::fflush(stdout);
  return result;
}
