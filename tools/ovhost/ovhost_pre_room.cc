#include "ovhost_pre_room.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "iov_pre_room_service.h"
#include "iov_room_audio_controller.h"
#include "iov_room_video_controller.h"

namespace ovhost {

namespace {

constexpr auto kReplyWait = std::chrono::seconds(20);
constexpr auto kUpdateWait = std::chrono::seconds(5);
constexpr int64_t kHourMs = 3600 * 1000;
constexpr int kAudioOn = 1;

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// One answer that the main thread waits for.
class Answer {
 public:
  void Set(const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      text_ = text;
      set_ = true;
    }
    changed_.notify_all();
  }
  // The answer, or false when none came in time.
  bool Wait(std::string* text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kReplyWait, [&] { return set_; })) return false;
    *text = text_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool set_ = false;
};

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
      PrintLine("pre-room: list update, " + std::to_string(items.size()) + " meetings");
      for (const ovroom::RoomItem& item : items) PrintLine("pre-room:   " + MeetingLine(item));
      ++updates_;
    }
    changed_.notify_all();
  }
  bool WaitForUpdate() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kUpdateWait, [&] { return updates_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int updates_ = 0;
};

void PrintDeviceList(const char* kind, int result, const std::list<ovroom::OVDeviceInfo>& devices,
                     bool audio) {
  if (result != 0) {
    PrintLine(std::string(kind) + ": none (" + std::to_string(result) + ")");
    return;
  }
  unsigned index = 0;
  for (const ovroom::OVDeviceInfo& device : devices) {
    std::string line = std::string(kind) + " " + std::to_string(index++) + ": \"" +
                       device.deviceName + "\" id \"" + device.devicePath + "\"";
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
  if (audio->getDefaultRecordDevice(microphone) == 0)
    PrintLine("default microphone: \"" + microphone.deviceName + "\"");
  if (audio->getDefaultPlayoutDevice(speaker) == 0)
    PrintLine("default speaker: \"" + speaker.deviceName + "\" id \"" + speaker.devicePath + "\"");
  if (video->getCurrentCaptureDevice(camera) == 0) PrintLine("current camera: \"" + camera + "\"");
  PrintLine("microphone volume: " + std::to_string(audio->getRecordDeviceVolume()));
  return record == 0 && playout == 0 && capture == 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Schedule(ovroom::IOVPreRoomService* pre_room, const std::string& subject,
              ListListener* listener) {
  ovroom::RoomItem item;
  item.subject = subject;
  item.startTime = NowMs() + kHourMs;
  item.endTime = item.startTime + kHourMs;
  auto answer = std::make_shared<Answer>();
  pre_room->scheduleRoom(
      item, [answer](int code, const std::string& message, const ovroom::RoomItem& stored) {
        answer->Set(std::to_string(code) + " " + message +
                    (code == 200 ? ", " + MeetingLine(stored) : std::string()));
      });
  std::string text;
  const bool answered = answer->Wait(&text);
  PrintLine("schedule: " + (answered ? text : std::string("no answer")));
  if (!answered || text.compare(0, 4, "200 ") != 0) return false;
  // The server tells its members of the changed list.
  if (!listener->WaitForUpdate()) PrintLine("pre-room: no list update");
  return true;
}

bool List(ovroom::IOVPreRoomService* pre_room) {
  auto answer = std::make_shared<Answer>();
  pre_room->getRoomList(
      {}, [answer](int code, const std::string& message, const std::list<ovroom::RoomItem>& items) {
        std::string text = std::to_string(code) + " " + message + ", " +
                           std::to_string(items.size()) + " meetings";
        for (const ovroom::RoomItem& item : items) text += "\nlist:   " + MeetingLine(item);
        answer->Set(text);
      });
  std::string text;
  const bool answered = answer->Wait(&text);
  PrintLine("list: " + (answered ? text : std::string("no answer")));
  return answered && text.compare(0, 4, "200 ") == 0;
}

}  // namespace

bool ParsePreRoomFlag(const std::string& name, PreRoomArguments* arguments) {
  if (name == "--devices") {
    arguments->devices = true;
  } else if (name == "--list") {
    arguments->list = true;
  } else if (name == "--mute") {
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
  arguments->schedule = value;
  return true;
}

const char* PreRoomUsage() {
  return "         [--devices] [--schedule SUBJECT] [--list] (after a login)\n"
         "         [--mute | --unmute] (in the meeting)\n";
}

bool RunPreRoomSteps(ovroom::IOVConvena* kit, const PreRoomArguments& arguments) {
  if (!arguments.Any()) return true;
  ovroom::IOVPreRoomService* pre_room = kit->getPreRoomService();
  if (!pre_room) {
    PrintLine("pre-room: no pre-room service");
    return false;
  }
  ListListener listener;
  pre_room->setListener(&listener);
  bool ok = true;
  if (arguments.devices) ok = PrintDevices(pre_room) && ok;
  if (!arguments.schedule.empty()) ok = Schedule(pre_room, arguments.schedule, &listener) && ok;
  if (arguments.list) ok = List(pre_room) && ok;
  pre_room->removeListener(&listener);  // returns once no report to it is running
  return ok;
}

bool RunMuteStep(ovroom::IOVInRoomService* inRoom, const PreRoomArguments& arguments) {
  if (arguments.mute == 0) return true;
  ovroom::IOVInRoomAudioController* audio = inRoom ? inRoom->getAudioController() : nullptr;
  if (!audio) {
    PrintLine("mute: no audio controller");
    return false;
  }
  const bool mute = arguments.mute == 1;
  auto answer = std::make_shared<Answer>();
  const int started = audio->muteMyAudio(mute, [answer](int code, const std::string& message) {
    answer->Set(std::to_string(code) + " " + message);
  });
  PrintLine(std::string("muteMyAudio(") + (mute ? "true" : "false") +
            "): " + std::to_string(started));
  std::string text;
  if (started != 0 || !answer->Wait(&text)) return false;
  PrintLine("mute: server answered " + text);
  // The microphone follows the server's audio command, which comes back over the channel.
  const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::shared_ptr<ovroom::IOVInRoomUserInfo> own = inRoom->getMyMember();
    if (own && (own->getAudioStatus() == kAudioOn) != mute) {
      PrintLine("mute: own audio is " + std::to_string(own->getAudioStatus()));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PrintLine("mute: the server's command did not come");
  return false;
}

}  // namespace ovhost
