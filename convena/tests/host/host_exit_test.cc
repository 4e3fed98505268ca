// A host that started OpenSSL itself before it loaded the kit exits while the kit's transfers and
// those of the SDKs it brings are under way: the fake server holds the reply of one of them (and,
// in a meeting or a chat room, that of the long poll), the host exits, and only once OpenSSL's
// exit cleanup freed its state does the server send those replies. Each thread that waited for
// one must then stop for good where it wakes, leaving the reply unread, and the host must end
// with the exit's status: no crash, no sanitizer report. Each case runs the host program
// (exit_host.cc) in a process of its own.
//
// The same host also counts the destructors the library registered for the exit once loaded:
// a static of the kit first used after the kit's own exit handler was registered would be
// destroyed before the kit stops, under threads still using it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

constexpr int kExitStatus = 7;  // the host's
constexpr int kStepMs = 120000;
constexpr int64_t kChatRoom = 7000;  // the fake meeting's

// The host program in a child process, talking over its standard input and output.
class Host {
 public:
  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = settings;
    for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    return pid_ > 0;
  }

  // The host's next line; empty when it ended or said nothing in time.
  std::string Line() {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, kStepMs) != 1) return "";
      char chunk[256];
      const ssize_t got = read(out_, chunk, sizeof(chunk));
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  bool Tell(const std::string& line) {
    const std::string text = line + "\n";
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The host's wait status once it ended.
  int Ended() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// One case: the moment the host exits at, the paths whose latest request's reply the server holds
// then (on that connection the bytes come once OpenSSL was cleaned up), and the threads that must
// stop once the server lets those replies go.
struct Case {
  std::string name;
  std::string moment;
  std::vector<std::string> held;
  std::vector<std::string> threads;
  // Held before the host starts (the first request of its path), or nothing.
  std::string held_from_start;
  // At the moment, before the exit: what makes the other held replies come.
  std::function<bool(ov_testing::FakeMeetingServer&)> at_moment;
};

std::vector<Case> Cases() {
  const auto nothing = [](ov_testing::FakeMeetingServer&) { return true; };
  return {
      {"the login's reply from the meeting server",
       "login",
       {"account/login"},
       {"http_trans_thre"},
       "account/login",
       nothing},
      {"the messaging SDK's login", "login", {"/im/login"}, {"vok_request"}, "/im/login", nothing},
      {"the join's meeting information over the messaging SDK",
       "join",
       {"rovoriv/info"},
       {"vok_request"},
       "rovoriv/info",
       nothing},
      // The join asks for the meeting's information more than once: held only in the meeting.
      {"a re-sync in the meeting and the messaging SDK's poll",
       "meeting",
       {"rovoriv/info", "/im/poll"},
       {"vok_request", "vok_poll"},
       "",
       [](ov_testing::FakeMeetingServer& server) {
         server.HoldReplies("rovoriv/info", 1);
         server.PushCommand(106, 0, R"({"room_cid":"500"})");
         if (!server.transport().WaitForHeld(1, kStepMs) ||
             !server.WaitForPoll("fake-im-account", kStepMs)) {
           return false;
         }
         server.HoldReplies("/im/poll", 1);
         server.PushCommand(107, 0, R"({"join_control_type":1})");
         return true;
       }},
      {"a chat message's send and the chat room's poll",
       "chat",
       {"/chatroom/send", "/chatroom/poll"},
       {"chatroom_req", "chatroom_poll"},
       "/chatroom/send",
       [](ov_testing::FakeMeetingServer& server) {
         if (!server.chat_rooms().WaitForPolls(kChatRoom, 1, kStepMs)) return false;
         server.HoldReplies("/chatroom/poll", 1);
         server.chat_rooms().QueueRawItem(kChatRoom, R"({"kind":"link","condition":1})");
         return true;
       }},
  };
}

// "NAME=..." with `flags` added to the variable's value here.
std::string WithFlags(const char* name, const std::string& flags) {
  const char* const value = getenv(name);
  return std::string(name) + "=" + (value ? value : "") + " " + flags;
}

// The client's port of the latest request to `path` (under the REST prefix or whole).
int LatestPort(ov_testing::FakeMeetingServer& server, const std::string& path) {
  const std::vector<ov_testing::RecordedHttpRequest> requests = server.transport().Requests();
  for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
    if (request->path == path ||
        request->path == ov_testing::FakeMeetingServer::kPathPrefix + path) {
      return request->peer_port;
    }
  }
  return 0;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

TEST(HostExitTest, AnExitWhileTransfersRunStopsEveryThreadBeforeOpenSslFreesWhatItUses) {
  for (const Case& one : Cases()) {
    SCOPED_TRACE(one.name);
    ov_testing::FakeMeetingServer server;
    ov_testing::TempDir data;
    if (!one.held_from_start.empty()) server.HoldReplies(one.held_from_start, 1);
    Host host;
    ASSERT_TRUE(host.Start({CONVENA_EXIT_HOST_PATH, CONVENA_LIBRARY_PATH, server.BaseUrl(),
                            data.path(), one.moment, Joined(one.threads)},
                           {"SSL_CERT_FILE=" + ov_testing::FakeMeetingServer::CaFile(),
                            // The host exits with the kit's threads still there and their memory
                            // in use, on purpose.
                            WithFlags("TSAN_OPTIONS", "report_thread_leaks=0"),
                            WithFlags("ASAN_OPTIONS", "detect_leaks=0")}));
    ASSERT_EQ("ready", host.Line());
    ASSERT_TRUE(one.at_moment(server));
    ASSERT_TRUE(server.transport().WaitForHeld(one.held.size(), kStepMs));
    ASSERT_TRUE(host.Tell("exit"));
    EXPECT_EQ("kit destructors 0", host.Line());
    ASSERT_EQ("cleaned", host.Line());
    // Each thread must leave the bytes that wake it unread.
    std::vector<std::string> ports;
    for (const std::string& path : one.held)
      ports.push_back(std::to_string(LatestPort(server, path)));
    server.transport().ReleaseAllHeld();
    ASSERT_TRUE(host.Tell("released " + Joined(ports)));
    EXPECT_EQ("parked", host.Line());
    const int status = host.Ended();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitStatus) << "status " << status;
  }
}

}  // namespace
