// ovhost's pre-room and controller steps: the device report through the kit's audio and video
// controllers, scheduling and listing meetings, and muting or unmuting the own microphone in a
// meeting.
#pragma once

#include <string>

#include "iov_convena.h"
#include "iov_in_room_service.h"

namespace ovhost {

class Outcome;
class StopSignal;

struct PreRoomArguments {
  bool devices = false;  // --devices
  std::string schedule;  // --schedule SUBJECT
  bool list = false;     // --list
  int mute = 0;          // --mute 1, --unmute 2
  bool Any() const { return devices || !schedule.empty() || list; }
};

// Takes a flag of these steps (--devices, --list, --mute, --unmute); false for any other.
bool ParsePreRoomFlag(const std::string& name, PreRoomArguments* arguments);
// Takes an option with a value (--schedule SUBJECT); false for any other.
bool ParsePreRoomOption(const std::string& name, const std::string& value,
                        PreRoomArguments* arguments);
// The usage lines of these steps.
const char* PreRoomUsage();

// After the login: the device report, then the schedule and the list, with the server's list
// updates printed as they come; each failed step ("devices", "schedule", "list") goes into
// `outcome`.
void RunPreRoomSteps(ovroom::IOVConvena* kit, const PreRoomArguments& arguments, Outcome& outcome);
// In a connected meeting: asks the server to mute or unmute the own microphone and waits until
// the server's command changed it (or `stop` is raised); a failure goes into `outcome` as "mute".
// True when the own audio changed as asked.
bool RunMuteStep(ovroom::IOVInRoomService* inRoom, const PreRoomArguments& arguments,
                 const StopSignal& stop, Outcome& outcome);
// Just before the leave, after a mute step that succeeded: prints "mute: own audio at the leave
// is N" and fails "mute" when the own audio is no longer as the server's command left it.
void CheckMuteAtLeave(ovroom::IOVInRoomService* inRoom, const PreRoomArguments& arguments,
                      Outcome& outcome);

}  // namespace ovhost
