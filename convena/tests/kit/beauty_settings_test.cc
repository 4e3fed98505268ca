// The beauty filter through the kit: the level saved with the account's settings at the meeting
// server and restored by the next login, the same controller before and in a meeting, and a leave
// that switches the filter off.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <mutex>
#include <string>

#include "http/http_json.h"
#include "iov_pre_room_service.h"
#include "meeting_test_support.h"
#include "testing/fake_meeting_server.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::WaitUntil;

class BeautySettingsTest : public MeetingKitTest {
 protected:
  IOVPreRoomBeautyController* Beauty() {
    return createOVConvena()->getPreRoomService()->getBeautyController();
  }
};

TEST_F(BeautySettingsTest, ASavedLevelIsRestoredByTheNextLogin) {
  // The server keeps what was saved and answers the settings request with it.
  std::mutex mutex;
  std::string kept = R"({"beauty":{"enable":false,"level":0}})";
  server_.SetHandler("account/settings/save", [&](const RecordedHttpRequest& request) {
    std::lock_guard<std::mutex> hold(mutex);
    kept = request.body;
    return FakeMeetingServer::CannedReply("account/settings/save");
  });
  server_.SetHandler("account/settings/get", [&](const RecordedHttpRequest&) {
    FakeMeetingReply reply;
    std::lock_guard<std::mutex> hold(mutex);
    reply.ret_json = "{\"settings\":" + kept + "}";
    return reply;
  });
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("account/settings/get").size() == 1; }));

  Reports saved;
  EXPECT_TRUE(Beauty()->setFaceBeautyParams(15, true, [&](int code, const std::string& message) {
    saved.Add(std::to_string(code) + " " + message);
  }));
  ASSERT_TRUE(saved.WaitFor(1));
  EXPECT_EQ("200 success", saved.Texts()[0]);
  {
    std::lock_guard<std::mutex> hold(mutex);
    Json::Value body;
    ASSERT_TRUE(ReadJson(kept, &body)) << kept;
    EXPECT_EQ(10, body["beauty"]["level"].asInt());  // clamped
    EXPECT_TRUE(body["beauty"]["enable"].asBool());
  }

  ASSERT_EQ(0, auth_->logout());
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  Beauty()->setFaceBeautyParams(0, false, nullptr);
  LogIn();
  EXPECT_TRUE(WaitUntil([&] { return Beauty()->getFaceBeautyLevel() == 10; }));
}

TEST_F(BeautySettingsTest, TheMeetingHandsOutTheSameControllerAndALeaveSwitchesItOff) {
  // No display: the render thread ends at once, and the switch stays on until a disable.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  ASSERT_NE(room_->getBeautyController(), nullptr);
  EXPECT_EQ(static_cast<IOVPreRoomBeautyController*>(room_->getBeautyController()), Beauty());

  Beauty()->setFaceBeautyEnable(true);
  EXPECT_EQ(0, room_->leaveCurrentRoom(false));
  EXPECT_FALSE(Beauty()->isFaceBeautyEnabled());
}

}  // namespace
}  // namespace ovroom
