// The fixture of the meeting service's end-to-end tests: a kit initialised against the fake
// meeting server, with the IM stand-in pointed at it, and reports of the life-cycle and
// authentication listeners.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "../thread_reports.h"
#include "iov_convena.h"
#include "kit/kit_lifetime.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/auth_service.h"
#include "services/rovoriv_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {

using Texts = std::vector<std::string>;

class LifeCycle : public IOVRoomLifeCycleListener {
 public:
  void onRoomEnded() override { reports.Add("ended"); }
  void onRoomConnecting() override { reports.Add("connecting"); }
  void onRoomConnected() override { reports.Add("connected"); }
  void onRoomJoinFailed(int reason) override { reports.Add("failed " + std::to_string(reason)); }
  void onRoomLeft() override { reports.Add("left"); }
  void onRoomDisconnected(int reason) override {
    reports.Add("disconnected " + std::to_string(reason));
  }
  void onRoomConnectionLost() override { reports.Add("lost"); }
  void onRoomReconnected() override { reports.Add("reconnected"); }
  void onRoomReconnectFailed() override { reports.Add("reconnect failed"); }
  Reports reports;
};

class Kicks : public IOVAuthListener {
 public:
  void onLoginStateChanged(int state, const ErrorInfo&) override {
    reports.Add("state " + std::to_string(state));
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {}
  void onKickedOut() override { reports.Add("kicked"); }
  void onLoginError(int, const std::string&) override {}
  Reports reports;
};

class MeetingKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  }
  void SetUp() override {
    ovrtc::standin::Reset();
    setenv("VOK_STANDIN_URL", server_.BaseUrl().c_str(), 1);
    OpenKit();
  }
  // The kit's options: the fake server, a data folder of the test's own.
  OVConvenaOptions Options() {
    OVConvenaOptions options;
    options.appKey = "app-1";
    options.dataDirectory = data_.Child("data");
    options.customHost = server_.BaseUrl();
    AdjustOptions(&options);
    return options;
  }
  // Makes and initialises the kit, with the fixture's listeners on its services: the getters'
  // first answers, as a host takes them, even while a teardown before this kit still runs.
  void OpenKit() {
    const OVConvenaOptions options = Options();
    IOVConvena* kit = createOVConvena();
    ASSERT_TRUE(kit->initialize(options));
    auth_ = static_cast<AuthService*>(kit->getAuthService());
    ASSERT_NE(auth_, nullptr);
    auth_->setListener(&kicks_);
    room_ = static_cast<RovorivService*>(kit->getRoomService());
    ASSERT_NE(room_, nullptr);
    room_->setLifeCycleListener(&life_);
  }
  void TearDown() override {
    destroyOVConvena();
    // The environment changes only once no kit work runs: a start or a teardown still under way
    // reads it (the IM stand-in's server, the transfer library's settings).
    EXPECT_TRUE(
        ov_testing::WaitUntil([] { return KitLifetime::Settled(); }, std::chrono::minutes(2)));
    unsetenv("VOK_STANDIN_URL");
  }

  // Lets a fixture change the kit's options before it is initialised.
  virtual void AdjustOptions(OVConvenaOptions*) {}

  // The login goes on once the teardowns before the kit ended, which on a loaded machine under a
  // sanitizer may take long after a let-go inside a callback.
  void LogIn() {
    ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return auth_->getLoginState() == kLoginStateLoggedIn; },
                                      std::chrono::minutes(2)));
  }
  // Joins and waits for "connected"; returns the completion's report.
  std::string Join(Reports* completion_reports, const std::string& nickName = "Me") {
    JoinParams params;
    params.roomId = "1000000001";
    params.nickName = nickName;
    EXPECT_EQ(0, room_->joinRoom(params, JoinOptions(), [=](int code, const std::string& msg) {
      completion_reports->Add(std::to_string(code) + " " + msg);
    }));
    EXPECT_TRUE(completion_reports->WaitFor(1));
    return completion_reports->Texts()[0];
  }
  Texts LifeAfter(size_t count) {
    EXPECT_TRUE(life_.reports.WaitFor(count));
    return life_.reports.Texts();
  }

  ov_testing::TempDir data_;
  ov_testing::FakeMeetingServer server_;
  LifeCycle life_;
  Kicks kicks_;
  AuthService* auth_ = nullptr;
  RovorivService* room_ = nullptr;
};

}  // namespace ovroom
