// A host written from the exported interface alone: it loads libconvena.so with dlopen, takes
// only the exported factory, gives the kit nothing but its meeting server (and the CA it
// trusts), and logs in, joins a meeting, hears a pushed command, leaves and logs out against the
// fake meeting server. Nothing names the messaging server: the kit's IM session must find the
// meeting server by itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iov_auth_service.h"
#include "iov_convena.h"
#include "iov_in_room_service.h"
#include "iov_room_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

using ov_testing::WaitUntil;

// What the listeners heard, one text a report.
class Heard {
 public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(text);
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  }
  bool HasStart(const std::string& start) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::any_of(texts_.begin(), texts_.end(), [&](const std::string& text) {
      return text.compare(0, start.size(), start) == 0;
    });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class AuthListener : public ovroom::IOVAuthListener {
 public:
  explicit AuthListener(Heard& heard) : heard_(heard) {}
  void onLoginStateChanged(int state, const ovroom::ErrorInfo& error) override {
    heard_.Add("state " + std::to_string(state) + " code " + std::to_string(error.code));
  }
  void onAccountInfoChanged(std::shared_ptr<ovroom::IOVAccountInfo>) override {}
  void onKickedOut() override { heard_.Add("kicked out"); }
  void onLoginError(int code, const std::string&) override {
    heard_.Add("login error " + std::to_string(code));
  }

 private:
  Heard& heard_;
};

class LifeCycleListener : public ovroom::IOVRoomLifeCycleListener {
 public:
  explicit LifeCycleListener(Heard& heard) : heard_(heard) {}
  void onRoomEnded() override { heard_.Add("ended"); }
  void onRoomConnecting() override { heard_.Add("connecting"); }
  void onRoomConnected() override { heard_.Add("connected"); }
  void onRoomJoinFailed(int reason) override { heard_.Add("failed " + std::to_string(reason)); }
  void onRoomLeft() override { heard_.Add("left"); }
  void onRoomDisconnected(int reason) override {
    heard_.Add("disconnected " + std::to_string(reason));
  }
  void onRoomConnectionLost() override { heard_.Add("lost"); }
  void onRoomReconnected() override { heard_.Add("reconnected"); }
  void onRoomReconnectFailed() override { heard_.Add("reconnect failed"); }

 private:
  Heard& heard_;
};

class HostByFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VOK_STANDIN_URL");
    setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
    library_ = dlopen(CONVENA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    create_ = reinterpret_cast<ovroom::IOVConvena* (*)()>(
        dlsym(library_, "_ZN6ovroom15createOVConvenaEv"));
    destroy_ = reinterpret_cast<void (*)()>(dlsym(library_, "_ZN6ovroom16destroyOVConvenaEv"));
    ASSERT_TRUE(create_ && destroy_);
  }
  void TearDown() override {
    if (library_) dlclose(library_);
  }

  void* library_ = nullptr;
  ovroom::IOVConvena* (*create_)() = nullptr;
  void (*destroy_)() = nullptr;
  ov_testing::FakeMeetingServer server_;
  ov_testing::TempDir data_;
};

TEST_F(HostByFactoryTest, AHostThatNamesOnlyItsServerLogsInJoinsAndHearsTheServer) {
  ovroom::IOVConvena* kit = create_();
  ovroom::OVConvenaOptions options;
  options.appKey = "host-app";
  options.dataDirectory = data_.path();
  options.customHost = server_.BaseUrl();
  ASSERT_TRUE(kit->initialize(options));

  Heard heard;
  AuthListener auth_listener(heard);
  ovroom::IOVAuthService* auth = kit->getAuthService();
  ASSERT_NE(auth, nullptr);
  auth->setListener(&auth_listener);
  ASSERT_EQ(0, auth->loginByAccount("fake-account", "fake-token"));
  // The login road ends with the IM login, which must reach the meeting server.
  ASSERT_TRUE(WaitUntil([&] { return heard.HasStart("state 2 ") || heard.HasStart("state 3 "); }));
  ASSERT_TRUE(heard.Has("state 2 code 0")) << testing::PrintToString(heard.Texts());
  EXPECT_EQ(server_.ImAccounts(), std::vector<std::string>{"fake-im-account"});

  LifeCycleListener life(heard);
  ovroom::IOVRoomService* room = kit->getRoomService();
  ASSERT_NE(room, nullptr);
  room->setLifeCycleListener(&life);
  ovroom::JoinParams params;
  params.roomId = "1000000001";
  params.nickName = "Host";
  ASSERT_EQ(0, room->joinRoom(params, ovroom::JoinOptions(), nullptr));
  // The meeting information comes over the IM pass-through: connected only when it reached the
  // server.
  ASSERT_TRUE(WaitUntil([&] { return heard.Has("connected") || heard.Has("ended"); }));
  ASSERT_TRUE(heard.Has("connected")) << testing::PrintToString(heard.Texts());
  ovroom::IOVInRoomService* in_room = kit->getInRoomService();
  ASSERT_NE(in_room, nullptr);
  EXPECT_FALSE(in_room->isRoomLocked());
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  // The server locks the meeting: its information says so from now on, as the re-sync after the
  // channel join may be answered after the command arrived.
  server_.PatchMeeting(R"({"joinControlType":2})");
  server_.PushCommand(107, 0, R"({"join_control_type":2})");
  EXPECT_TRUE(WaitUntil([&] { return in_room->isRoomLocked(); }));

  EXPECT_EQ(0, room->leaveCurrentRoom(false));
  EXPECT_TRUE(WaitUntil([&] { return heard.Has("ended"); }));
  room->removeLifeCycleListener(&life);
  EXPECT_EQ(0, auth->logout());
  EXPECT_TRUE(WaitUntil([&] { return heard.Has("state 7 code 10200"); }))
      << testing::PrintToString(heard.Texts());
  EXPECT_TRUE(server_.ImAccounts().empty());
  auth->removeListener(&auth_listener);
  kit->release();
  destroy_();
}

}  // namespace
