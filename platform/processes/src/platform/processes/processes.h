#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  pid_t pid = 0;
  std::string executable;  // full path of the running image
};

// Every process whose executable can be read (others' processes are skipped when we are not
// root). A replaced image keeps its old path (the " (deleted)" mark is dropped).
std::vector<ProcessEntry> ListProcesses();

// Sends SIGKILL; refuses our own process and ids that name groups. False on any failure.
bool KillProcess(pid_t pid);

// Result codes in the shell-open style: above 32 is success.
inline constexpr int kShellOpenOk = 42;
int ShellOpenErrorFromErrno(int error);

// Starts `program` with `args` (argv[1..]) detached from us (own session, reaped at once,
// standard streams on /dev/null) with our own rights. Returns kShellOpenOk, or a code of 32 or
// less when the program could not be started.
int ShellOpen(const std::string& program, const std::vector<std::string>& args);

// Runs `program` with `args` (standard streams on /dev/null, our own rights) and waits for it at
// most `limit`: its exit status, or -1 when it could not start, was killed, or ran past the limit
// (it is then killed).
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit);

enum class LaunchMode {
  kStartedAsDesktopUser,  // root: started with the desktop user's ids and environment
  kStartedPlainly,        // not root: started with our own rights
  kNoDesktopUser,         // root without a known desktop user: not started
  kFailed,                // the program could not be started
};

struct LaunchOutcome {
  LaunchMode mode = LaunchMode::kFailed;
  int code = 0;  // the ShellOpen-style code of the attempt
};

// Starts the installed application without the installer's elevation: as root, with the
// groups, ids and a fresh environment of `desktop_uid`; never as root. Otherwise ShellOpen.
LaunchOutcome LaunchAsDesktopUser(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<uid_t> desktop_uid);

}  // namespace platform
