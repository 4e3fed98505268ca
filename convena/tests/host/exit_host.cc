// A host of the kit's exported interface alone, for the exit tests (host_exit_test.cc): it starts
// OpenSSL itself, then loads libconvena.so with dlopen, drives the kit to a moment its parent
// names and exits there on the parent's word, while the parent's fake server holds the kit's
// transfers. Its first exit handler, which runs last, after OpenSSL's cleanup, lets the parent
// wake those transfers and waits until each thread it names stopped for good (parked) instead of
// reading on.
//
//   exit_host LIBRARY SERVER DATA MOMENT THREAD[,THREAD...]
//
// MOMENT: "login" (the login asked), "join" (logged in, the join asked), "meeting" (connected) or
// "chat" (connected, in the chat room, a message sent). On stdout, one line each: "ready" at the
// moment; "kit destructors N" once it has the parent's "exit" (N: the destructors of statics
// the library registered for the exit after it was loaded); "cleaned" from that last exit
// handler, which then waits for the parent's "released PORT[,PORT...]" (the connections it sent
// bytes to once OpenSSL was cleaned up, by their local ports here); "parked" once the named
// threads parked with those bytes unread: each stopped where it woke, reading nothing; or, at
// once, "read on PORT" when a thread read some of the bytes of that connection instead, or
// "closed PORT" when that connection is gone. The process ends with status 7; a failed step ends
// it with another and says why on stderr.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iov_auth_service.h"
#include "iov_convena.h"
#include "iov_in_room_service.h"
#include "iov_room_chat_controller.h"
#include "iov_room_service.h"

namespace {

constexpr int kExitStatus = 7;
// From the exit's start to the process's end: a hang fails this process, not its parent.
constexpr unsigned kExitSeconds = 60;
constexpr auto kStepLimit = std::chrono::minutes(2);
constexpr int kLoggedIn = 2;
constexpr int kChatEntered = 5;
constexpr int kChatOk = 200;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "exit_host: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

void Say(const std::string& line) {
  std::cout << line << std::endl;
  if (!std::cout) std::_Exit(4);
}

std::string Hear() {
  std::string line;
  if (!std::getline(std::cin, line)) std::_Exit(4);
  return line;
}

template <typename Done>
void WaitFor(const std::string& what, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) Fail("no " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Every destructor registered for the exit, in order, and whether the kit was loaded by then.
struct Registration {
  void* dso;
  bool after_load;
};
constexpr int kRegistrationsKept = 4096;
Registration g_registrations[kRegistrationsKept];
std::atomic<int> g_registered{0};
std::atomic<bool> g_kit_loaded{false};

// The library's base address, for telling its registrations apart.
void* LibraryBase(void* symbol) {
  Dl_info info;
  return dladdr(symbol, &info) != 0 ? info.dli_fbase : nullptr;
}

int DestructorsRegisteredAfterLoad(void* kit_base) {
  int count = 0;
  const int registered = std::min(g_registered.load(), kRegistrationsKept);
  for (int i = 0; i < registered; ++i) {
    const Registration& one = g_registrations[i];
    if (one.after_load && LibraryBase(one.dso) == kit_base) ++count;
  }
  return count;
}

// What a thread of this process is in: its name and the system call it waits in (-1: none).
struct ThreadState {
  std::string name;
  long call = -1;
};

std::vector<ThreadState> Threads() {
  std::vector<ThreadState> threads;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return threads;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    ThreadState state;
    std::ifstream(folder + "/comm") >> state.name;
    std::string call;
    std::ifstream(folder + "/syscall") >> call;
    if (!call.empty() && call != "running") state.call = std::strtol(call.c_str(), nullptr, 10);
    threads.push_back(state);
  }
  closedir(tasks);
  return threads;
}

// A thread that stopped for good waits in pause().
bool Parked(const std::vector<std::string>& names) {
  const std::vector<ThreadState> threads = Threads();
  for (const std::string& name : names) {
    bool found = false;
    for (const ThreadState& thread : threads) {
      if (thread.name != name) continue;
      found = true;
      if (thread.call != SYS_pause) return false;
    }
    if (!found) return false;
  }
  return true;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');) names.push_back(name);
  return names;
}

// The bytes waiting unread on each loopback TCP connection of this process, by its local port.
std::map<unsigned, unsigned long> Queued() {
  std::map<unsigned, unsigned long> queued;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned local_port = 0;
    unsigned long bytes = 0;
    if (std::sscanf(line.c_str(), "%*s %*x:%x %*s %*x %*x:%lx", &local_port, &bytes) == 2)
      queued[local_port] = bytes;
  }
  return queued;
}

// The bytes each TCP socket of this process has received so far, read or not, by its local port.
std::map<unsigned, uint64_t> Received() {
  std::map<unsigned, uint64_t> received;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return received;
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
      continue;
    tcp_info info{};
    socklen_t info_length = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_length) == 0)
      received[ntohs(address.sin_port)] = info.tcpi_bytes_received;
  }
  closedir(fds);
  return received;
}

std::vector<std::string> g_watched;

// Registered before OpenSSL starts, so it runs after OpenSSL's cleanup.
void AfterEverything() {
  const std::map<unsigned, uint64_t> received_before = Received();
  Say("cleaned");
  const std::string released = Hear();
  const std::string word = "released ";
  if (released.compare(0, word.size(), word) != 0) std::_Exit(4);
  std::vector<unsigned> ports;
  for (const std::string& port : Split(released.substr(word.size())))
    ports.push_back(static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10)));
  // Once a thread parked, the bytes of its connection only grow; a thread that reads some went on
  // instead, and waiting longer would not change that.
  for (;;) {
    // In this order: bytes that come in between only add to those waiting.
    std::map<unsigned, uint64_t> received = Received();
    const std::map<unsigned, unsigned long> queued = Queued();
    bool all_unread = true;
    for (const unsigned port : ports) {
      const auto before = received_before.find(port);
      const uint64_t came = received[port] - (before == received_before.end() ? 0 : before->second);
      const auto in_table = queued.find(port);
      if (in_table == queued.end()) {
        // Its thread ended the exchange instead of stopping: it will never park on these bytes.
        Say("closed " + std::to_string(port));
        std::_Exit(6);
      }
      const unsigned long waiting = in_table->second;
      if (came > waiting) {
        Say("read on " + std::to_string(port));
        std::_Exit(5);
      }
      all_unread = all_unread && waiting > 0;
    }
    if (all_unread && Parked(g_watched)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Say("parked");
}

class Auth : public ovroom::IOVAuthListener {
 public:
  void onLoginStateChanged(int, const ovroom::ErrorInfo&) override {}
  void onAccountInfoChanged(std::shared_ptr<ovroom::IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int code, const std::string& message) override {
    Fail("the login failed: " + std::to_string(code) + " " + message);
  }
};

class LifeCycle : public ovroom::IOVRoomLifeCycleListener {
 public:
  void onRoomEnded() override {}
  void onRoomConnecting() override {}
  void onRoomConnected() override { connected = true; }
  void onRoomJoinFailed(int reason) override { Fail("the join failed: " + std::to_string(reason)); }
  void onRoomLeft() override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}
  std::atomic<bool> connected{false};
};

// Made before the kit is loaded, so their destructors run after its stop at the exit: a listener
// made later would end before the stop, while the kit may still call it.
Auth g_auth_listener;
LifeCycle g_life;

}  // namespace

// Every exit registration of the process passes here first.
extern "C" __attribute__((visibility("default"))) int __cxa_atexit(void (*destructor)(void*),
                                                                   void* object, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const Register next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  // Only destructors of objects: an exit handler of the library's own (atexit) has none.
  if (object) {
    const int index = g_registered.fetch_add(1);
    if (index < kRegistrationsKept) g_registrations[index] = {dso, g_kit_loaded.load()};
  }
  return next(destructor, object, dso);
}

int main(int argc, char** argv) {
  if (argc != 6) Fail("usage: exit_host LIBRARY SERVER DATA MOMENT THREAD[,THREAD...]");
  const std::string moment = argv[4];
  g_watched = Split(argv[5]);
  std::atexit(&AfterEverything);
  // The host's own TLS start, before the kit is loaded: OpenSSL's exit cleanup is registered
  // now, ahead of anything the kit registers.
  if (OPENSSL_init_ssl(0, nullptr) != 1) Fail("OpenSSL did not start");

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) Fail(dlerror());
  auto create =
      reinterpret_cast<ovroom::IOVConvena* (*)()>(dlsym(library, "_ZN6ovroom15createOVConvenaEv"));
  if (!create) Fail("no createOVConvena");
  g_kit_loaded = true;
  void* const kit_base = LibraryBase(reinterpret_cast<void*>(create));

  ovroom::IOVConvena* kit = create();
  ovroom::OVConvenaOptions options;
  options.appKey = "exit-host";
  options.dataDirectory = argv[3];
  options.customHost = argv[2];
  if (!kit->initialize(options)) Fail("the kit did not initialise");
  ovroom::IOVAuthService* auth = kit->getAuthService();
  ovroom::IOVRoomService* room = kit->getRoomService();
  if (!auth || !room) Fail("no service");
  auth->setListener(&g_auth_listener);
  room->setLifeCycleListener(&g_life);

  if (auth->loginByAccount("fake-account", "fake-token") != 0) Fail("the login was refused");
  if (moment != "login") {
    WaitFor("login", [&] { return auth->getLoginState() == kLoggedIn; });
    ovroom::JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "Host";
    if (room->joinRoom(params, ovroom::JoinOptions(), nullptr) != 0) Fail("the join was refused");
  }
  if (moment == "meeting" || moment == "chat")
    WaitFor("meeting", [&] { return g_life.connected.load(); });
  if (moment == "chat") {
    ovroom::IOVInRoomService* in_room = kit->getInRoomService();
    ovroom::IOVRoomChatController* chat = in_room ? in_room->getChatController() : nullptr;
    if (!chat) Fail("no chat controller");
    static std::atomic<bool> entered{false};
    chat->init();
    chat->loginChatroom([](int step, int code) {
      if (step == kChatEntered && code == kChatOk) entered = true;
    });
    WaitFor("chat room", [] { return entered.load(); });
    ovroom::OVRoomChatMessage message;
    message.text = "the last word";
    chat->sendMessage(message, nullptr);
  }
  Say("ready");

  if (Hear() != "exit") Fail("no exit asked");
  Say("kit destructors " + std::to_string(DestructorsRegisteredAfterLoad(kit_base)));
  alarm(kExitSeconds);
  std::exit(kExitStatus);
}
