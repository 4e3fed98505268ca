// The storage transfers of the messaging SDK stand-in with files of many pieces: the bytes arrive
// whole and right both ways, what is no regular file is not sent, a download that fails leaves
// nothing in the SDK's folder and the next start removes what an exit left there, no request
// waits behind a transfer, a transfer has no time limit but a stall's, and the process's exit
// stops a transfer under way between two pieces (each exit case in a child process, which the exit
// leaves with parked threads).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/exit_stop.h"
#include "base/time.h"
#include "common/scoped_fd.h"
#include "standin_http.h"
#include "testing/fake_meeting_server.h"
#include "testing/paced_http_peer.h"
#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"
#include "testing/thread_named.h"
#include "testing/wait.h"
#include "vok/vok_sdk.h"

namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::PacedHttpPeer;
using ov_testing::WaitUntil;

// How long an exit test waits for its transfer to reach the state it exits in: a sanitized build
// on busy cores may take a while.
constexpr auto kStepLimit = std::chrono::minutes(2);
constexpr char kStoredFile[] = "/depo/files/1";
constexpr char kUploadReply[] = R"({"code":200,"url":"http://127.0.0.1/depo/files/1"})";

// What a transfer's callback reported: its code and the stored file's URL or the downloaded
// file's path.
struct Outcome {
  int code = 0;
  std::string where;
};

std::future<Outcome> Upload(const std::string& path) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = promise->get_future();
  if (!vok::DEPO::UploadResource2(
          path, "tag",
          [promise](int code, const std::string& url) {
            promise->set_value({code, url});
          },
          nullptr)) {
    promise->set_value({-1, "not queued"});
  }
  return outcome;
}

std::future<Outcome> Download(const std::string& url) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = promise->get_future();
  if (!vok::DEPO::DownloadResource(
          url,
          [promise](int code, const std::string& path, const std::string&, const std::string&) {
            promise->set_value({code, path});
          },
          nullptr)) {
    promise->set_value({-1, "not queued"});
  }
  return outcome;
}

// The outcome once the callback came; code -2 when it did not in time.
Outcome Wait(std::future<Outcome> outcome) {
  if (outcome.wait_for(ov_testing::kWaitLimit) != std::future_status::ready) return {-2, ""};
  return outcome.get();
}

// `size` bytes that differ from piece to piece, so a piece sent twice or left out shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// The names in `folder`, or {"unreadable"}.
std::vector<std::string> Names(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return {"unreadable"};
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

// Whether `name` is that of a download's ".part" file.
bool IsPartName(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

// The uploads the server took.
std::vector<ov_testing::RecordedHttpRequest> Uploads(FakeMeetingServer& server) {
  std::vector<ov_testing::RecordedHttpRequest> uploads;
  for (const auto& request : server.transport().Requests()) {
    if (request.path == "/depo/upload") uploads.push_back(request);
  }
  return uploads;
}

// What a pass-through request or a logout reported: its code.
std::future<int> PassThrough(const std::string& path, const std::string& body) {
  auto promise = std::make_shared<std::promise<int>>();
  std::future<int> code = promise->get_future();
  vok::PassThroughProxy::SendHttpRequest(
      "", path, 2, "{}", body,
      [promise](int status, const std::string&, const std::string&, const std::string&) {
        promise->set_value(status);
      });
  return code;
}

std::future<int> LogOut() {
  auto promise = std::make_shared<std::promise<int>>();
  std::future<int> code = promise->get_future();
  vok::Client::Logout(0, [promise](int res_code) { promise->set_value(res_code); });
  return code;
}

// The code once the callback came; -2 when it did not in time.
int WaitForCode(std::future<int> code) {
  if (code.wait_for(ov_testing::kWaitLimit) != std::future_status::ready) return -2;
  return code.get();
}

bool InitSdk(const std::string& link, const std::string& folder) {
  vok::SDKConfig config;
  config.use_private_server = true;
  config.link = link;
  return vok::Client::Init("", folder, "", config);
}

// Lets the SDK go; it must not wait for any transfer.
void CleanUpSdk() {
  const ov_testing::HangGuard guard("vok::Client::Cleanup2");
  vok::Client::Cleanup2();
}

// A sparse file of `bytes` at `path`, quick to make and to read whatever its size.
bool MakeSparseFile(const std::string& path, int64_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  return fd >= 0 && ftruncate(fd, bytes) == 0 && close(fd) == 0;
}

class VokTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1); }
  void SetUp() override { ASSERT_TRUE(InitSdk(server_.BaseUrl(), data_.path())); }
  void TearDown() override { CleanUpSdk(); }

  FakeMeetingServer server_;
  ov_testing::TempDir data_;   // the SDK's folder, where downloads go
  ov_testing::TempDir files_;  // the host's files
};

TEST_F(VokTransferTest, AFileOfManyPiecesGoesUpAndComesBackWholeAndRight) {
  const std::string contents = Pattern((5u << 20) + 123);
  ASSERT_TRUE(ov_testing::WriteFile(files_.Child("up.bin"), contents));
  const Outcome uploaded = Wait(Upload(files_.Child("up.bin")));
  ASSERT_EQ(uploaded.code, 200) << uploaded.where;
  const auto requests = Uploads(server_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[0].body.size(), contents.size());
  EXPECT_TRUE(requests[0].body == contents);

  const Outcome downloaded = Wait(Download(uploaded.where));
  ASSERT_EQ(downloaded.code, 200);
  const std::vector<std::string> names = Names(data_.path());
  ASSERT_EQ(names.size(), 1u);  // the file alone, no ".part" beside it
  EXPECT_EQ(downloaded.where, data_.Child(names[0]));
  std::string arrived;
  ASSERT_TRUE(ov_testing::ReadFile(downloaded.where, &arrived));
  EXPECT_EQ(arrived.size(), contents.size());
  EXPECT_TRUE(arrived == contents);
}

// Only a regular file is sent, and a FIFO is not waited on for a writer.
TEST_F(VokTransferTest, WhatIsNoRegularFileIsNotUploaded) {
  ASSERT_EQ(mkfifo(files_.Child("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(files_.Child("folder").c_str(), 0700), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    const Outcome uploaded = Wait(Upload(files_.Child(name)));
    EXPECT_EQ(uploaded.code, 404);
    EXPECT_EQ(uploaded.where, "");
  }
  EXPECT_TRUE(Uploads(server_).empty());
}

// The body goes into a ".part" file as it comes; a download that fails takes it away again.
TEST_F(VokTransferTest, ADownloadThatFailsLeavesNothingInTheFolder) {
  const std::string body = Pattern(2u << 20);
  struct Case {
    const char* name;
    std::function<void(FakeMeetingReply*)> script;
    int code;
    bool full_disk;
  };
  const Case cases[] = {
      {"the body cut short", [](FakeMeetingReply* reply) { reply->transport.truncate_body = true; },
       408, false},
      {"the server's 404", [](FakeMeetingReply* reply) { reply->transport.status = 404; }, 404,
       false},
      {"no answer", [](FakeMeetingReply* reply) { reply->transport.close_without_answer = true; },
       408, false},
      {"a full disk", [](FakeMeetingReply*) {}, 500, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    std::unique_ptr<ov_testing::SmallTmpfs> disk;
    std::string folder = data_.Child(std::string("case-") + std::to_string(&one - cases));
    if (one.full_disk) {
      disk = std::make_unique<ov_testing::SmallTmpfs>(256 * 1024);
      if (!disk->mounted()) {
        std::printf("skipped: %s\n", disk->skip_reason().c_str());
        continue;
      }
      folder = disk->Child("data");
    }
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    vok::Client::Cleanup2();
    ASSERT_TRUE(InitSdk(server_.BaseUrl(), folder));
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    reply.raw_body = body;
    one.script(&reply);
    server_.SetReply(kStoredFile, reply);
    const Outcome downloaded = Wait(Download(server_.BaseUrl() + (kStoredFile + 1)));
    EXPECT_EQ(downloaded.code, one.code);
    EXPECT_EQ(downloaded.where, "");
    EXPECT_EQ(Names(folder), std::vector<std::string>());
  }
}

// An exit during a download leaves its ".part" file as it stands; the next start removes those of
// the SDK's own name form, but one that a download of another start sharing the folder holds.
TEST_F(VokTransferTest, TheNextStartRemovesThePartFilesEarlierRunsLeft) {
  CleanUpSdk();
  const std::string left_empty = vok::Tool::GetUuid() + ".part";
  const std::string left_full = vok::Tool::GetUuid() + ".part";
  const std::string held = vok::Tool::GetUuid() + ".part";
  const std::string finished = vok::Tool::GetUuid();
  const std::string hosts_own = "notes.part";
  for (const std::string& name : {left_empty, left_full, held, finished, hosts_own})
    ASSERT_TRUE(ov_testing::WriteFile(data_.Child(name), name == left_empty ? "" : "bytes"));
  const common::ScopedFd held_part(open(data_.Child(held).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(flock(held_part.get(), LOCK_EX | LOCK_NB), 0);
  FakeMeetingReply reply;
  reply.use_raw_body = true;
  reply.raw_body = "the stored file";
  server_.SetReply(kStoredFile, reply);

  ASSERT_TRUE(InitSdk(server_.BaseUrl(), data_.path()));
  // Downloads come after the start's sweep.
  const Outcome downloaded = Wait(Download(server_.BaseUrl() + (kStoredFile + 1)));
  ASSERT_EQ(downloaded.code, 200);
  std::vector<std::string> names = Names(data_.path());
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept = {held, finished, hosts_own,
                                   downloaded.where.substr(data_.path().size() + 1)};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names, kept);
}

TEST_F(VokTransferTest, AnUploadReplyWithoutAUrlIsAFailure) {
  ASSERT_TRUE(ov_testing::WriteFile(files_.Child("up.bin"), "bytes"));
  for (const char* body : {R"({"code":200})", R"({"code":200,"url":7})", "not json", ""}) {
    SCOPED_TRACE(body);
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    reply.raw_body = body;
    server_.SetReply("/depo/upload", reply);
    const Outcome uploaded = Wait(Upload(files_.Child("up.bin")));
    EXPECT_EQ(uploaded.code, 500);
    EXPECT_EQ(uploaded.where, "");
  }
}

// libcurl would ask for a "100 Continue" before a body above 1 MiB and wait a second for it.
TEST_F(VokTransferTest, ALargeBodyGoesWithoutWaitingForAContinue) {
  const std::string body = Pattern(2u << 20);
  ASSERT_TRUE(ov_testing::WriteFile(files_.Child("up.bin"), body));
  ASSERT_EQ(Wait(Upload(files_.Child("up.bin"))).code, 200);
  const std::string request_path = std::string(FakeMeetingServer::kPathPrefix) + "rovoriv/info";
  ASSERT_NE(WaitForCode(PassThrough(request_path, body)), -2);
  for (const char* path : {"/depo/upload", request_path.c_str()}) {
    SCOPED_TRACE(path);
    size_t seen = 0;
    for (const auto& request : server_.transport().Requests()) {
      if (request.path != path) continue;
      ++seen;
      EXPECT_EQ(request.body.size(), body.size());
      EXPECT_EQ(request.HeaderCount("Expect"), 0) << request.Header("Expect");
    }
    EXPECT_EQ(seen, 1u);
  }
}

// Without a data folder a download is refused before it opens anything: it would otherwise make
// "/<id>.part" in the root folder. In a child whose root folder is a temp folder (chroot; in a
// user namespace of its own unless run as root).
TEST(VokDownloadFolderTest, WithoutADataFolderADownloadIsRefusedAndOpensNothing) {
  constexpr int kNoNamespace = 9;
  const ov_testing::TempDir root;
  bool skipped = false;
  GTEST_FLAG_SET(death_test_style, "fast");  // the child's root is the parent's temp folder
  EXPECT_EXIT(
      {
        if (geteuid() != 0 && unshare(CLONE_NEWUSER) != 0) std::_Exit(kNoNamespace);
        if (chroot(root.path().c_str()) != 0 || chdir("/") != 0) std::_Exit(2);
        PacedHttpPeer server("/depo/", "the stored file", "");
        server.AllowAll();
        if (!InitSdk(server.BaseUrl(), "")) std::_Exit(3);
        const Outcome downloaded = Wait(Download(server.BaseUrl() + kStoredFile));
        std::_Exit(downloaded.code == 500 && downloaded.where.empty() ? 0 : 4);
      },
      [&](int status) {
        skipped = WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace;
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || skipped);
      },
      "");
  if (skipped)
    std::printf("skipped: no user namespace to give the child a root folder of its own\n");
  EXPECT_EQ(Names(root.path()), std::vector<std::string>());
}

// A fake clock for the exchanges' limits (base::TimeTicks), moved only by the test.
std::atomic<int64_t> g_now_us{int64_t{1} << 40};

base::TimeTicks FakeNow() { return base::TimeTicks::FromInternalValue(g_now_us.load()); }

void AdvanceClock(int64_t seconds) { g_now_us += seconds * 1000000; }

// The SDK's server is a peer that moves the bodies under "/depo/" only as far as a test lets it;
// the exchanges' limits go by the fake clock.
class VokPacedTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::time_internal::SetTicksNowForTesting(&FakeNow);
    StartWithANewPeer();
  }
  void TearDown() override {
    CleanUpSdk();
    base::time_internal::SetTicksNowForTesting(nullptr);
  }

  void StartWithANewPeer() {
    CleanUpSdk();
    server_ = std::make_unique<PacedHttpPeer>("/depo/", Pattern(3u << 20), kUploadReply);
    ASSERT_TRUE(InitSdk(server_->BaseUrl(), data_.path()));
  }

  // The bytes in the download's ".part" file (there is one at most).
  size_t PartBytes() {
    for (const std::string& name : Names(data_.path())) {
      struct stat status {};
      if (IsPartName(name) && stat(data_.Child(name).c_str(), &status) == 0) {
        return static_cast<size_t>(status.st_size);
      }
    }
    return 0;
  }

  // A way to move a file: how it starts, how much the peer lets through at a step, and the wait
  // until the client has moved a number of bytes.
  struct Direction {
    const char* name;
    std::function<std::future<Outcome>()> start;
    size_t step;
    std::function<bool(size_t)> client_moved;
  };
  std::vector<Direction> Directions() {
    // More than the client's socket and the peer's receive buffer hold: a peer that read this
    // much since a moment read bytes the client sent after it.
    size_t send_buffer_most = 4u << 20;
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> send_buffer_most >> send_buffer_most >>
        send_buffer_most;
    const size_t upload_step = send_buffer_most + (2u << 20);
    EXPECT_TRUE(MakeSparseFile(files_.Child("up.bin"), 3 * upload_step));
    return {
        {"upload", [this] { return Upload(files_.Child("up.bin")); }, upload_step,
         [this](size_t bytes) { return server_->WaitForMoved(bytes); }},
        {"download", [this] { return Download(server_->BaseUrl() + kStoredFile); }, 1u << 20,
         [this](size_t bytes) { return WaitUntil([&] { return PartBytes() >= bytes; }); }},
    };
  }

  // Starts a transfer in `direction` with one step of it let through, and waits until the client
  // moved that step.
  void StartAndMoveAStep(const Direction& direction, std::future<Outcome>* outcome) {
    server_->Allow(direction.step);
    *outcome = direction.start();
    ASSERT_TRUE(direction.client_moved(direction.step));
  }

  std::unique_ptr<PacedHttpPeer> server_;
  ov_testing::TempDir data_;
  ov_testing::TempDir files_;
};

// The server holds a transfer after its first step: a logout and a pass-through request are
// answered all the same.
TEST_F(VokPacedTransferTest, RequestsAreAnsweredWhileATransferIsHeld) {
  for (const Direction& direction : Directions()) {
    SCOPED_TRACE(direction.name);
    StartWithANewPeer();
    std::future<Outcome> outcome;
    ASSERT_NO_FATAL_FAILURE(StartAndMoveAStep(direction, &outcome));
    EXPECT_EQ(WaitForCode(LogOut()), 200);
    EXPECT_EQ(WaitForCode(PassThrough("/v1/sdk/rovoriv/info", "{}")), 200);
    EXPECT_EQ(server_->AnsweredPaths(),
              (std::vector<std::string>{"/im/logout", "/v1/sdk/rovoriv/info"}));
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
}

// The file is cut to nothing while the server holds the upload: once the server reads on, the
// upload fails as unreadable at once, rather than as a transfer that stalled.
TEST_F(VokPacedTransferTest, AFileThatShrinksWhileItIsSentFailsAtOnce) {
  const std::string file = files_.Child("up.bin");
  ASSERT_TRUE(MakeSparseFile(file, int64_t{64} << 20));
  server_->Allow(1u << 20);
  std::future<Outcome> uploaded = Upload(file);
  ASSERT_TRUE(server_->WaitForMoved(1u << 20));
  ASSERT_EQ(truncate(file.c_str(), 0), 0);
  server_->AllowAll();
  const Outcome outcome = Wait(std::move(uploaded));
  EXPECT_EQ(outcome.code, 500);
  EXPECT_EQ(outcome.where, "");
}

// On the clock, a transfer moves a step, another ten seconds later, and the rest ten seconds after
// that: 20 s in all, never 15 s without a byte. It ends well.
TEST_F(VokPacedTransferTest, ATransferThatKeepsMovingHasNoTimeLimit) {
  for (const Direction& direction : Directions()) {
    SCOPED_TRACE(direction.name);
    StartWithANewPeer();
    std::future<Outcome> outcome;
    ASSERT_NO_FATAL_FAILURE(StartAndMoveAStep(direction, &outcome));
    AdvanceClock(10);
    server_->Allow(direction.step);
    ASSERT_TRUE(direction.client_moved(2 * direction.step));
    AdvanceClock(10);
    server_->AllowAll();
    EXPECT_EQ(Wait(std::move(outcome)).code, 200);
  }
}

// On the clock, a download moves a step and then nothing: it ends as unanswered once the stall
// limit passed. (The server holds a download's bytes, so nothing moves after the step; an upload's
// would go on filling the socket's buffer for a while.)
TEST_F(VokPacedTransferTest, ATransferEndsOnceNoByteMovedForTheStallLimit) {
  const Direction download = Directions()[1];
  std::future<Outcome> outcome;
  ASSERT_NO_FATAL_FAILURE(StartAndMoveAStep(download, &outcome));
  AdvanceClock(vok::internal::kStalledSeconds + 1);
  EXPECT_EQ(Wait(std::move(outcome)).code, 408);
}

// How far this process has read the file at `path` through the descriptor it holds open on it;
// -1 when it holds none.
int64_t ReadOffsetOf(const std::string& path) {
  for (const std::string& fd : Names("/proc/self/fd")) {
    char target[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof(target) - 1);
    if (length <= 0 || std::string(target, static_cast<size_t>(length)) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string field;
    int64_t position = -1;
    while (info >> field) {
      if (field == "pos:" && info >> position) return position;
    }
  }
  return -1;
}

// Runs `child` in a child process, which must end with status 0 of its own; the exit's stop it
// begins stays in that child.
void InAChild(const std::function<void()>& child) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The exchanges' limits go by the fake clock, which stands: on a slow build a transfer
        // that takes its time before the exit is no stall.
        base::time_internal::SetTicksNowForTesting(&FakeNow);
        child();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Begins the exit's stop, which must return: it waits for no thread in a wait, and for a thread
// at work only until that thread stops.
void BeginTheExit() {
  const ov_testing::HangGuard guard("the exit's stop");
  base::ExitStop::Begin(base::TimeDelta::Max());
}

// Waits until the SDK's thread of that name parked for good; ends the child with `status`
// otherwise.
void ExpectToPark(const char* thread_name, int status) {
  const pid_t thread = ov_testing::ThreadNamed(thread_name);
  if (thread == 0 || !WaitUntil([&] { return base::ExitStop::ParkedForTesting(thread); })) {
    std::_Exit(status);
  }
}

// The server has taken the head and the first piece of a large upload and reads no more: the
// exit's stop ends at once, and the transfer parks where it waits for room, the rest of the file
// unread.
TEST(VokTransferExitTest, AnExitDuringALargeUploadParksItWithTheRestOfTheFileUnread) {
  InAChild([] {
    constexpr int64_t kFileBytes = int64_t{256} << 20;
    const ov_testing::TempDir folder;
    char real[PATH_MAX];
    if (!realpath(folder.path().c_str(), real)) std::_Exit(2);
    const std::string file = std::string(real) + "/large.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, kFileBytes) != 0 || close(fd) != 0) std::_Exit(2);
    PacedHttpPeer server("/depo/", "", kUploadReply);
    server.Allow(1u << 20);
    if (!InitSdk(server.BaseUrl(), folder.path())) std::_Exit(2);
    std::future<Outcome> uploaded = Upload(file);
    if (!server.WaitForMoved(1u << 20, kStepLimit)) std::_Exit(3);
    BeginTheExit();
    ExpectToPark("vok_transfer", 4);
    const int64_t read = ReadOffsetOf(file);
    if (read < 0 || read >= kFileBytes) std::_Exit(5);
  });
}

// The server sent half of a large file and stalls: what came is in the ".part" file already, and
// the exit's stop parks the transfer with that file left as it is.
TEST(VokTransferExitTest, AnExitDuringALargeDownloadParksItWithWhatCameInItsPartFile) {
  InAChild([] {
    setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1);
    const std::string body = Pattern(16u << 20);
    FakeMeetingServer server;
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    reply.raw_body = body;
    reply.transport.stall_ms = -1;  // half the body, then nothing
    server.SetReply(kStoredFile, reply);
    const ov_testing::TempDir folder;
    if (!InitSdk(server.BaseUrl(), folder.path())) std::_Exit(2);
    std::future<Outcome> downloaded = Download(server.BaseUrl() + (kStoredFile + 1));
    const auto part_holds_the_half = [&] {
      const std::vector<std::string> names = Names(folder.path());
      struct stat status {};
      return names.size() == 1 && IsPartName(names[0]) &&
             stat(folder.Child(names[0]).c_str(), &status) == 0 &&
             static_cast<size_t>(status.st_size) == body.size() / 2;
    };
    if (!WaitUntil(part_holds_the_half, kStepLimit)) std::_Exit(3);
    BeginTheExit();
    ExpectToPark("vok_transfer", 4);
    if (!part_holds_the_half()) std::_Exit(5);
  });
}

// Where a reply's body goes, held at its first piece until released; counts the pieces kept once
// the exit began.
std::atomic<int> g_pieces{0};
std::atomic<int> g_pieces_after_the_exit_began{0};
std::atomic<bool> g_sink_released{false};

void HeldSink() {
  if (base::ExitStop::Stopped()) ++g_pieces_after_the_exit_began;
  if (g_pieces++ == 0) WaitUntil([] { return g_sink_released.load(); });
}

// A plain-HTTP server sends a large body as fast as it can while the disk (a download) or the
// memory (a pass-through request's reply) holds its first piece; the exit begins meanwhile. Once
// the sink goes on, that piece is kept and no other: the exchange's thread parks at once, with the
// rest of what came left where it is.
TEST(VokTransferExitTest, AnExitDuringAFastReplyKeepsNoPieceAfterTheOneUnderWay) {
  const struct {
    const char* name;
    const char* thread;
    const char* path;  // as the server's replies are set
    std::function<void(const std::string& server)> start;
  } cases[] = {
      {"a download", "vok_transfer", kStoredFile,
       [](const std::string& server) { Download(server + (kStoredFile + 1)); }},
      {"a pass-through request", "vok_request", "rovoriv/info",
       [](const std::string&) {
         PassThrough(std::string(FakeMeetingServer::kPathPrefix) + "rovoriv/info", "{}");
       }},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    InAChild([&] {
      FakeMeetingServer server(false);
      FakeMeetingReply reply;
      reply.use_raw_body = true;
      reply.raw_body = Pattern(8u << 20);  // enough to keep the socket full while the sink waits
      server.SetReply(one.path, reply);
      const ov_testing::TempDir folder;
      if (!InitSdk(server.BaseUrl(), folder.path())) std::_Exit(2);
      vok::internal::SetReplyPieceHookForTesting(&HeldSink);
      one.start(server.BaseUrl());
      if (!WaitUntil([] { return g_pieces.load() == 1; }, kStepLimit)) std::_Exit(3);
      std::thread exit_stop(BeginTheExit);
      if (!WaitUntil(base::ExitStop::Stopped)) std::_Exit(4);
      g_sink_released = true;
      exit_stop.join();
      ExpectToPark(one.thread, 5);
      if (g_pieces_after_the_exit_began.load() != 0) std::_Exit(6);
    });
  }
}

}  // namespace
