// Files that cannot be opened or written during the unpacking: silent retries, the prompt and its
// answers, a folder in a file's place, a full disk, the headless road's bounded retries, and a
// stop or a vanished window while a prompt waits.

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>

#include "install_test_support.h"
#include "platform/registry/registry_store.h"
#include "setup/misc_thread.h"
#include "setup/window/install_session.h"
#include "setup/window/payload_archive.h"
#include "testing/small_tmpfs.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::FileContents;
using setup_test::InstallTest;
using setup_test::Outcome;
using setup_test::PayloadOf;
using setup_test::U16;
using setup_test::U8;

constexpr int32_t kStop = 1;
constexpr int32_t kRetry = 2;
constexpr int32_t kIgnore = 4;

const std::string& ThreeFiles() {
  static const std::string* payload = new std::string(PayloadOf(
      {{u"release/a.txt", "first"}, {u"release/b.txt", "second"}, {u"release/c.txt", "third"}}));
  return *payload;
}

class PromptTest : public InstallTest {
 protected:
  // A folder where the file belongs cannot be opened as a file.
  void Block(const std::string& name) { fs::create_directories(Inst() + name); }
  // A file another program holds, as on Windows: opening it fails as busy until Free().
  void Hold(const std::string& name) {
    held_ = Inst() + name;
    holding_ = true;
    open_error_ = [this](const std::string& path) { return holding_ && path == held_ ? EBUSY : 0; };
  }
  void Free() { holding_ = false; }
  std::string held_;  // set before the install starts
  std::atomic<bool> holding_{false};

  size_t OpenFailuresLogged() const {
    size_t count = 0;
    const std::string log = Log();
    for (size_t at = log.find("can not open output file"); at != std::string::npos;
         at = log.find("can not open output file", at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(PromptTest, ABusyFileIsTriedElevenTimesThenStopEndsWithoutAMessage) {
  Hold("b.txt");
  const Outcome outcome =
      Install(&ThreeFiles(), [&](const std::u16string&, const std::u16string& path) {
        EXPECT_EQ(U16(Inst() + "b.txt"), path);
        return kStop;
      });
  EXPECT_EQ(static_cast<uint32_t>(kPayloadEntryFailed), outcome.code);
  EXPECT_EQ(u"", outcome.text);
  EXPECT_EQ(std::vector<std::u16string>{kFileLockedText}, outcome.prompts);
  EXPECT_EQ(10, outcome.pauses);
  EXPECT_EQ(0, outcome.kills);
  EXPECT_EQ(11u, OpenFailuresLogged());
  EXPECT_EQ("first", FileContents(Inst() + "a.txt"));
  EXPECT_FALSE(fs::exists(Inst() + "b.txt"));
  EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
  ASSERT_TRUE(outcome.stopped_at);
  EXPECT_EQ(U16(Inst() + "b.txt"), outcome.stopped_at->path);
}

// A folder where a file belongs stays until someone removes it: it is asked about at once, by
// what it is, and a retry ends no application.
TEST_F(PromptTest, AFolderInAFilesPlaceIsAskedAboutAtOnceByWhatItIs) {
  Block("b.txt");
  int prompts = 0;
  const Outcome outcome = Install(&ThreeFiles(), [&](const std::u16string&, const std::u16string&) {
    if (++prompts == 2) fs::remove(Inst() + "b.txt");
    return kRetry;
  });
  EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
  EXPECT_EQ(std::vector<std::u16string>(2, kFolderInFilePlaceText), outcome.prompts);
  EXPECT_EQ(0, outcome.pauses);
  EXPECT_EQ(0, outcome.kills);
  EXPECT_EQ(2u, OpenFailuresLogged());
  EXPECT_EQ("second", FileContents(Inst() + "b.txt"));
  EXPECT_EQ("third", FileContents(Inst() + "c.txt"));
}

// Nobody answers a headless install: a file retried three times stops it there, as stop does.
TEST_F(PromptTest, TheHeadlessRoadGivesUpAFileAfterThreeRetries) {
  struct Case {
    const char* what;
    bool busy;
    std::u16string asked;
    int pauses, kills;
  } cases[] = {
      {"a folder in the file's place", false, kFolderInFilePlaceText, 0, 0},
      // Ten silent attempts, then four after each retry, each retry ending the application.
      {"a busy file", true, kFileLockedText, 10 + 3 * 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Inst());
    c.busy ? Hold("b.txt") : Block("b.txt");
    const Outcome outcome =
        Install(&ThreeFiles(), [](const std::u16string&, const std::u16string&) { return kRetry; });
    open_error_ = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(kPayloadEntryFailed), outcome.code);
    EXPECT_EQ(std::vector<std::u16string>(HeadlessInstallUi::kMaxRetriesPerFile, c.asked),
              outcome.prompts);
    EXPECT_EQ(c.pauses, outcome.pauses);
    EXPECT_EQ(c.kills, outcome.kills);
    ASSERT_TRUE(outcome.stopped_at);
    EXPECT_EQ(U16(Inst() + "b.txt"), outcome.stopped_at->path);
    EXPECT_EQ(HeadlessInstallUi::kMaxRetriesPerFile, outcome.stopped_at->retries);
    EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
  }
}

TEST_F(PromptTest, AFolderLinkPlantedInTheInstallFolderIsNeverFollowed) {
  fs::create_directories(Inst());
  fs::create_directory_symlink(dir_.Child("outside"), Inst() + "b.txt.d");
  const std::string payload = PayloadOf({{u"release/b.txt.d/planted.txt", "through the link"}});
  const auto before = Outside();
  const Outcome outcome = Install(&payload);
  EXPECT_EQ(static_cast<uint32_t>(kPayloadEntryFailed), outcome.code);
  // A link where a folder belongs is no busy file either.
  EXPECT_EQ(std::vector<std::u16string>{kFileNotWritableText}, outcome.prompts);
  EXPECT_EQ(0, outcome.pauses);
  EXPECT_EQ(before, Outside());
  EXPECT_FALSE(fs::exists(dir_.Child("outside/planted.txt")));
}

TEST_F(PromptTest, IgnoreGoesOnAndOnlyTheLastFileDecides) {
  Hold("b.txt");
  Outcome outcome =
      Install(&ThreeFiles(), [](const std::u16string&, const std::u16string&) { return kIgnore; });
  EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
  EXPECT_EQ("third", FileContents(Inst() + "c.txt"));
  ASSERT_EQ(1u, outcome.skipped.size());
  EXPECT_EQ(U16(Inst() + "b.txt"), outcome.skipped[0].path);
  EXPECT_FALSE(outcome.stopped_at);

  fs::remove_all(Inst());
  Hold("c.txt");
  outcome =
      Install(&ThreeFiles(), [](const std::u16string&, const std::u16string&) { return kIgnore; });
  EXPECT_EQ(static_cast<uint32_t>(kPayloadEntryFailed), outcome.code);
  EXPECT_EQ(u"", outcome.text);
  EXPECT_EQ("second", FileContents(Inst() + "b.txt"));
}

TEST_F(PromptTest, RetryAllowsFourMoreAttemptsAndCompletesOnceTheFileIsFree) {
  Hold("b.txt");
  int prompts = 0;
  const Outcome outcome = Install(&ThreeFiles(), [&](const std::u16string&, const std::u16string&) {
    if (++prompts == 2) Free();
    return kRetry;
  });
  EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
  EXPECT_EQ(2u, outcome.prompts.size());
  EXPECT_EQ(10 + 4, outcome.pauses);
  EXPECT_EQ(2, outcome.kills);
  EXPECT_EQ("second", FileContents(Inst() + "b.txt"));
  EXPECT_EQ("third", FileContents(Inst() + "c.txt"));
}

TEST_F(PromptTest, AFullDiskAsksAndRetryAfterFreeingSpaceCompletes) {
  ov_testing::SmallTmpfs disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  const std::string payload =
      PayloadOf({{u"release/big.bin", big}, {u"release/after.txt", "after"}});
  const std::string dir = disk.Child("inst/VOK_ROVORIV") + "/";
  fs::create_directories(dir);
  ASSERT_TRUE(disk.FillLeaving(64 * 1024));
  const Outcome outcome = Install(
      &payload,
      [&](const std::u16string& text, const std::u16string& path) {
        EXPECT_EQ(kFileNotWritableText, text);
        EXPECT_EQ(U16(dir + "big.bin"), path);
        fs::remove(disk.Child("filler"));
        return kRetry;
      },
      dir);
  EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
  EXPECT_EQ(std::vector<std::u16string>{kFileNotWritableText}, outcome.prompts);
  EXPECT_EQ(big, FileContents(dir + "big.bin"));
  EXPECT_EQ("after", FileContents(dir + "after.txt"));
  EXPECT_FALSE(fs::exists(dir + "big.bin.vokpart"));
}

// A payload packed by the real 7z tool from `files` (name below "release/" -> contents, with the
// run-time installer), each renamed inside the archive by `renames` (old -> new name): the tool
// stores a name no file system here can hold that way.
std::string PackedWithRenames(const std::string& folder,
                              const std::map<std::string, std::string>& files,
                              const std::map<std::string, std::string>& renames = {}) {
  const std::string tree = folder + "/tree";
  EXPECT_TRUE(
      setup_test::WriteText(tree + "/release/vc_redist.x86.exe", setup_test::kRuntimeScript));
  chmod((tree + "/release/vc_redist.x86.exe").c_str(), 0755);
  for (const auto& [name, text] : files)
    EXPECT_TRUE(setup_test::WriteText(tree + "/release/" + name, text));
  const std::string archive = folder + "/payload.7z";
  EXPECT_TRUE(setup_test::Pack7z(tree, archive, "-t7z"));
  for (const auto& [from, to] : renames) {
    const std::string command = "'" + setup_test::SevenZipTool() + "' rn -bso0 '" + archive +
                                "' 'release/" + from + "' 'release/" + to + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
  }
  return FileContents(archive);
}

// Names of 255 bytes, the system's limit, install: their temp names stay within it.
TEST_F(PromptTest, NamesOfTheLongestLegalLengthInstall) {
  std::string wide;
  for (int i = 0; i < 85; ++i) wide += "名";
  const std::map<std::string, std::string> files = {
      {std::string(255, 'a'), "ascii"}, {wide, "wide"}, {std::string(250, 'b') + ".txt", "dotted"}};
  fs::create_directories(dir_.Child("pack"));
  const std::string payload = PackedWithRenames(dir_.Child("pack"), files);
  const Outcome outcome = Install(&payload);
  EXPECT_EQ(0u, outcome.code) << U8(outcome.text) << Log();
  EXPECT_TRUE(outcome.prompts.empty());
  for (const auto& [name, text] : files) EXPECT_EQ(text, FileContents(Inst() + name)) << name;
  for (const auto& item : fs::recursive_directory_iterator(Inst())) {
    EXPECT_EQ(std::string::npos, item.path().string().find(".vokpart")) << item.path();
  }
}

// A stored name longer than the system takes cannot be written: it is asked about at once by its
// path, as a file that cannot be written, not as one in use after ten waits.
TEST_F(PromptTest, ANameAboveTheLimitIsAskedAboutAtOnceByItsPath) {
  const std::string too_long = std::string(300, 'z');
  fs::create_directories(dir_.Child("pack"));
  const std::string payload = PackedWithRenames(
      dir_.Child("pack"), {{"a.txt", "first"}, {"b.txt", "long"}}, {{"b.txt", too_long}});
  std::u16string asked_path;
  const Outcome outcome = Install(&payload, [&](const std::u16string&, const std::u16string& path) {
    asked_path = path;
    return kIgnore;
  });
  EXPECT_EQ(std::vector<std::u16string>{kFileNotWritableText}, outcome.prompts);
  EXPECT_EQ(U16(Inst() + too_long), asked_path);
  EXPECT_EQ(0, outcome.pauses);
  EXPECT_EQ("first", FileContents(Inst() + "a.txt"));
  EXPECT_NE(std::string::npos, Log().find(too_long + ": File name too long")) << Log();
}

TEST_F(PromptTest, AFolderThatIsNotAbsoluteEndsTheInstallAtOnce) {
  const Outcome outcome = Install(&ThreeFiles(), nullptr, "relative/VOK_ROVORIV/");
  EXPECT_EQ(static_cast<uint32_t>(kPayloadEntryFailed), outcome.code);
  // The folder is at fault, not the download.
  EXPECT_EQ(kRelativePathText, outcome.text);
  EXPECT_TRUE(outcome.progress.empty());
  EXPECT_FALSE(fs::exists("relative"));
}

// A window that keeps every prompt open.
class HeldPromptUi : public InstallUi, public obase::SupportWeakCallback {
 public:
  void OnProgress(uint32_t) override { ++progress; }
  void ShowRetryPrompt(const std::u16string&, const std::u16string&, const std::u16string&,
                       PromptAnswer answer) override {
    held = std::move(answer);
    ++prompts;
  }
  void OnSetupFinished(const std::u16string&, uint32_t, SkippedItems) override { finished = true; }

  PromptAnswer held;  // UI thread only
  std::atomic<int> progress{0};
  std::atomic<int> prompts{0};
  std::atomic<bool> finished{false};
};

class SessionTest : public PromptTest {
 protected:
  void SetUp() override {
    PromptTest::SetUp();
    ASSERT_TRUE(ui_thread_.Start());
    ASSERT_TRUE(misc_thread_.Start());
  }
  void TearDown() override {
    misc_thread_.Stop();
    ui_thread_.Stop();
    PromptTest::TearDown();
  }

  std::shared_ptr<InstallSession> Start(HeldPromptUi* ui) {
    InstallSession::Options options;
    options.payload = [] {
      return platform::ResourceView{reinterpret_cast<const uint8_t*>(ThreeFiles().data()),
                                    ThreeFiles().size()};
    };
    options.sleep = [](std::chrono::milliseconds) {};
    options.kill_app = [] {};
    auto session = InstallSession::Create(ui, ui->GetWeakFlag(), options);
    const std::u16string dir = U16(Inst());
    obase::ThreadManager::PostTask(kThreadUI, [session, dir] { session->Start(dir); });
    return session;
  }
  // Keeps the misc thread busy until released, so the steps queue up behind.
  void HoldMiscThread() {
    std::shared_future<void> released = release_.get_future().share();
    obase::ThreadManager::PostTask(kThreadMisc, [released] { released.wait(); });
  }
  void ReleaseMiscThread() { release_.set_value(); }
  // Every task of the session has run once nothing but the test holds it.
  static bool Ended(const std::shared_ptr<InstallSession>& session) {
    return ov_testing::WaitUntil([&] { return session.use_count() == 1; });
  }

  HeadlessUiThread ui_thread_;
  MiscThread misc_thread_;
  std::promise<void> release_;
};

TEST_F(SessionTest, AStopWhileThePromptWaitsEndsTheUnpacking) {
  Block("b.txt");
  HeldPromptUi ui;
  auto session = Start(&ui);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return ui.prompts == 1; }));
  session->Stop();  // the window goes away
  ASSERT_TRUE(Ended(session));
  EXPECT_FALSE(ui.finished);
  EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
  EXPECT_NE(std::string::npos, Log().find("EndUnzip tip:, res 11"));
  // A late answer reaches no one.
  obase::ThreadManager::PostTask(kThreadUI, [&ui] { ui.held(kRetry); });
  misc_thread_.Stop();
  ui_thread_.Stop();
  EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
}

TEST_F(SessionTest, APromptForAWindowThatIsGoneAnswersStop) {
  Block("b.txt");
  HoldMiscThread();
  auto ui = std::make_unique<HeldPromptUi>();
  auto session = Start(ui.get());
  // The window goes before the unpacking asks anything.
  std::atomic<bool> deleted{false};
  HeldPromptUi* gone = ui.release();
  obase::ThreadManager::PostTask(kThreadUI, [gone, &deleted] {
    delete gone;
    deleted = true;
  });
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return deleted.load(); }));
  ReleaseMiscThread();
  ASSERT_TRUE(Ended(session));
  EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
  EXPECT_NE(std::string::npos, Log().find("EndUnzip tip:, res 11"));
}

TEST_F(SessionTest, APromptDroppedUnansweredAnswersStop) {
  Block("b.txt");
  HeldPromptUi ui;
  auto session = Start(&ui);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return ui.prompts == 1; }));
  // The box is closed with its window and its answer callback goes with it.
  obase::ThreadManager::PostTask(kThreadUI, [&ui] { ui.held = nullptr; });
  ASSERT_TRUE(Ended(session));
  EXPECT_TRUE(ui.finished);  // the failure reaches the window, which is still there
  EXPECT_FALSE(fs::exists(Inst() + "c.txt"));
  EXPECT_NE(std::string::npos, Log().find("EndUnzip tip:, res 11"));
}

TEST_F(SessionTest, AStopBeforeTheStepsRunLeavesEverythingInPlace) {
  // An older install whose files the first step would remove.
  const std::string old = dir_.Child("old/Orvale/VOK_ROVORIV") + "/";
  ASSERT_TRUE(setup_test::WriteText(old + "Qt5Core.dll", "old"));
  platform::RegistryStore store = setup_test::Store();
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(old)));
  // The first step waits behind the stop.
  HoldMiscThread();
  HeldPromptUi ui;
  auto session = Start(&ui);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return session.use_count() > 1; }));
  session->Stop();
  ReleaseMiscThread();
  ASSERT_TRUE(Ended(session));
  EXPECT_FALSE(ui.finished);
  EXPECT_EQ(0, ui.progress);
  EXPECT_EQ("old", FileContents(old + "Qt5Core.dll"));
  EXPECT_FALSE(fs::exists(Inst() + "a.txt"));
  EXPECT_EQ(std::string::npos, Log().find("BeginUnzip"));
}

}  // namespace
