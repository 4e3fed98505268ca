#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_fd.h"
#include "platform/fsutil/path_control.h"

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

// A file as the kernel knows it, whatever its path: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// Whether the process's executable (/proc/<pid>/exe) is one of `programs`, judged by the file it
// runs, not by its path: a copy elsewhere, or another file at the same path in another mount
// namespace, is not. False when it cannot be looked at.
bool ProcessRuns(pid_t pid, const std::vector<FileIdentity>& programs);

// KillProcess for a process that ProcessRuns one of `programs`. The process is held from the look
// to the signal, so an id used again meanwhile is not hit. False when it runs none of them or on
// any failure.
bool KillProcessRunning(pid_t pid, const std::vector<FileIdentity>& programs);

// Result codes in the shell-open style: above 32 is success.
inline constexpr int kShellOpenOk = 42;
int ShellOpenErrorFromErrno(int error);

// Starts `program` with `args` (argv[1..]) detached from us (own session, reaped at once,
// standard streams on /dev/null) with our own rights. Returns kShellOpenOk, or a code of 32 or
// less when the program could not be started.
int ShellOpen(const std::string& program, const std::vector<std::string>& args);

// ShellOpen for a program the caller opened and checked (O_RDONLY, close-on-exec): that very file
// is started (fexecve), whatever its path leads to by then; `name` is its argv[0]. A "#!" script
// is started too: its interpreter gets "/dev/fd/<n>" as the script's path, the descriptor being
// left open across the exec for it in the started process alone.
int ShellOpenFile(int program_fd, const std::string& name, const std::vector<std::string>& args);

// Runs `program` with `args` (standard streams on /dev/null, our own rights) and waits for it at
// most `limit`: its exit status, or -1 when it could not start, was killed, or ran past the limit
// (it is then killed).
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit);

// A local user's rights as the user database gives them.
struct UserRights {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // every group of the user, the primary one among them
  std::string name;
  std::string home;   // "/" when the database names none
  std::string shell;  // "/bin/sh" when the database names none
};

// The rights of `uid`; nullopt when the user database does not know it.
std::optional<UserRights> LookUpUserRights(uid_t uid);

// The environment a program root starts with `user`'s rights is built from, nothing of root's in
// it but what is named here: that user's HOME, USER, LOGNAME and SHELL, PATH
// "/usr/local/bin:/usr/bin:/bin", our locale (the locale variables, IsLocaleVariable, as
// AllowedEnvironment keeps them) and DISPLAY `display` when not empty. The caller adds what the
// program needs beyond that.
std::vector<std::string> UsersProgramEnvironment(const UserRights& user,
                                                 const std::string& display);

// How long root waits for work done with another user's rights: that user may stop the child
// (SIGSTOP) or keep it waiting, and would otherwise hold root's work for good.
inline constexpr std::chrono::milliseconds kUserWorkLimit{5000};

// Runs `work` with `user`'s rights only and waits for it: from root, in a child process that takes
// the user's groups, gid and uid with no way back to root, given up (killed) once `limit` passes;
// otherwise `user` must be ourselves and `work` runs here. True when those rights were taken and
// `work` returned true in time. The child is a copy of a process that may have other threads, so
// `work` may make async-signal-safe calls only: plain file calls, but no memory allocation and no
// lock. Before it takes the user's rights the child closes every descriptor of ours but `kept`
// (those `work` uses), puts its standard streams on /dev/null and makes itself not dumpable, so
// the user can neither use root's descriptors nor trace it.
bool RunWithUserRights(const UserRights& user, const std::function<bool()>& work,
                       std::chrono::milliseconds limit = kUserWorkLimit,
                       const std::vector<int>& kept = {});

// Whose rights a process acts with at a path: see RightsToActAt.
struct ActingRights {
  enum class Whose {
    kOurs,     // our own: we are not root, or only root can change the path
    kUsers,    // `user`'s alone, taken in a child
    kNobodys,  // no one's: the work is left undone, for the reason `why`
  };
  Whose whose = Whose::kOurs;
  UserRights user;  // kUsers
  // kNobodys: why no one acts ("<place> may be written by other users" and the like); kUsers:
  // why that user does ("<place> belongs to user <name> (uid <uid>)", "<path> was named by ...").
  std::string why;
};

// Decides with whose rights we write, delete or read at `path` (absolute), so that root never acts
// through a place another user can change with more than that user's rights:
//  1. we are not root: our own;
//  2. `named_by`, a user whose own settings named the path (the invoking user's desktop), is
//     known: that user's, wherever the path leads;
//  3. only root can change the path (WhoCanChange): root's, our own;
//  4. the first place on it that another user can change belongs to a known user: that user's;
//  5. otherwise (a folder every user may write to, or a user the user database does not know):
//     no one's.
// The rights only: the path may lead elsewhere by the act. A path whose walk ended at a missing
// name is root's as far as it exists, yet in a folder where others may make names (a sticky one)
// anyone may make that name next, a link to one of root's folders, say. So root acts with its own
// rights only through a folder its own walk holds at the act (WalkToActIn): openat, renameat,
// unlinkat in it, never the path again.
ActingRights RightsToActAt(const std::string& path, std::optional<uid_t> named_by);

// For tests: called with the path RightsToActAt is asked about, before it looks (`decided`
// false) and once it has decided (true), so a test can change the path between the decision and
// the act, as another user may. Set while no decision is being taken; null removes it.
void SetRightsDecisionSeamForTesting(
    std::function<void(const std::string& path, bool decided)> seam);

// Runs `work` with `rights` and returns its status: here for our own rights, in a child as
// RunWithUserRights (same contract for `work`, same limit, none of our descriptors) for a user's.
// `work` returns 0 to 125; -1 when it did not run or end: no one's rights, the rights could not be
// taken, or it ran past `limit`.
int RunWithRightsForStatus(const ActingRights& rights, const std::function<int()>& work,
                           std::chrono::milliseconds limit = kUserWorkLimit);

// RunWithRightsForStatus for work that succeeds or fails: whether it ran and returned true.
bool RunWithRights(const ActingRights& rights, const std::function<bool()>& work,
                   std::chrono::milliseconds limit = kUserWorkLimit);

// Reads the regular file at `path` (opened as OpenRegularFile does: no link in the last
// component, no FIFO) whole with `rights`: root's own in the file's folder as root's own walk
// holds it (WalkToActIn), the file judged as that walk judges (OpenJudgedFileAt); for a user's, a
// child holding only those rights reads it into a pipe and is given up after `limit`. nullopt when
// it cannot be read, holds more than `max_bytes`, or the rights are no one's.
std::optional<std::string> ReadFileWithRights(const ActingRights& rights, const std::string& path,
                                              size_t max_bytes,
                                              std::chrono::milliseconds limit = kUserWorkLimit);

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
// groups, ids and a fresh environment of `desktop_uid`; never as root. The environment is
// UsersProgramEnvironment's, the X authority file the process was started with where it is named
// absolute and the user may read it, and the user's own session values alone: XDG_RUNTIME_DIR
// /run/user/<uid> where that folder is theirs and no one else's but root's to change, and the
// session bus socket in it where that is theirs; nothing of root's session (no WAYLAND_DISPLAY:
// the display is the X one judged). Our child takes the user's
// rights as RunWithUserRights's child does, then starts the program: none of our descriptors (but
// the one that reports a failed start, closed at exec), standard streams on /dev/null, not
// dumpable until the exec, and no memory shared with a process that stays root. Otherwise
// ShellOpen.
LaunchOutcome LaunchAsDesktopUser(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<uid_t> desktop_uid);

// A program found by the name it was given (a variable, a setting) and opened once: what starts
// is that very file (StartProgram, ShellOpenFile), never whatever its name leads to by then.
struct ProgramFile {
  // The program, open O_RDONLY|O_CLOEXEC; invalid when it is not to be run (`error`).
  common::ScopedFd file;
  // Where it was found (links on the way resolved); the name as given when found nowhere.
  std::string path;
  // Why not: ENOENT found nowhere, EACCES no executable regular file, EPERM a place on its way
  // another user can change (`control`), EINVAL a relative name as root, ELOOP too many links.
  int error = 0;
  PathControl control;

  // Why it is not run, in words ("/home/u belongs to user u (uid 1000)" and the like); empty when
  // it is.
  std::string Why() const;
};

// Finds the program `name` as execvp does, a name with a '/' as it is, any other in the folders
// of PATH (as root kRootsPath, the system's folders alone), and opens it. As root it is run only
// when only root can change it and every folder on its way, judged as every place root acts at:
// reached by root's own walk (WalkToActIn) and judged on its descriptor (OpenJudgedFileAt), a link
// in its last name followed only when root's walk may follow it; a relative name names nothing.
ProgramFile OpenProgram(const std::string& name);

// Starts the program open at `program_fd` (as OpenProgram opens it; `argv` its arguments, argv[0]
// first) as our child, with `env` for its environment, in a process group of its own (the caller
// may end it with its children), its standard output on `out_fd` and its other streams on
// /dev/null, none of our other descriptors kept but the program's own for a "#!" script's
// interpreter (as ShellOpenFile). With `user`, with that user's rights alone, as
// RunWithUserRights's child takes them (not dumpable until the exec), in the user's home (else
// "/"); otherwise with our own rights, in our folder. It is killed when the thread that started
// it ends, however our process ends: the caller waits for it on that thread and reaps it. Its
// pid, or -1 when no child could be made. A program that cannot be started exits with 127.
pid_t StartProgram(const std::optional<UserRights>& user, int program_fd,
                   const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int out_fd);

// Runs `check` in every child that takes a user's rights (RunWithUserRights and the like,
// LaunchAsDesktopUser), once it has let go of our descriptors and made itself not dumpable, just
// before it takes the user's ids; its parent is then the process that called those. The child
// gives up (errno ECANCELED) when `check` returns false. Async-signal-safe calls only. Null
// removes it.
void SetBeforeUserIdsCheckForTesting(bool (*check)());

}  // namespace platform
