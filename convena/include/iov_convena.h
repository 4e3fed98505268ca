// The meeting room kit's entry: the options record, the kit interface and the exported factory.
//
// ABI notes for hosts (g++, the Itanium C++ ABI, libstdc++'s C++11 std::string and std::map):
// - the options record is passed by const reference and copied by the kit;
// - service pointers belong to the kit and stay valid from the first getter call until
//   `release` (the settings service until `destroyOVConvena`);
// - the interfaces are header-only; the library exports only the two factory functions below,
//   so a host that loads it with dlopen looks them up by their C++ names.
#pragma once

#include <map>
#include <string>

#include "ov_convena_export.h"

namespace ovroom {

class IOVAuthService;
class IOVSettingsService;
class IOVPreRoomService;
class IOVRoomService;
class IOVInRoomService;

// What the host configures the kit with.
struct OVConvenaOptions {
  std::string appKey;
  // The "deviceId" header of every request when not empty.
  std::string deviceId;
  // The kit's log folder and the messaging SDK's data folder.
  std::string dataDirectory;
  // 0 verbose, 1 debug, 2 info, 3 warning, 4 error, 5 fatal.
  int logLevel = 2;
  // Request headers and reply bodies are logged (tokens masked) only at 1 or below.
  int httpLogLevel = 2;
  // A private deployment: "server.config" beside the host executable is read.
  bool privateInit = false;
  // The meeting server's base URL; empty means the built-in one or the "server.config" one.
  std::string customHost;
  // Given to the messaging SDK when not 0.
  int customClientType = 0;
  // Texts of the kit's messages by key ("Failed_connect_server", "Failed_parse_reply").
  std::map<std::string, std::string> localizedTexts;
};

class IOVConvena {
 public:
  virtual ~IOVConvena() {}

  // False when the kit's log cannot be opened in `dataDirectory` (a folder that cannot be made or
  // written, or a path too long for the log's file names under PATH_MAX), with the reason on
  // stderr, and on a kit let go: a let-go begun on another thread before the call returned took it.
  virtual bool initialize(const OVConvenaOptions& options) = 0;
  // Deletes the services, ends the media engine and cleans the messaging SDK up: its IM session
  // ends on this side without a logout, so the server is not told (the next login opens a new
  // session whatever the server still lists). A meeting under way is left as a leave does (for
  // this user only; the others stay in it), without a word to the listeners: the next kit in the
  // process can join at once. Safe from any thread at any moment,
  // a kit callback included (the services' teardown then ends once the callback, and the host's
  // call into the kit it came from, returned); once it returns no listener of the services and no
  // completion handed to them is called, so the host may delete its listeners and what its
  // completions capture. No call on a service may overlap its release.
  // It waits for the listener calls running on other threads: the calling thread must hold no
  // lock of the host's that a listener takes (the same goes for destroyOVConvena and for every
  // setListener and removeListener).
  virtual void release() = 0;
  // Each service getter returns null before `initialize` and after `release`; once `initialize`
  // returned true it answers at once, from any thread, inside any callback too, a kit made right
  // after a let-go and a kit initialised again included. No call on the kit waits for the
  // teardown of what was let go before (a let-go inside a callback ends once the callback, and
  // the host's call into the kit it came from, returned): what the kit must do after it (its log,
  // the IM session, the media engine) waits on the kit's own threads, and every call made
  // meanwhile is taken and answered as always, through its result, completion and reports (a
  // login called at once reports "logged in" once it could go on). A kit let go refuses every
  // call at once.
  virtual IOVAuthService* getAuthService() = 0;
  virtual IOVSettingsService* getSettingsService() = 0;
  virtual IOVPreRoomService* getPreRoomService() = 0;
  virtual IOVRoomService* getRoomService() = 0;
  // Null until `getRoomService` made the room service.
  virtual IOVInRoomService* getInRoomService() = 0;
};

// The process-wide kit, built on the first call.
OV_CONVENA_EXPORT IOVConvena* createOVConvena();
// Releases the kit when the host did not, and lets it go; from the moment it began, before it
// waits for anything, the next createOVConvena builds a new one, at once, whose getters answer at
// once after its `initialize`; it starts its log, messaging and media on its own threads once the
// last one's teardown ended (see the getters).
// Safe from any thread at any moment, a kit callback included (the teardown then ends once the
// callback, and the host's call into the kit it came from, returned); once it returns the kit
// calls no listener and no completion of the host, nor is one still running on another thread,
// and every later call on the kit let go is refused (false, null). Hold no lock a listener takes
// while calling it (see `release`).
//
// The process's exit, from anywhere (inside any callback, on any thread, a thread holding a lock
// a listener waits for included), stops the kit before the exit handlers of the C library, libcurl
// and OpenSSL run, whoever started OpenSSL first; it does not tear it down: nothing is freed or
// joined, no leave is sent and no listener or completion is called any more. Every thread the kit
// starts or brings (the messaging, chat-room and media SDKs' included) stops where it would go on
// with its work, so none reaches what those handlers free. The exit waits, at most a few seconds,
// for the kit's work under way on other threads; it waits for no thread inside the host's code (a
// listener or a completion), the exiting one included, and for no teardown. From then on the kit
// root's calls return at once (false, null) and what a service call starts never runs. The kit's
// log keeps every line written before the exit.
//
// Each create / let-go cycle keeps the kit let go, emptied, for the process's life (its root
// object, about 0.6 KB and under 1 KB), so a late call on it meets a refusal rather than freed
// memory, and nothing else: no thread and no log writer of it stays, and the next kit's threads
// take over the task tracking of the ended threads of their names.
OV_CONVENA_EXPORT void destroyOVConvena();

}  // namespace ovroom
