// Sharing the local screen as the meeting's sub-stream, after the meeting server's approval.
//
// On Linux `appId` is an X11 window id, `monitorId` a monitor index (0 the first monitor) and the
// excluded windows are X11 window ids. Results: 0 accepted, -1 no meeting or the precondition
// failed, -3 not logged in, -7 not the host; media engine codes pass through unchanged.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "ov_command_completion.h"

namespace ovroom {

struct OVScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class IOVScreenShareController {
 public:
  virtual ~IOVScreenShareController() {}

  // -1 while anybody (the local member included) shares. The capture starts once the server
  // accepts; the completion hears (200, "") or the engine's or the server's code and message.
  virtual int startAppShare(intptr_t appId, bool preferMotion,
                            const OVCommandCompletion& completion) = 0;
  virtual int startMonitorShare(const intptr_t& monitorId,
                                const std::list<uint32_t>& excludedWindows, bool preferMotion,
                                const OVCommandCompletion& completion) = 0;
  virtual int startAreaShare(const OVScreenRect& screenRect, const OVScreenRect& regionRect,
                             const std::list<uint32_t>& excludedWindows, bool preferMotion,
                             const OVCommandCompletion& completion) = 0;
  // The capture ends when the server's screen-sharing command reports the end.
  virtual int stopScreenShare(const OVCommandCompletion& completion) = 0;
  // Host only; 0 without sending when nobody shares.
  virtual int stopMemberShare(const std::string& accountId,
                              const OVCommandCompletion& completion) = 0;
  // -1 when nobody shares.
  virtual int pauseShare() = 0;
  virtual int resumeShare() = 0;
  // Switch the running capture without asking the server. They wait (bounded) for the old
  // capture to stop and refuse (-1) on the kit's meeting thread.
  virtual int switchAppShare(intptr_t appId, bool preferMotion) = 0;
  virtual int switchMonitorShare(const intptr_t& monitorId,
                                 const std::list<uint32_t>& excludedWindows, bool preferMotion) = 0;
  virtual int startSystemAudioShare() = 0;
  virtual int stopSystemAudioShare() = 0;
  virtual int isSystemAudioSharing(bool& sharing) = 0;
  // Empty when nobody shares.
  virtual std::string getScreenSharingAccountId() = 0;
  virtual bool isOtherSharing() = 0;
  virtual bool amISharing() = 0;
};

}  // namespace ovroom
