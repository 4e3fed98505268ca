// The types of the commands the meeting server pushes over the command channel.
#pragma once

namespace ovroom {

// Any other value passes through unchanged; its receivers ignore it.
enum InRoomControlType : int {
  kControlWhiteboardShareStarted = 60,
  kControlWhiteboardShareStopped = 61,
  kControlWhiteboardDrawGranted = 62,
  kControlWhiteboardDrawRevoked = 63,
  kControlMemberAudio = 100,
  kControlMemberVideo = 101,
  kControlFocusMember = 102,
  kControlHostChanged = 103,
  kControlNicknameChanged = 104,
  kControlScreenSharing = 105,
  kControlMemberRejoined = 106,
  kControlRovorivStatus = 107,
  kControlRovorivListChanged = 110,
  kControlHandsUp = 111,
  kControlLiveStatus = 114,
  kControlInvite = 115,
  kControlAccount = 1000,
};

}  // namespace ovroom
