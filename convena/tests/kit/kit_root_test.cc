// The kit root through the exported factory, against the fake meeting server. This executable
// runs from a folder of its own: one test writes "server.config" beside it.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "extension/path_util.h"
#include "http/http_session_rovoriv_configuration.h"
#include "iov_convena.h"
#include "iov_settings_service.h"
#include "kit/kit_access.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_services.h"
#include "manager/channel_controller.h"
#include "manager/http_controller.h"
#include "services/ov_convena.h"
#include "services/settings_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/long_path.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::WaitUntil;

// Gives each test its own temporary folder and fake server, while the kit itself is process-wide.
// TearDown runs before the members are destroyed, so the kit is let go while its server and folder
// still exist.
class KitRootTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite and so before a kit opens a connection. The last
  // argument of setenv makes it replace a value already in the environment.
  static void SetUpTestSuite() {
    // The host names the test CA the standard way.
    setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1);
  }
  // Also runs after a failed ASSERT, so a kit never leaks into the next test. Some tests have
  // already destroyed theirs, so destroyOVConvena must accept being called with no kit left.
  void TearDown() override { destroyOVConvena(); }

  // The baseline that tests copy and then alter. Fields not set here, such as logLevel and
  // privateInit, keep their defaults.
  OVConvenaOptions Options() {
    OVConvenaOptions options;
    options.appKey = "app-1";
    options.dataDirectory = data_.Child("data");
    options.customHost = server_.BaseUrl();
    return options;
  }

  // Declared before the server and so destroyed after it.
  ov_testing::TempDir data_;
  FakeMeetingServer server_;
};

TEST_F(KitRootTest, FactoryHandsOutOneKitUntilDestroyedAndGettersAreNullBeforeInitialize) {
  IOVConvena* kit = createOVConvena();
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(createOVConvena(), kit);
  EXPECT_EQ(kit->getAuthService(), nullptr);
  EXPECT_EQ(kit->getSettingsService(), nullptr);
  EXPECT_EQ(kit->getPreRoomService(), nullptr);
  EXPECT_EQ(kit->getRoomService(), nullptr);
  EXPECT_EQ(kit->getInRoomService(), nullptr);
  ASSERT_TRUE(kit->initialize(Options()));
  EXPECT_NE(kit->getSettingsService(), nullptr);
  destroyOVConvena();
  IOVConvena* fresh = createOVConvena();
  // The new kit is judged by its state and not its address, since an allocator may hand out the
  // same address again. Both the service and the options of the first kit must be gone.
  EXPECT_EQ(fresh->getSettingsService(), nullptr);
  EXPECT_EQ(OVConvena::GetInstance()->getOptions().customHost, "");
}

TEST_F(KitRootTest, InitializeFetchesTheGlobalConfigurationAndItsSwitchesReadBack) {
  IOVConvena* kit = createOVConvena();
  const OVConvenaOptions options = Options();
  ASSERT_TRUE(kit->initialize(options));
  EXPECT_EQ(OVConvena::GetInstance()->getOptions().customHost, server_.BaseUrl());
  EXPECT_TRUE(CommandChannel::GetInstance()->isInitialized());

  IOVSettingsService* settings = kit->getSettingsService();
  ASSERT_NE(settings, nullptr);
  // The interval is read through the concrete class. A static_cast has no runtime check, so this
  // relies on the kit handing out an OVSettingService.
  auto* setting_service = static_cast<OVSettingService*>(settings);
  // The canned reply: focus interval 5, gallery 16, chat room on, SIP off.
  ASSERT_TRUE(WaitUntil([&] { return setting_service->getFocusSwitchInterval() == 5; }));
  // The fetch runs in the background, so the wait above comes first: once the interval reads 5,
  // the reply has been applied and the switches can be read without waiting.
  EXPECT_TRUE(settings->isChatroomEnabled());
  EXPECT_TRUE(settings->isLiveEnabled());
  EXPECT_FALSE(settings->isSipEnabled());
  EXPECT_TRUE(GetKitAccess()->isLiveEnabled());

  const auto fetches = server_.RequestsFor("config/global");
  // One initialize makes exactly one fetch. This is an ASSERT because the next lines index the
  // first element.
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].method, "POST");
  EXPECT_EQ(fetches[0].Header("appKey"), "app-1");
}

TEST_F(KitRootTest, ReinitializeReusesTheSettingsServiceAndReleaseEndsTheServices) {
  IOVConvena* kit = createOVConvena();
  ASSERT_TRUE(kit->initialize(Options()));
  IOVSettingsService* settings = kit->getSettingsService();
  OVConvenaOptions second = Options();
  second.appKey = "app-2";
  ASSERT_TRUE(kit->initialize(second));
  EXPECT_EQ(kit->getSettingsService(), settings);
  // The service object is reused, but the fetch is not skipped: each of the two initialize calls
  // sends its own request.
  ASSERT_TRUE(server_.WaitForRequests(2));

  kit->release();
  EXPECT_FALSE(OVConvena::GetInstance()->isInitialized());
  EXPECT_FALSE(CommandChannel::GetInstance()->isInitialized());
  EXPECT_EQ(kit->getAuthService(), nullptr);
  EXPECT_EQ(kit->getRoomService(), nullptr);
  EXPECT_EQ(kit->getSettingsService(), settings);  // it stays for the next initialize
  ASSERT_TRUE(kit->initialize(Options()));
  EXPECT_EQ(kit->getSettingsService(), settings);
}

TEST_F(KitRootTest, InitializeFailsWhenTheLogCannotBeOpenedAndKeepsTheOptions) {
  // A regular file used as a parent folder makes "a-file/logs" impossible to create whatever the
  // user's permissions, so the failure is the same on every machine.
  ASSERT_TRUE(ov_testing::WriteFile(data_.Child("a-file"), "x"));
  IOVConvena* kit = createOVConvena();
  OVConvenaOptions options = Options();
  options.dataDirectory = data_.Child("a-file/logs");
  EXPECT_FALSE(kit->initialize(options));
  EXPECT_EQ(kit->getSettingsService(), nullptr);
  EXPECT_FALSE(OVConvena::GetInstance()->isInitialized());
  // The options are stored even though initialize failed, so the host can still be read back.
  EXPECT_EQ(OVConvena::GetInstance()->getOptions().customHost, server_.BaseUrl());
  options.dataDirectory.clear();
  EXPECT_FALSE(kit->initialize(options));
}

TEST_F(KitRootTest, BaseUrlFromTheOptionsTheBuildSettingOrServerConfig) {
  // The name is appended with no separator, so GetExecutableDirectory has to return a path ending
  // in a slash.
  const std::string config_path = obase::GetExecutableDirectory() + "server.config";
  const auto write_config = [&](const std::string& contents) {
    // Writing beside the target and renaming over it replaces the previous case's file in one
    // step, so a half-written configuration is never seen.
    const std::string temp_path = config_path + ".tmp";
    ASSERT_TRUE(ov_testing::WriteFile(temp_path, contents));
    ASSERT_EQ(std::rename(temp_path.c_str(), config_path.c_str()), 0);
  };
  const std::string good = R"({"rovoriv":{"serverUrl":"https://private.example/api"}})";
  // The order of precedence is customHost, then server.config if privateInit is set, then the
  // built-in address. The first case has a good file but privateInit off, so the file is ignored.
  // An address from the file gains a closing slash ("/api" becomes "/api/"), while one from the
  // options is kept as given ("/x" stays "/x"). A broken file or a wrongly typed value falls back
  // to the built-in address and does not fail initialize.
  const struct {
    const char* name;
    std::string config;
    std::string customHost;
    bool privateInit;
    std::string effective;
  } cases[] = {
      {"built-in", good, "", false, CONVENA_DEFAULT_SERVER_URL},
      {"server.config", good, "", true, "https://private.example/api/"},
      {"options win", good, "http://127.0.0.1:1/x", true, "http://127.0.0.1:1/x"},
      {"not JSON", "{ broken", "", true, CONVENA_DEFAULT_SERVER_URL},
      {"wrong type", R"({"rovoriv":{"serverUrl":["x"]}})", "", true, CONVENA_DEFAULT_SERVER_URL},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    write_config(entry.config);
    IOVConvena* kit = createOVConvena();
    OVConvenaOptions options = Options();
    options.customHost = entry.customHost;
    options.privateInit = entry.privateInit;
    options.localizedTexts["Failed_connect_server"] = "No connection";
    // One case points at a reserved example host with no server behind it, so initialize has to
    // answer true without waiting for a configuration reply.
    ASSERT_TRUE(kit->initialize(options));
    const OVConvenaOptions kept = OVConvena::GetInstance()->getOptions();
    // The stored customHost is the resolved address, not the caller's value; the other fields
    // checked below stay as passed in.
    EXPECT_EQ(kept.customHost, entry.effective);
    EXPECT_EQ(kept.appKey, "app-1");
    EXPECT_EQ(kept.dataDirectory, options.dataDirectory);
    EXPECT_EQ(kept.localizedTexts, options.localizedTexts);
    EXPECT_EQ(GetKitAccess()->getOptions().serverBaseUrl, entry.effective);
    destroyOVConvena();
  }
  // The file sits beside the executable, outside the temporary folder, so it has to be removed by
  // hand.
  std::remove(config_path.c_str());
}

TEST_F(KitRootTest, LocalizedTextsFallBackToTheirKeys) {
  IOVConvena* kit = createOVConvena();
  OVConvenaOptions options = Options();
  options.localizedTexts["Failed_connect_server"] = "No connection";
  ASSERT_TRUE(kit->initialize(options));
  EXPECT_EQ(OVConvena::GetInstance()->getLocalizedText("Failed_connect_server"), "No connection");
  // A key with no text comes back as itself, so a caller always has something to show.
  EXPECT_EQ(OVConvena::GetInstance()->getLocalizedText("Failed_parse_reply"), "Failed_parse_reply");
  EXPECT_EQ(GetKitAccess()->getLocalizedText("Failed_connect_server"), "No connection");
}

// Everything the kit logged into `folder` (the log is flushed when release closes it).
std::string ReadLogs(const std::string& folder) {
  std::string text;
  // The iteration order is unspecified and subfolders are not entered, so callers should only
  // search the joined text and not rely on its order. A missing folder throws.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string contents;
    if (entry.is_regular_file() && ov_testing::ReadFile(entry.path().string(), &contents))
      text += contents;
  }
  return text;
}

// The log writer once built its file names in 512 and 1024 bytes and wrote wherever the cut name
// led, over another file, while `initialize` answered true.
TEST_F(KitRootTest, ALongDataFolderIsLoggedInWholeOrRefusedWithTheReason) {
  // The name is 21 bytes with its slash. Any date has eight digits, so this sample stands for
  // whichever day the test runs.
  const size_t kDayName = std::string("/convena_20261214.log").size();
  struct Case {
    const char* name;
    size_t length;
    bool initialized;
  };
  // PATH_MAX is 4096 on Linux and counts the closing null. A folder of 4096 - 1 - 21 = 4074 bytes
  // gives a day file of exactly 4095 bytes, which fits; 4075 gives 4096 and is refused.
  const Case cases[] = {
      {"a 600-byte folder", 600, true},
      {"the day file at Linux's 4095-byte limit", PATH_MAX - 1 - kDayName, true},
      {"one past it", PATH_MAX - kDayName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_testing::TempDir data;
    OVConvenaOptions options = Options();
    options.dataDirectory = ov_testing::PathOfLength(data.path(), c.length);
    // Puts files where names cut at 512 or 1024 bytes would lead, so a write to a shortened path
    // shows up as a changed fixture.
    const std::map<std::string, std::string> fixtures = ov_testing::PlaceFixturesAtCuts(
        {options.dataDirectory + "/convena.mmap3", options.dataDirectory + "/convena_20261214.log"},
        {512, 1024});
    IOVConvena* kit = createOVConvena();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kit->initialize(options), c.initialized);
    const std::string said = testing::internal::GetCapturedStderr();
    destroyOVConvena();  // the log is written out and closed
    ov_testing::ExpectFixturesKept(fixtures);
    if (c.initialized) {
      EXPECT_EQ(said, "");
      EXPECT_NE(ReadLogs(options.dataDirectory).find("Global service initialized"),
                std::string::npos);
    } else {
      // regex_match has to cover the whole captured text, so any extra output on stderr fails too.
      // The date is matched as eight digits because it depends on the day of the run.
      EXPECT_TRUE(std::regex_match(
          said,
          std::regex("convena: initialize: the data folder's path \\(" + std::to_string(c.length) +
                     " bytes\\) leaves no room for the log file convena_[0-9]{8}\\.log: a "
                     "path holds at most 4095 bytes\n")))
          << said;
      EXPECT_FALSE(std::filesystem::exists(options.dataDirectory));  // nothing made
    }
  }
}

TEST_F(KitRootTest, InitializeLineShowsTheAppKeyOnlyAtDebugLevelAndTextMissesAreLogged) {
  for (const int level : {2, 1}) {
    SCOPED_TRACE(level);
    IOVConvena* kit = createOVConvena();
    OVConvenaOptions options = Options();
    options.appKey = "secret-app-key";
    options.logLevel = level;
    // A folder for each level keeps one round's lines out of the other's search.
    options.dataDirectory = data_.Child("log-level-" + std::to_string(level));
    ASSERT_TRUE(kit->initialize(options));
    // Called for its log line only, and before release, which closes the log.
    OVConvena::GetInstance()->getLocalizedText("Failed_parse_reply");
    kit->release();
    const std::string logs = ReadLogs(options.dataDirectory);
    // At level 1 the key is printed; at level 2 the field stays but is empty, giving "appkey:
    // ,private init: 0".
    const std::string line =
        "Global service initialized, appkey: " + std::string(level <= 1 ? "secret-app-key" : "") +
        ",private init: 0,custom client type: 0,custom host: " + server_.BaseUrl();
    EXPECT_NE(logs.find(line), std::string::npos) << logs;
    EXPECT_NE(logs.find("error, not init \"Failed_parse_reply\"!"), std::string::npos);
    if (level > 1) {
      // Searches the whole log, so the key must not appear in another line either.
      EXPECT_EQ(logs.find("secret-app-key"), std::string::npos);
    }
    destroyOVConvena();
  }
}

TEST_F(KitRootTest, AnUnreadableConfigurationReplyIsDroppedAndTheNextFetchApplies) {
  FakeMeetingReply broken;
  broken.use_raw_body = true;
  broken.raw_body = "<html>garbage</html>";
  server_.SetReply("config/global", broken);
  IOVConvena* kit = createOVConvena();
  ASSERT_TRUE(kit->initialize(Options()));
  // The broken reply must still be in place when the first fetch arrives; resetting earlier could
  // give that fetch the canned reply.
  ASSERT_TRUE(server_.WaitForRequests(1));
  // A second fetch after the broken one, so the broken reply was surely applied or dropped.
  server_.ResetReplies();
  OVSettingService* settings = OVConvena::GetInstance()->settingService();
  settings->fetchGlobalConfig("app-1");
  ASSERT_TRUE(WaitUntil([&] { return settings->getFocusSwitchInterval() == 5; }));
  EXPECT_EQ(settings->getGalleryPageSize(), 16);
}

TEST_F(KitRootTest, DestroyWithoutReleaseReleasesAndUninstallsTheKit) {
  IOVConvena* kit = createOVConvena();
  ASSERT_TRUE(kit->initialize(Options()));
  EXPECT_EQ(GetKitAccess()->getOptions().serverBaseUrl, server_.BaseUrl());
  destroyOVConvena();
  EXPECT_FALSE(CommandChannel::GetInstance()->isInitialized());
  // The accessor can still be called with no kit installed and then answers with empty options.
  EXPECT_EQ(GetKitAccess()->getOptions().serverBaseUrl, "");
  EXPECT_FALSE(KitExists());
}

// Another thread makes the next kit the moment the let-go's kit left the registry, before any
// later step of the let-go: whatever the order of those steps, the let-go leaves the next kit's
// accessor installed.
TEST_F(KitRootTest, ALetGoLeavesTheAccessorOfTheKitMadeMeanwhile) {
  IOVConvena* old = createOVConvena();
  ASSERT_TRUE(old->initialize(Options()));
  // Atomic because the helper thread writes it while the test thread reads it later.
  std::atomic<IOVConvena*> next{nullptr};
  // The join holds the let-go at this point until the new kit exists. It also means the hook must
  // run without holding a lock that createOVConvena needs, or the join would never return.
  OVConvena::SetLetGoHookForTesting([&] {
    std::thread making([&] { next = createOVConvena(); });
    making.join();
  });
  destroyOVConvena();
  // The hook captures a local by reference, so it must be cleared before TearDown destroys the
  // next kit.
  OVConvena::SetLetGoHookForTesting(nullptr);
  ASSERT_NE(next.load(), nullptr);
  ASSERT_NE(next.load(), old);
  ASSERT_EQ(next.load(), createOVConvena());
  ASSERT_TRUE(next.load()->initialize(Options()));
  // Had the let-go removed the newer accessor, this would read as an empty string.
  EXPECT_EQ(GetKitAccess()->getOptions().serverBaseUrl, server_.BaseUrl());
}

TEST_F(KitRootTest, DestroyFromTheTransferThreadFinishesOnAThreadOfItsOwn) {
  IOVConvena* kit = createOVConvena();
  ASSERT_TRUE(kit->initialize(Options()));
  std::promise<void> destroyed;
  auto request = std::make_shared<GlobalConfigRequest>("app-1");
  // The callback runs on the transfer thread, which cannot wait for its own end, so
  // destroyOVConvena has to return there while the teardown finishes elsewhere.
  HttpController::GetInstance()->postRequest<GlobalConfigRequest, GlobalConfigResponse>(
      request, [&](const std::shared_ptr<GlobalConfigRequest>&,
                   const std::shared_ptr<GlobalConfigResponse>&) {
        destroyOVConvena();  // a host reacting to a report on "http_trans_thread"
        destroyed.set_value();
      });
  // The callback uses the promise by reference, so the test waits here before going on; the limit
  // turns a deadlock into a failure.
  ASSERT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A new kit is made at once; its start follows the old one's teardown, which released the
  // channel before the new kit starts it again.
  IOVConvena* fresh = createOVConvena();
  EXPECT_NE(fresh, kit);
  ASSERT_TRUE(fresh->initialize(Options()));
  // The channel is shared by both kits, so it is checked only after the old teardown has ended. A
  // release arriving late would leave it uninitialized under the new kit.
  ASSERT_TRUE(WaitUntil([] { return KitLifetime::Settled(); })) << "the teardown did not end";
  EXPECT_TRUE(CommandChannel::GetInstance()->isInitialized());
  EXPECT_NE(fresh->getSettingsService(), nullptr);
  EXPECT_NE(fresh->getAuthService(), nullptr);
}

}  // namespace
}  // namespace ovroom
