// The storage transfers of the messaging SDK stand-in with files of many pieces: the bytes arrive
// whole and right both ways, what is no regular file is not sent, a download that fails leaves
// nothing in the SDK's folder, and the process's exit stops a transfer under way between two
// pieces (each exit case in a child process, which the exit leaves with parked threads).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "testing/fake_meeting_server.h"
#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"
#include "testing/thread_named.h"
#include "testing/wait.h"
#include "vok/vok_sdk.h"

namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::WaitUntil;

constexpr auto kStepLimit = std::chrono::minutes(2);
constexpr char kStoredFile[] = "/depo/files/1";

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

// The uploads the server took.
std::vector<ov_testing::RecordedHttpRequest> Uploads(FakeMeetingServer& server) {
  std::vector<ov_testing::RecordedHttpRequest> uploads;
  for (const auto& request : server.transport().Requests()) {
    if (request.path == "/depo/upload") uploads.push_back(request);
  }
  return uploads;
}

bool InitSdk(const std::string& link, const std::string& folder) {
  vok::SDKConfig config;
  config.use_private_server = true;
  config.link = link;
  return vok::Client::Init("", folder, "", config);
}

class VokTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1); }
  void SetUp() override { ASSERT_TRUE(InitSdk(server_.BaseUrl(), data_.path())); }
  void TearDown() override { vok::Client::Cleanup2(); }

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

// A loopback HTTP peer that takes one request's head and the first `body_bytes` of its body, then
// reads no more, as a server that stopped reading: the sender's socket fills and its transfer
// waits for room.
class StoppedReader {
 public:
  explicit StoppedReader(size_t body_bytes) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::_Exit(2);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, body_bytes] { Take(body_bytes); });
  }
  ~StoppedReader() {
    shutdown(listen_fd_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    close(listen_fd_);
    if (connection_ >= 0) close(connection_);
  }
  StoppedReader(const StoppedReader&) = delete;
  StoppedReader& operator=(const StoppedReader&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // It took its bytes and reads no more.
  bool Stopped() const { return stopped_.load(); }

 private:
  void Take(size_t body_bytes) {
    connection_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) return;
    std::string taken;
    char buffer[65536];
    for (;;) {
      const size_t head = taken.find("\r\n\r\n");
      if (head != std::string::npos && taken.size() - head - 4 >= body_bytes) break;
      const ssize_t got = read(connection_, buffer, sizeof(buffer));
      if (got <= 0) return;
      taken.append(buffer, static_cast<size_t>(got));
    }
    stopped_ = true;
  }

  int listen_fd_ = -1;
  int port_ = 0;
  int connection_ = -1;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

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
        child();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Waits until the SDK's request thread parked for good; ends the child with `status` otherwise.
void ExpectTheRequestThreadToPark(int status) {
  const pid_t request_thread = ov_testing::ThreadNamed("vok_request");
  if (request_thread == 0 ||
      !WaitUntil([&] { return base::ExitStop::ParkedForTesting(request_thread); }, kStepLimit)) {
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
    const StoppedReader server(1u << 20);
    if (!InitSdk(server.Url(), folder.path())) std::_Exit(2);
    std::future<Outcome> uploaded = Upload(file);
    if (!WaitUntil([&] { return server.Stopped(); }, kStepLimit)) std::_Exit(3);
    base::ExitStop::Begin(base::TimeDelta::Max());
    ExpectTheRequestThreadToPark(4);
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
      return names.size() == 1 && names[0].size() > 5 &&
             names[0].compare(names[0].size() - 5, 5, ".part") == 0 &&
             stat(folder.Child(names[0]).c_str(), &status) == 0 &&
             static_cast<size_t>(status.st_size) == body.size() / 2;
    };
    if (!WaitUntil(part_holds_the_half, kStepLimit)) std::_Exit(3);
    base::ExitStop::Begin(base::TimeDelta::Max());
    ExpectTheRequestThreadToPark(4);
    if (!part_holds_the_half()) std::_Exit(5);
  });
}

}  // namespace
