// The fixture of the in-room controllers' tests: a meeting joined on the fake meeting server,
// which answers the controllers' commands with the pushes the real server sends, and readers of
// the command bodies the server received.
#pragma once

#include <json/json.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/http_json.h"
#include "in_room_test_support.h"
#include "testing/fake_meeting_reactions.h"
#include "testing/temp_dir.h"

namespace ovroom {

// The reports of a command completion: "<code> <message>".
inline OVCommandCompletion Heard(Reports* reports) {
  return [reports](int code, const std::string& message) {
    reports->Add(std::to_string(code) + " " + message);
  };
}

class ControllerKitTest : public InRoomKitTest {
 protected:
  void SetUp() override {
    InRoomKitTest::SetUp();
    ov_testing::FakeMeetingReactions::Install(&server_);
  }
  // Enters as a member while "acc-2" (uid 43) is the host.
  void EnterAsMember() {
    server_.PatchMeeting(R"({"hostAccountId":"acc-2"})");
    server_.AddMember(MemberJson("acc-2", 43, 2));
    Enter();
    RemoteJoins("acc-2", 43);
    in_room_.reports.Clear();
  }
  // The bodies `path` received, in order.
  std::vector<Json::Value> Bodies(const std::string& path) {
    std::vector<Json::Value> bodies;
    for (const auto& request : server_.RequestsFor(path)) {
      Json::Value body;
      ReadJson(request.body, &body);
      bodies.push_back(body);
    }
    return bodies;
  }
  // The one body `path` received after the others, waiting for it.
  Json::Value NextBody(const std::string& path, size_t count = 1) {
    EXPECT_TRUE(WaitUntil([&] { return server_.RequestsFor(path).size() >= count; }));
    std::vector<Json::Value> bodies = Bodies(path);
    return bodies.size() >= count ? bodies[count - 1] : Json::Value();
  }
  static Json::Value Parse(const std::string& text) {
    Json::Value value;
    ReadJson(text, &value);
    return value;
  }
  // Ends the kit (which flushes its log) and returns every log record it wrote.
  std::string KitLogs() {
    destroyOVConvena();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.Child("data"))) {
      std::string contents;
      if (entry.path().extension() == ".log" &&
          ov_testing::ReadFile(entry.path().string(), &contents))
        text += contents;
    }
    return text;
  }
  size_t Sent(const std::string& path) { return server_.RequestsFor(path).size(); }
};

}  // namespace ovroom
