// ovhost: a host program for the room kit. It loads libconvena.so with dlopen, uses only the
// exported factory and the public headers, and prints one line per step and report. `ovhost
// --help` lists the flags.
//
// With a login it logs in after the initialisation, prints the login road as the listener sees
// it, and logs out again. --join (anonymously without a login, or with --anonymous) or --create
// enters a meeting in between, prints its life-cycle reports, stays a moment and leaves. The kit
// is given only the server: its IM session reaches the same one.
// --chat enters the meeting's chat room once connected, sends TEXT, prints what arrives and waits
// for N messages of other members (default 0) before leaving.
// After the login, --devices lists the microphones, speakers and cameras through the kit's audio
// and video controllers (the media engine starts at the login), --schedule schedules a meeting an
// hour ahead and --list lists the scheduled ones, printing the server's list updates; in the
// meeting --mute or --unmute asks the server for the own microphone, waits for its command and
// checks just before the leave that the own audio is still as that command left it.
// --controls, as the meeting's host, walks the in-room controllers once connected: nickname,
// sharing the X11 window WINDOW (decimal or 0x hex), whiteboard, live stream, recording flag.
// --ca names the CA that signed the server's certificate (it becomes $SSL_CERT_FILE);
// --data is the kit's data folder (default: a new folder under $TMPDIR, removed at the end).
//
// Every failed step prints "ovhost: <step> failed: <why>" on stderr, with the cause when the server
// cannot be reached; the last line names the failed steps and the exit status is 1 when any failed
// (2 for a wrong command line). Each wait that may be long is announced with what it waits for and
// for how long at most. A refused connection ends the wait for the configuration at once; a
// refused join, a meeting that does not end after its leave and a lost connection to the server
// end their waits within seconds.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/file_read.h"
#include "common/utf.h"
#include "common/whole_number.h"
#include "iov_auth_service.h"
#include "iov_convena.h"
#include "iov_in_room_service.h"
#include "iov_room_service.h"
#include "iov_settings_service.h"
#include "library_file.h"
#include "ovhost_answer.h"
#include "ovhost_chat.h"
#include "ovhost_controls.h"
#include "ovhost_outcome.h"
#include "ovhost_pre_room.h"
#include "ovhost_probe.h"
#include "temp_data_folder.h"
#include "usable_folder.h"

namespace {

using ovhost::Outcome;
using ovhost::StopSignal;
using Clock = std::chrono::steady_clock;

constexpr char kCreateName[] = "_ZN6ovroom15createOVConvenaEv";    // ovroom::createOVConvena()
constexpr char kDestroyName[] = "_ZN6ovroom16destroyOVConvenaEv";  // ovroom::destroyOVConvena()
constexpr auto kConfigWait = std::chrono::seconds(5);
// The login road includes the media engine start and the IM login, which the kit lets wait up to
// 31 s for an earlier IM session to end; the logout the IM logout.
constexpr auto kAuthWait = std::chrono::seconds(40);
// The kit's own requests give up after 15 s; a join or create is answered within this.
constexpr auto kRequestWait = std::chrono::seconds(20);
// From the join's answer to "connected": the meeting information and the channel join.
constexpr auto kConnectWait = std::chrono::seconds(20);
// A leave ends in the media channel on this machine; the server takes no part.
constexpr auto kLeaveWait = std::chrono::seconds(5);
constexpr int kMaxChatExpect = 10000;
constexpr int64_t kMaxWindowId = 0xffffffff;  // X11 ids are 32-bit
// Far above any CA bundle.
constexpr size_t kMaxCaFileBytes = size_t{4} << 20;

constexpr char kUsage[] =
    "usage: ovhost --server URL [--ca FILE] [--lib PATH] [--data DIR] [--app-key KEY] [--private]\n"
    "         [--user NAME --password PASSWORD | --user ACCOUNT --token TOKEN | --sso TOKEN]\n"
    "         [--devices] [--schedule SUBJECT] [--list]            (after a login)\n"
    "         [--join ROOM [--anonymous] | --create [--join ROOM]]\n"
    "         [--chat TEXT [--chat-expect N]] [--controls WINDOW] [--mute | --unmute]\n"
    "                                                              (in the meeting)\n"
    "\n"
    "  --server URL       the meeting server, http:// or https:// (a / is added when missing)\n"
    "  --ca FILE          PEM file of the CA that signed the server's certificate\n"
    "  --lib PATH         libconvena.so to load (default: the build's)\n"
    "  --data DIR         the kit's data folder (default: a new folder under $TMPDIR,\n"
    "                     removed at the end)\n"
    "  --app-key KEY      the kit's app key (default: ovhost-app)\n"
    "  --private          a private deployment: server.config beside ovhost\n"
    "  --user NAME        log in as NAME (or the account NAME with --token), and out again\n"
    "  --password PASSWORD  the user's password\n"
    "  --token TOKEN      the account's token\n"
    "  --sso TOKEN        log in with a single sign-on token, and out again\n"
    "  --devices          list microphones, speakers and cameras\n"
    "  --schedule SUBJECT schedule a meeting an hour ahead\n"
    "  --list             list the scheduled meetings\n"
    "  --join ROOM        join meeting ROOM (as a guest without a login)\n"
    "  --anonymous        join as a guest even with a login\n"
    "  --create           create a meeting\n"
    "  --chat TEXT        say TEXT in the meeting's chat room\n"
    "  --chat-expect N    wait for N chat messages of other members (0 to 10000, default 0)\n"
    "  --controls WINDOW  as the host, walk the in-room controls, sharing X11 window WINDOW\n"
    "  --mute, --unmute   ask the server to mute or unmute the own microphone; checked\n"
    "                     again before the leave\n"
    "  --help, -h         this text\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.\n";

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
  bool chatExpectGiven = false;
  intptr_t controls = 0;  // the X11 window to share; 0: no tour
  bool WantsLogin() const { return !anonymous && (!sso.empty() || !user.empty()); }
  bool WantsMeeting() const { return !room.empty() || create; }
};

// A whole decimal number from `low` to `high`.
bool ParseCount(const std::string& text, long low, long high, long* value) {
  int64_t parsed = 0;
  if (!common::ParseWholeNumber(text, common::NumberForms::kDecimal, low, high, &parsed))
    return false;
  *value = static_cast<long>(parsed);
  return true;
}

// An X11 window id: decimal or 0x hex, 1 to 0xffffffff.
bool ParseWindowId(const std::string& text, intptr_t* window) {
  int64_t parsed = 0;
  if (!common::ParseWholeNumber(text, common::NumberForms::kDecimalOrHex, 1, kMaxWindowId, &parsed))
    return false;
  *window = static_cast<intptr_t>(parsed);
  return true;
}

bool IsHttpUrl(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = std::strlen(scheme);
    if (url.compare(0, length, scheme) == 0 && url.size() > length && url[length] != '/')
      return true;
  }
  return false;
}

using Parsed = common::ParsedCommandLine;

// Fills `arguments`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
  const std::vector<std::pair<const char*, std::string*>> texts = {
      {"--server", &arguments->server},     {"--ca", &arguments->ca},
      {"--lib", &arguments->library},       {"--data", &arguments->data},
      {"--app-key", &arguments->appKey},    {"--user", &arguments->user},
      {"--password", &arguments->password}, {"--token", &arguments->token},
      {"--sso", &arguments->sso},           {"--join", &arguments->room},
      {"--chat", &arguments->chat},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (common::IsHelpFlag(name)) return Parsed::kHelp;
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
    std::string* text = nullptr;
    for (const auto& entry : texts) {
      if (name == entry.first) text = entry.second;
    }
    const bool takes_value =
        text || name == "--chat-expect" || name == "--controls" || name == "--schedule";
    if (!takes_value) {
      *error = "unknown flag " + common::EscapedBytes(name);
      return Parsed::kWrong;
    }
    std::string value;
    if (!common::TakeFlagValue(argc, argv, &i, &value, error)) return Parsed::kWrong;
    // What goes to the server travels as UTF-8 text (JSON, the URL): a value that is not is
    // refused here, never sent with U+FFFD in its place. Files and folders are used as given.
    const bool file_or_folder = name == "--ca" || name == "--lib" || name == "--data";
    if (!file_or_folder && !common::IsWellFormedUtf8(value)) {
      *error = name + " \"" + common::EscapedBytes(value) +
               "\" is not UTF-8 text, which the kit sends to the server";
      return Parsed::kWrong;
    }
    if (text) {
      *text = value;
    } else if (name == "--chat-expect") {
      long count = 0;
      if (!ParseCount(value, 0, kMaxChatExpect, &count)) {
        *error = "--chat-expect takes a whole number from 0 to " + std::to_string(kMaxChatExpect) +
                 ", not \"" + common::EscapedBytes(value) + "\"";
        return Parsed::kWrong;
      }
      arguments->chatExpect = static_cast<int>(count);
      arguments->chatExpectGiven = true;
    } else if (name == "--controls") {
      if (!ParseWindowId(value, &arguments->controls)) {
        *error =
            "--controls takes an X11 window id from 1 to 0xffffffff (decimal or 0x hex), "
            "not \"" +
            common::EscapedBytes(value) + "\"";
        return Parsed::kWrong;
      }
    } else {
      ovhost::ParsePreRoomOption(name, value, &arguments->preRoom);
    }
  }
  if (arguments->server.empty() && !arguments->privateInit) {
    *error = "--server URL is needed (or --private with a server.config beside ovhost)";
  } else if (!arguments->server.empty() && !IsHttpUrl(arguments->server)) {
    *error = "--server takes an http:// or https:// URL, not \"" +
             common::EscapedBytes(arguments->server) + "\"";
  } else if (!arguments->user.empty() && arguments->password.empty() == arguments->token.empty()) {
    *error = "--user needs exactly one of --password and --token";
  } else if (arguments->user.empty() &&
             !(arguments->password.empty() && arguments->token.empty())) {
    *error = "--password and --token need --user";
  } else if (arguments->preRoom.Any() && !arguments->WantsLogin()) {
    *error = "--devices, --schedule and --list need a login (--user or --sso)";
  } else if (!arguments->WantsMeeting() && (!arguments->chat.empty() || arguments->controls != 0 ||
                                            arguments->preRoom.mute != 0)) {
    *error = "--chat, --controls, --mute and --unmute need a meeting (--join or --create)";
  } else if (arguments->chatExpectGiven && arguments->chat.empty()) {
    *error = "--chat-expect needs --chat";
  }
  if (!error->empty()) return Parsed::kWrong;
  if (!arguments->server.empty() && arguments->server.back() != '/') arguments->server += '/';
  return Parsed::kRun;
}

// The CA file must be a readable PEM certificate: the kit would only say "Failed_connect_server",
// and TLS would wait forever on a FIFO.
bool CheckCaFile(const std::string& path, std::string* error) {
  std::string text;
  std::string why;
  if (!common::ReadNamedFile(path, kMaxCaFileBytes, &text, &why)) {
    *error = "cannot read the CA file " + path + ": " + why;
    return false;
  }
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    *error = "the CA file " + path + " holds no PEM certificate";
    return false;
  }
  return true;
}

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Before a wait that may be long: what for and how long at most.
void PrintWait(const std::string& step, std::chrono::seconds limit, const std::string& what) {
  PrintLine(step + ": waiting up to " + std::to_string(limit.count()) + " s for " + what);
}

void PrintSettings(ovroom::IOVSettingsService* settings) {
  if (!settings) {
    PrintLine("settings: none");
    return;
  }
  char line[200];
  std::snprintf(line, sizeof(line),
                "settings: beauty=%d live=%d whiteboard=%d record=%d chatroom=%d sip=%d "
                "galleryPageSize=%d",
                settings->isBeautyFaceEnabled(), settings->isLiveEnabled(),
                settings->isWhiteboardEnabled(), settings->isRecordEnabled(),
                settings->isChatroomEnabled(), settings->isSipEnabled(),
                settings->getGalleryPageSize());
  PrintLine(line);
}

bool ConfigurationArrived(const ovroom::IOVSettingsService* settings) {
  return settings->isBeautyFaceEnabled() || settings->isLiveEnabled() ||
         settings->isChatroomEnabled() || settings->isSipEnabled() ||
         !settings->isWhiteboardEnabled() || settings->getGalleryPageSize() != 16;
}

// The configuration arrives after `initialize` returns; a value off its default shows it came.
// The kit tells no listener, so its values are read again after a pause of a tenth of the time
// waited so far (at least 0.1 ms, at most 10 ms): a fast fetch is seen within a fraction of its
// own time, and a slow one costs a handful of reads. Meanwhile the server (when named) is probed:
// once the probe finds it cannot be reached (refused, no such name, an untrusted certificate:
// anything but slowness) the fetch cannot succeed either, and the wait ends at once with
// `unreachable` saying why.
bool WaitForConfiguration(ovroom::IOVSettingsService* settings, const Arguments& arguments,
                          std::string* unreachable) {
  std::future<std::string> probe;
  if (!arguments.server.empty()) {
    probe = std::async(std::launch::async, [&arguments] {
      bool timed_out = false;
      std::string cause =
          ovhost::ProbeServer(arguments.server, arguments.ca,
                              std::chrono::milliseconds(kConfigWait).count(), &timed_out);
      return timed_out ? std::string() : cause;
    });
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + kConfigWait;
  for (Clock::time_point now = start; now < deadline; now = Clock::now()) {
    if (ConfigurationArrived(settings)) return true;
    if (probe.valid() && probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      *unreachable = probe.get();
      if (!unreachable->empty()) return false;
    }
    const auto pause = std::clamp<Clock::duration>(
        (now - start) / 10, std::chrono::microseconds(100), std::chrono::milliseconds(10));
    std::this_thread::sleep_for(pause);
  }
  return ConfigurationArrived(settings);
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
    if (state == 2 || state == 7 || state == 8) Settle(state, error.code, error.message);
  }
  void onAccountInfoChanged(std::shared_ptr<ovroom::IOVAccountInfo> account) override {
    Print(account ? "auth: account " + account->getAccountId() + " (" + account->getNickname() + ")"
                  : std::string("auth: account none"));
  }
  void onKickedOut() override { Print("auth: kicked out"); }
  void onLoginError(int code, const std::string& message) override {
    Print("auth: login error " + std::to_string(code) + (message.empty() ? "" : ", " + message));
    Settle(-1, code, message);
  }

  // The state that ended the road (-1: a login error), or -2 when none came in time; `detail`
  // gets its code and message.
  int WaitForEnd(std::string* detail) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = changed_.wait_for(lock, kAuthWait, [&] { return ended_ != -2; });
    const int state = ended ? ended_ : -2;
    *detail = ended ? "code " + std::to_string(code_) + (message_.empty() ? "" : ", " + message_)
                    : "no answer within " + std::to_string(kAuthWait.count()) + " s";
    ended_ = -2;
    return state;
  }

 private:
  void Print(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    PrintLine(line);
  }
  void Settle(int state, int code, const std::string& message) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = state;
      code_ = code;
      message_ = message;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = -2;
  int code_ = 0;
  std::string message_;
};

// Prints the meeting's life-cycle reports, lets the main thread wait for one of them, and raises
// the stop signal once the meeting can no longer answer.
class LifeCycleListener : public ovroom::IOVRoomLifeCycleListener {
 public:
  explicit LifeCycleListener(StopSignal& stop) : stop_(stop) {}

  void onRoomEnded() override { Report("ended", "the meeting ended"); }
  void onRoomConnecting() override { Report("connecting"); }
  void onRoomConnected() override { Report("connected"); }
  void onRoomJoinFailed(int reason) override {
    Report("join failed " + std::to_string(reason), "the join failed");
  }
  void onRoomLeft() override { Report("left"); }
  void onRoomDisconnected(int reason) override {
    Report("disconnected " + std::to_string(reason), "the meeting was disconnected");
  }
  void onRoomConnectionLost() override {
    Report("connection lost", "the connection to the meeting server was lost");
  }
  void onRoomReconnected() override { Report("reconnected"); }
  void onRoomReconnectFailed() override {
    Report("reconnect failed", "the connection to the meeting server could not be renewed");
  }

  // The first report since the last call that `wanted` takes, or an empty text when none came
  // within `limit`.
  std::string WaitFor(const std::function<bool(const std::string&)>& wanted,
                      std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string seen;
    changed_.wait_for(lock, limit, [&] {
      for (; read_ < lines_.size() && seen.empty(); ++read_) {
        if (wanted(lines_[read_])) seen = lines_[read_];
      }
      return !seen.empty();
    });
    return seen;
  }
  bool Seen(const std::string& report) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& line : lines_) {
      if (line == report) return true;
    }
    return false;
  }

 private:
  // `stops` says why the meeting's steps end, for a report after which it cannot answer.
  void Report(const std::string& line, const std::string& stops = "") {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      PrintLine("meeting: " + line);
      lines_.push_back(line);
    }
    if (!stops.empty()) stop_.Raise(stops);
    changed_.notify_all();
  }

  StopSignal& stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  size_t read_ = 0;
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

bool IsEndOfJoin(const std::string& report) {
  return report == "connected" || report == "ended" || report == "connection lost" ||
         report.compare(0, 11, "join failed") == 0;
}

// Starts the create or join; true once the meeting is connected. Each way it can fail ends
// within seconds with a line that says so.
bool Enter(ovroom::IOVRoomService* room, const Arguments& arguments, LifeCycleListener& listener,
           Outcome& outcome) {
  const std::string step = arguments.create ? "create" : "join";
  // Shared with the completion, which may come after the wait below gave up.
  auto answer = std::make_shared<ovhost::Answer>();
  const auto completion = [answer](int code, const std::string& message) {
    PrintLine("meeting: request answered " + std::to_string(code) + " " + message);
    answer->Set(code, message);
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
  PrintLine((arguments.create ? "createRoom: " : "joinRoom: ") + std::to_string(started));
  if (started != 0) {
    outcome.Fail(step, (arguments.create ? "createRoom returned " : "joinRoom returned ") +
                           std::to_string(started));
    return false;
  }
  int code = 0;
  std::string message;
  PrintWait("meeting", kRequestWait, "the server's answer");
  if (!answer->Wait(kRequestWait, &code, &message)) {
    outcome.Fail(step,
                 "the server did not answer within " + std::to_string(kRequestWait.count()) + " s");
    return false;
  }
  // A refusal reaches only the completion: no life-cycle report follows it.
  if (code != 200) {
    outcome.Fail(step, "answered code " + std::to_string(code) + ", " + message);
    return false;
  }
  PrintWait("meeting", kConnectWait, "\"connected\"");
  const std::string end = listener.WaitFor(IsEndOfJoin, kConnectWait);
  if (end == "connected") return true;
  if (end.empty()) {
    outcome.Fail(step, "not connected within " + std::to_string(kConnectWait.count()) +
                           " s; the meeting is given up");
    PrintLine("leaveCurrentRoom: " + std::to_string(room->leaveCurrentRoom(false)));
  } else {
    outcome.Fail(step, "the kit reported \"" + end + "\" before \"connected\"");
    if (end == "connection lost")
      PrintLine("leaveCurrentRoom: " + std::to_string(room->leaveCurrentRoom(false)));
  }
  return false;
}

// Creates or joins the meeting, runs the meeting's steps once connected, stays a moment and
// leaves; each failed step goes into `outcome`.
void JoinAndLeave(ovroom::IOVConvena* kit, const Arguments& arguments, Outcome& outcome) {
  ovroom::IOVRoomService* room = kit->getRoomService();
  if (!room) {
    outcome.Fail("join", "the kit has no room service");
    return;
  }
  StopSignal stop;
  LifeCycleListener listener(stop);
  room->setLifeCycleListener(&listener);
  InRoomListener in_room_listener;
  ovroom::IOVInRoomService* in_room = kit->getInRoomService();
  if (in_room) in_room->setListener(&in_room_listener);
  if (Enter(room, arguments, listener, outcome)) {
    if (ovroom::IOVRoomInfo* info = room->getRoomInfo())
      PrintLine("meeting: \"" + info->getSubject() + "\" (" + info->getRoomId() + ")");
    const bool muted_as_asked = ovhost::RunMuteStep(in_room, arguments.preRoom, stop, outcome);
    stop.PollUntil(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
    if (!arguments.chat.empty())
      RunChat(in_room, arguments.chat, arguments.chatExpect, stop, outcome);
    if (arguments.controls != 0) RunControls(in_room, arguments.controls, stop, outcome);
    if (stop.Raised()) outcome.Fail("meeting", stop.Reason());
    if (!listener.Seen("ended")) {
      if (muted_as_asked) ovhost::CheckMuteAtLeave(in_room, arguments.preRoom, outcome);
      PrintLine("leaveCurrentRoom: " + std::to_string(room->leaveCurrentRoom(false)));
      if (listener.WaitFor([](const std::string& report) { return report == "ended"; }, kLeaveWait)
              .empty()) {
        outcome.Fail("leave", "the meeting did not end within " +
                                  std::to_string(kLeaveWait.count()) + " s of the leave");
      }
    }
  }
  // Both return once no report is running, so the listeners may go.
  room->removeLifeCycleListener(&listener);
  if (in_room) in_room->removeListener(&in_room_listener);
}

// Logs in as the arguments say, runs the steps that need the login, then logs out again.
void LoginAndLogout(ovroom::IOVConvena* kit, const Arguments& arguments, Outcome& outcome) {
  ovroom::IOVAuthService* auth = kit->getAuthService();
  if (!auth) {
    outcome.Fail("login", "the kit has no authentication service");
    return;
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
  PrintLine("login: " + std::to_string(started));
  if (started == 0) PrintWait("login", kAuthWait, "the login to end");
  std::string detail;
  if (started != 0) {
    outcome.Fail("login", "the login call returned " + std::to_string(started));
  } else if (const int end = listener.WaitForEnd(&detail); end != 2) {
    outcome.Fail("login", end == 8 || end == 7 ? "ended in state " + std::to_string(end) : detail);
  } else {
    ovhost::RunPreRoomSteps(kit, arguments.preRoom, outcome);
    if (arguments.WantsMeeting()) JoinAndLeave(kit, arguments, outcome);
  }
  if (started == 0 && auth->getLoginState() == 2) {
    const int stopped = auth->logout();
    PrintLine("logout: " + std::to_string(stopped));
    if (stopped == 0) PrintWait("logout", kAuthWait, "the logout to end");
    const int end = stopped == 0 ? listener.WaitForEnd(&detail) : -3;
    if (end == -3) {
      outcome.Fail("logout", "the logout call returned " + std::to_string(stopped));
    } else if (end != 7) {
      outcome.Fail("logout",
                   end == 8 ? "the kit reported state 8 (logout failed), " + detail : detail);
    }
  }
  PrintLine("login state at the end: " + std::to_string(auth->getLoginState()));
  auth->removeListener(&listener);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "ovhost", kUsage, error);
  if (status >= 0) return status;
  if (!arguments.ca.empty() && !CheckCaFile(arguments.ca, &error)) {
    std::fprintf(stderr, "ovhost: %s\n", error.c_str());
    return 2;
  }
  if (!arguments.ca.empty()) setenv("SSL_CERT_FILE", arguments.ca.c_str(), 1);
  // Before any data folder is made: a refused library leaves nothing behind.
  if (!host_support::CheckLibraryFile(arguments.library, &error)) {
    std::fprintf(stderr, "ovhost: cannot load %s: %s\n", arguments.library.c_str(), error.c_str());
    return 1;
  }
  // Declared before the library: removed after the kit is gone.
  std::unique_ptr<host_support::TempDataFolder> own_data;
  if (arguments.data.empty()) {
    own_data = std::make_unique<host_support::TempDataFolder>("ovhost");
    if (own_data->path().empty()) {
      std::fprintf(stderr, "ovhost: %s\n", own_data->error().c_str());
      return 1;
    }
    arguments.data = own_data->path();
  } else if (!host_support::PrepareFolder(arguments.data, &error)) {
    // The kit would say only that its initialisation failed.
    std::fprintf(stderr, "ovhost: %s\n", error.c_str());
    return 1;
  }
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

  Outcome outcome([&arguments] {
    return arguments.server.empty() ? std::string()
                                    : ovhost::ProbeServer(arguments.server, arguments.ca);
  });
  ovroom::IOVConvena* kit = create();
  PrintLine(std::string("createOVConvena: ") + (kit ? "ok" : "null"));
  if (!kit) return 1;
  ovroom::OVConvenaOptions options;
  options.appKey = arguments.appKey;
  options.dataDirectory = arguments.data;
  options.customHost = arguments.server;
  options.privateInit = arguments.privateInit;
  const bool initialized = kit->initialize(options);
  PrintLine(std::string("initialize: ") + (initialized ? "true" : "false") + " (data " +
            common::EscapedBytes(arguments.data) + (own_data ? ", removed at the end)" : ")"));
  if (!initialized) {
    // The kit names why on stderr ("convena: initialize: ..."): a setting it refuses, or its log.
    outcome.FailWithoutServer("initialize", "the kit did not start (its reason is above)");
  } else {
    ovroom::IOVSettingsService* settings = kit->getSettingsService();
    PrintWait("global configuration", kConfigWait, "the server's answer");
    std::string unreachable;
    const bool fetched = settings && WaitForConfiguration(settings, arguments, &unreachable);
    PrintLine(std::string("global configuration: ") + (fetched ? "received" : "not received"));
    PrintSettings(settings);
    if (!fetched) {
      outcome.Fail("global configuration",
                   unreachable.empty()
                       ? "not received within " + std::to_string(kConfigWait.count()) + " s"
                       : "not received: the server cannot be reached");
    }
    PrintLine(std::string("initialize again: ") + (kit->initialize(options) ? "true" : "false"));
    if (arguments.WantsLogin()) {
      LoginAndLogout(kit, arguments, outcome);
    } else if (arguments.WantsMeeting()) {
      JoinAndLeave(kit, arguments, outcome);  // without a login the join is anonymous
    }
    kit->release();
    PrintLine(std::string("release: done; auth service after release: ") +
              (kit->getAuthService() ? "present" : "null"));
  }
  destroy();
  PrintLine("destroyOVConvena: done");
  dlclose(library);
  outcome.PrintSummary();
  return outcome.Failed() ? 1 : 0;
}
