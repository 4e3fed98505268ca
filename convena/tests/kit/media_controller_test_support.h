// The fixture of the audio and video controller tests: the in-room controllers' fixture (a kit on
// the fake meeting server, which answers commands with the pushes the real server sends), with
// the media engine started directly (devices before any login) or by a login, and readers of the
// commands and engine calls made.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "controller_test_support.h"
#include "controllers/ov_room_audio_controller.h"
#include "controllers/ov_room_video_controller.h"
#include "manager/rtc_manager.h"
#include "services/pre_room_service.h"

namespace ovroom {

class MediaControllerTest : public ControllerKitTest {
 protected:
  void TearDown() override {
    ControllerKitTest::TearDown();
    RtcManager::GetInstance()->uninit();
  }

  OVPreRoomService* PreRoom() {
    return static_cast<OVPreRoomService*>(createOVConvena()->getPreRoomService());
  }
  OVRoomAudioController* Audio() { return PreRoom()->audioController(); }
  OVRoomVideoController* Video() { return PreRoom()->videoController(); }

  // An engine without a login, as after an anonymous join.
  void StartEngine() {
    int code = 0;
    ASSERT_TRUE(RtcManager::GetInstance()->init(&code, "app-1", data_.Child("rtc"), false));
  }
  // Logged in as "fake-account" (the canned meeting's host), connected and settled.
  void JoinMeeting() { Enter(); }

  // "action members" of every command sent to `path` ("rovoriv/control/member" or ".../host").
  std::vector<std::string> SentCommands(const std::string& path) {
    std::vector<std::string> sent;
    for (const Json::Value& body : Bodies(path)) {
      std::string text = std::to_string(body["action"].asInt());
      for (const Json::Value& member : body["members"]) text += " " + member.asString();
      sent.push_back(text);
    }
    return sent;
  }
  bool WaitForCommands(const std::string& path, size_t count) {
    return ov_testing::WaitUntil([&] { return Sent(path) >= count; });
  }
  // The arguments of every engine call of `name`, and of the last one ("none" without one).
  std::vector<std::string> CallArgs(const std::string& name) {
    std::vector<std::string> args;
    for (const auto& call : ovrtc::standin::CallsNamed(name)) args.push_back(call.args);
    return args;
  }
  std::string LastCall(const std::string& name) {
    const std::vector<std::string> calls = CallArgs(name);
    return calls.empty() ? "none" : calls.back();
  }
};

}  // namespace ovroom
