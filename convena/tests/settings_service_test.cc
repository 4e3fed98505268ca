/*
 * Settings replies are parsed from a status and a body, handed to OVSettingService through
 * onGlobalConfig, and checked through the service's getters. The cases follow the service's
 * states: before any reply, after a full one, after a sparse one, and after a failure that follows
 * a good reply. The sample values differ from the starting ones, so a stale setting cannot pass
 * for a fresh one.
 */
#include "services/settings_service.h"

#include <gtest/gtest.h>

#include <string>

#include "http/http_session_rovoriv_configuration.h"

namespace ovroom {
namespace {

// Failures are built through the same parse as good replies, so the service itself has to tell
// them apart.
GlobalConfigResponse Reply(int status, const std::string& body) {
  GlobalConfigResponse reply;
  reply.parse(status, body);
  return reply;
}

// The text goes in unquoted and must be a JSON value itself: "{}" gives "ret":{}.
std::string Envelope(const std::string& ret) {
  return R"({"code":200,"msg":"ok","ret":)" + ret + "}";
}

// Video and mode appear twice with different values, false and 1 inside "config", true and 7 at
// the top level, so the result shows which place was read.
const char kFullRet[] =
    R"({"focusSwitchInterval":3,"deviceConfig":{"galleryPageSize":9},"functionConfigs":{)"
    R"("beauty":{"status":1},"rovorivLive":{"status":1},"whiteboard":{"status":1},)"
    R"("rovorivRecord":{"status":1,"config":{"rovorivRecordAudioEnable":true,)"
    R"("rovorivRecordVideoEnable":false,"rovorivRecordMode":1}},"chatroom":{"status":1},)"
    R"("sip":{"status":0}},"rovorivRecordVideoEnable":true,"rovorivRecordMode":7})";

TEST(SettingsServiceTest, ValuesBeforeAnyReply) {
  OVSettingService service;
  EXPECT_FALSE(service.isBeautyFaceEnabled());
  EXPECT_FALSE(service.isLiveEnabled());
  EXPECT_TRUE(service.isWhiteboardEnabled());
  EXPECT_TRUE(service.isRecordEnabled());
  EXPECT_FALSE(service.isChatroomEnabled());
  EXPECT_FALSE(service.isSipEnabled());
  EXPECT_EQ(service.getGalleryPageSize(), 16);
  EXPECT_EQ(service.getFocusSwitchInterval(), 6);
  EXPECT_EQ(service.getRecordConfig().mode, 0);
}

TEST(SettingsServiceTest, ReplyMappingWithTheRecordConfigTakingPrecedence) {
  OVSettingService service;
  service.onGlobalConfig(Reply(200, Envelope(kFullRet)));
  EXPECT_TRUE(service.isBeautyFaceEnabled());
  EXPECT_TRUE(service.isLiveEnabled());
  EXPECT_TRUE(service.isWhiteboardEnabled());
  EXPECT_TRUE(service.isRecordEnabled());
  EXPECT_TRUE(service.isChatroomEnabled());
  EXPECT_FALSE(service.isSipEnabled());
  EXPECT_EQ(service.getGalleryPageSize(), 9);
  EXPECT_EQ(service.getFocusSwitchInterval(), 3);
  const RecordConfig record = service.getRecordConfig();
  EXPECT_TRUE(record.audioEnable);
  EXPECT_FALSE(record.videoEnable);  // the "config" object's, not the top-level one
  EXPECT_EQ(record.mode, 1);
}

TEST(SettingsServiceTest, MissingSwitchesTurnOffAndRecordValuesFallBackToTheTopLevel) {
  OVSettingService service;
  service.onGlobalConfig(
      Reply(200, Envelope(R"({"functionConfigs":{"rovorivRecord":{"status":1}},)"
                          R"("rovorivRecordVideoEnable":true,"rovorivRecordMode":2})")));
  // Whiteboard starts out on, so off here means that a good reply replaces the settings rather
  // than merging into them.
  EXPECT_FALSE(service.isWhiteboardEnabled());
  EXPECT_TRUE(service.isRecordEnabled());
  EXPECT_TRUE(service.getRecordConfig().videoEnable);
  EXPECT_EQ(service.getRecordConfig().mode, 2);
  // Without "deviceConfig" the size becomes 0; it does not return to the starting 16.
  EXPECT_EQ(service.getGalleryPageSize(), 0);
}

TEST(SettingsServiceTest, AFailedFetchKeepsTheSettings) {
  // One failure per layer: the HTTP status, the envelope's code under a 200, and a body that is
  // not JSON.
  const struct {
    const char* name;
    int status;
    std::string body;
  } failures[] = {
      {"server error", 502, ""},
      {"refused", 200, R"({"code":401,"msg":"no"})"},
      {"unreadable 200", 200, "<html>"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    OVSettingService service;
    // The good reply comes first, so 3 and 9 afterwards can only be kept values, the starting ones
    // being 6 and 16.
    service.onGlobalConfig(Reply(200, Envelope(kFullRet)));
    service.onGlobalConfig(Reply(failure.status, failure.body));
    EXPECT_EQ(service.getFocusSwitchInterval(), 3);
    EXPECT_EQ(service.getGalleryPageSize(), 9);
    EXPECT_TRUE(service.isLiveEnabled());
  }
}

}  // namespace
}  // namespace ovroom
