/*
 * Runs the steps around a meeting: device report, scheduling and listing before it, muting or
 * unmuting inside it. Each request to the server follows one pattern: a shared Answer goes into
 * the kit's completion, the calling thread waits on it with a limit, and the result is printed and
 * judged by code 200. The mute step goes further and polls the own member until its audio status
 * follows, and a last check before the leave looks at that status again.
 */
#include "ovhost_pre_room.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>

#include "iov_pre_room_service.h"
#include "iov_room_audio_controller.h"
#include "iov_room_video_controller.h"
#include "ovhost_answer.h"
#include "ovhost_outcome.h"

namespace ovhost {

namespace {

// Limits each wait for a server answer, and also the wait for the audio status to change after a
// mute answer.
constexpr auto kReplyWait = std::chrono::seconds(20);
constexpr auto kUpdateWait = std::chrono::seconds(5);
constexpr int64_t kHourMs = 3600 * 1000;
constexpr int kAudioOn = 1;

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string MeetingLine(const ovroom::RoomItem& item) {
  return "meeting " + std::to_string(item.rovorivUniqueId) + ": \"" + item.subject + "\" room " +
         item.rovorivId + " status " + std::to_string(item.status);
}

// Prints the server's list updates and lets the main thread wait for the first one.
class ListListener : public ovroom::IOVPreRoomServiceListener {
 public:
  void reservedSlot() override {}
  void onRoomListChanged(const std::list<ovroom::RoomItem>& items) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Printed under the lock, so the lines of two updates cannot mix.
      PrintLine("pre-room: list update, " + std::to_string(items.size()) + " meetings");
      for (const ovroom::RoomItem& item : items) PrintLine("pre-room:   " + MeetingLine(item));
      ++updates_;
    }
    changed_.notify_all();
  }
  bool WaitForUpdate() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An update that came before this call counts too, so one that overtakes the answer to the
    // schedule request is not missed.
    return changed_.wait_for(lock, kUpdateWait, [&] { return updates_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int updates_ = 0;
};

void PrintDeviceList(const char* kind, int result, const std::list<ovroom::OVDeviceInfo>& devices,
                     bool audio) {
  // A non-zero result prints "none" with the code. A list that was read but is empty prints no
  // line at all.
  if (result != 0) {
    PrintLine(std::string(kind) + ": none (" + std::to_string(result) + ")");
    return;
  }
  unsigned index = 0;
  for (const ovroom::OVDeviceInfo& device : devices) {
    std::string line = std::string(kind) + " " + std::to_string(index++) + ": \"" +
                       device.deviceName + "\" id \"" + device.devicePath + "\"";
    // Type, availability and default mark are printed for microphones and speakers only; cameras
    // get name and id.
    if (audio) {
      line += " type " + std::to_string(device.type) + (device.unavailable ? " unavailable" : "") +
              (device.isDefault ? " default" : "");
    }
    PrintLine(line);
  }
}

bool PrintDevices(ovroom::IOVPreRoomService* pre_room) {
  ovroom::IOVPreRoomAudioController* audio = pre_room->getAudioController();
  ovroom::IOVPreRoomVideoController* video = pre_room->getVideoController();
  if (!audio || !video) {
    PrintLine("devices: no controllers");
    return false;
  }
  std::list<ovroom::OVDeviceInfo> microphones, speakers, cameras;
  const int record = audio->enumRecordDevices(microphones);
  const int playout = audio->enumPlayoutDevices(speakers);
  const int capture = video->enumCaptureDevices(cameras);
  PrintDeviceList("microphone", record, microphones, true);
  PrintDeviceList("speaker", playout, speakers, true);
  PrintDeviceList("camera", capture, cameras, false);
  ovroom::OVDeviceInfo microphone, speaker;
  std::string camera;
  // The defaults, the current camera and the volume are extras: a default or camera that cannot be
  // read is left out and does not fail the report.
  if (audio->getDefaultRecordDevice(microphone) == 0)
    PrintLine("default microphone: \"" + microphone.deviceName + "\"");
  if (audio->getDefaultPlayoutDevice(speaker) == 0)
    PrintLine("default speaker: \"" + speaker.deviceName + "\" id \"" + speaker.devicePath + "\"");
  if (video->getCurrentCaptureDevice(camera) == 0) PrintLine("current camera: \"" + camera + "\"");
  PrintLine("microphone volume: " + std::to_string(audio->getRecordDeviceVolume()));
  // Only the three enumerations decide the result, so a single unreadable list fails the step even
  // though the others were printed.
  return record == 0 && playout == 0 && capture == 0;
}

int64_t NowMs() {
  // The system clock, not the steady one, because the meeting times are milliseconds since the
  // epoch.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Schedule(ovroom::IOVPreRoomService* pre_room, const std::string& subject,
              ListListener* listener) {
  ovroom::RoomItem item;
  item.subject = subject;
  // The meeting starts one hour from now and lasts one hour: with now = 0, startTime is 3,600,000
  // and endTime 7,200,000.
  item.startTime = NowMs() + kHourMs;
  item.endTime = item.startTime + kHourMs;
  auto answer = std::make_shared<Answer>();
  pre_room->scheduleRoom(
      item, [answer](int code, const std::string& message, const ovroom::RoomItem& stored) {
        // The stored meeting is described only on 200; after a refusal just the server's message
        // is kept. The completion owns a reference to the answer, so it may come after the wait
        // below has ended.
        answer->Set(code, message + (code == 200 ? ", " + MeetingLine(stored) : std::string()));
      });
  int code = 0;
  std::string text;
  const bool answered = answer->Wait(kReplyWait, &code, &text);
  PrintLine("schedule: " + (answered ? std::to_string(code) + " " + text : "no answer"));
  if (!answered || code != 200) return false;
  // The server tells its members of the changed list.
  if (!listener->WaitForUpdate()) PrintLine("pre-room: no list update");
  return true;
}

bool List(ovroom::IOVPreRoomService* pre_room) {
  auto answer = std::make_shared<Answer>();
  pre_room->getRoomList(
      {}, [answer](int code, const std::string& message, const std::list<ovroom::RoomItem>& items) {
        std::string text = message + ", " + std::to_string(items.size()) + " meetings";
        // An Answer carries a single text, so the meetings are folded into it here. Each brings
        // its own line break and "list:" prefix, and one PrintLine later shows them as separate
        // lines.
        for (const ovroom::RoomItem& item : items) text += "\nlist:   " + MeetingLine(item);
        answer->Set(code, text);
      });
  int code = 0;
  std::string text;
  const bool answered = answer->Wait(kReplyWait, &code, &text);
  PrintLine("list: " + (answered ? std::to_string(code) + " " + text : "no answer"));
  return answered && code == 200;
}

}  // namespace

bool ParsePreRoomFlag(const std::string& name, PreRoomArguments* arguments) {
  if (name == "--devices") {
    arguments->devices = true;
  } else if (name == "--list") {
    arguments->list = true;
  } else if (name == "--mute") {
    // --mute and --unmute share one field, so the later of the two on the command line wins.
    arguments->mute = 1;
  } else if (name == "--unmute") {
    arguments->mute = 2;
  } else {
    return false;
  }
  return true;
}

bool ParsePreRoomOption(const std::string& name, const std::string& value,
                        PreRoomArguments* arguments) {
  if (name != "--schedule") return false;
  // An empty SUBJECT is accepted here but later counts as no --schedule at all, because the steps
  // test for an empty string.
  arguments->schedule = value;
  return true;
}

const char* PreRoomUsage() {
  return "         [--devices] [--schedule SUBJECT] [--list] (after a login)\n"
         "         [--mute | --unmute] (in the meeting)\n";
}

void RunPreRoomSteps(ovroom::IOVConvena* kit, const PreRoomArguments& arguments, Outcome& outcome) {
  // Any() leaves out the mute flag, so --mute alone does not reach the pre-room service.
  if (!arguments.Any()) return;
  ovroom::IOVPreRoomService* pre_room = kit->getPreRoomService();
  if (!pre_room) {
    outcome.Fail("pre-room", "the kit has no pre-room service");
    return;
  }
  ListListener listener;
  // The kit gets a pointer to a local object, so every way out from here on must pass
  // removeListener below. The steps do not depend on each other: a failed one is recorded and the
  // next still runs.
  pre_room->setListener(&listener);
  if (arguments.devices && !PrintDevices(pre_room))
    outcome.Fail("devices", "a device list could not be read");
  if (!arguments.schedule.empty() && !Schedule(pre_room, arguments.schedule, &listener))
    outcome.Fail("schedule", "the meeting was not scheduled");
  if (arguments.list && !List(pre_room)) outcome.Fail("list", "the meetings were not listed");
  pre_room->removeListener(&listener);  // returns once no report to it is running
}

bool RunMuteStep(ovroom::IOVInRoomService* inRoom, const PreRoomArguments& arguments,
                 const StopSignal& stop, Outcome& outcome) {
  // False without a recorded failure: nothing was asked for.
  if (arguments.mute == 0) return false;
  ovroom::IOVInRoomAudioController* audio = inRoom ? inRoom->getAudioController() : nullptr;
  if (!audio) {
    outcome.Fail("mute", "the kit has no audio controller");
    return false;
  }
  const bool mute = arguments.mute == 1;
  auto answer = std::make_shared<Answer>();
  const int started = audio->muteMyAudio(
      mute, [answer](int code, const std::string& message) { answer->Set(code, message); });
  PrintLine(std::string("muteMyAudio(") + (mute ? "true" : "false") +
            "): " + std::to_string(started));
  // A call that was not accepted is not waited for.
  if (started != 0) {
    outcome.Fail("mute", "muteMyAudio returned " + std::to_string(started));
    return false;
  }
  int code = 0;
  std::string text;
  if (!answer->Wait(kReplyWait, &code, &text)) {
    outcome.Fail("mute", "the server did not answer");
    return false;
  }
  const std::string answered = std::to_string(code) + " " + text;
  PrintLine("mute: server answered " + answered);
  if (code != 200) {
    outcome.Fail("mute", "the server answered " + answered);
    return false;
  }
  // The microphone follows the server's audio command, which comes back over the channel.
  int status = 0;
  // When muting, status 1 gives true != true, so polling goes on, and any other status ends it.
  // When unmuting, only status 1 ends it. Without an own member the status is 0 and the condition
  // stays false, so a missing record is not taken for muted.
  const bool changed = stop.PollUntil(std::chrono::steady_clock::now() + kReplyWait, [&] {
    std::shared_ptr<ovroom::IOVInRoomUserInfo> own = inRoom->getMyMember();
    status = own ? own->getAudioStatus() : 0;
    return own && (status == kAudioOn) != mute;
  });
  if (!changed) {
    outcome.Fail("mute", stop.Raised() ? "stopped: " + stop.Reason()
                                       : std::string("the server's audio command did not come"));
    return false;
  }
  PrintLine("mute: own audio is " + std::to_string(status));
  return true;
}

void CheckMuteAtLeave(ovroom::IOVInRoomService* inRoom, const PreRoomArguments& arguments,
                      Outcome& outcome) {
  // Meant to follow a successful RunMuteStep; it looks once and does not wait.
  if (arguments.mute == 0 || !inRoom) return;
  // A later report (an older member answer, say) must not have taken the command back.
  std::shared_ptr<ovroom::IOVInRoomUserInfo> own = inRoom->getMyMember();
  const int status = own ? own->getAudioStatus() : 0;
  PrintLine("mute: own audio at the leave is " + std::to_string(status));
  const bool mute = arguments.mute == 1;
  // The reverse of the condition RunMuteStep waited for. A missing own member fails as well,
  // although its status was printed as 0.
  if (!own || (status == kAudioOn) == mute)
    outcome.Fail("mute", "the own audio did not stay as the server's command left it");
}

}  // namespace ovhost
