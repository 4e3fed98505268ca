#pragma once

// What a process running as root takes from the environment it was started with. Root may run
// with a user's HOME, XDG folders, runtime folder, environment or display (sudo -E, a sudo rule
// that keeps HOME, su, a shell that kept them): every library under it reads variables of its own
// (time zones, dictionaries, fonts, compose files, locale data, caches), opens with root's rights
// what they name, follows that user's links, blocks on their FIFOs, writes where they lead and
// resolves a relative name against root's current folder, which may be the user's. No list of
// what to drop keeps up with the next library's variable, so root's own processes keep only what
// is allowed, first thing while they have one thread; the places the installer itself works in
// are still taken from the environment it was started with (StartedEnvironmentValue), judged as
// every place root acts at.

#include <optional>
#include <string>
#include <vector>

#include "platform/fsutil/path_control.h"
#include "platform/processes/processes.h"

namespace platform {

// The programs root's own process finds by name come from the system's folders alone.
inline constexpr char kRootsPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The system's icon folders, the only ones root's process takes a cursor theme from.
inline constexpr char kSystemIconFolders[] = "/usr/share/icons:/usr/share/pixmaps";
// The cursor theme root's process asks for: the system's default, as it names it there.
inline constexpr char kRootsCursorTheme[] = "default";

// Whether `name` is a locale variable root's process keeps: LANG, LANGUAGE, LC_ALL and each
// category the C library knows (LC_CTYPE, LC_MESSAGES and the rest), named one by one: a variable
// that merely begins with "LC_" (LC_ADMIN_TOKEN) is none of them.
bool IsLocaleVariable(const std::string& name);

// The entries ("NAME=value") of `env` (as `environ`) a process running as root starts from: PATH
// as kRootsPath; the locale variables (IsLocaleVariable) whose values are locale names (a list of
// them for LANGUAGE), never a path; DISPLAY naming a display as Xlib reads it (ParseDisplayName)
// and TERM naming a terminal type, neither a path; and the installer's own variables
// (VOKINST_SCOPE, VOKINST_SYSTEM_PREFIX, VOKINST_LOCK_DIR, VOKINST_CHOOSER, VOKINST_HOLD_FINISHED
// and WINSHIM_BACKEND) whose values are of their kind: a word, or an absolute path (a program:
// either). Everything else is left out whatever it names, and so is every relative path.
std::vector<std::string> AllowedEnvironment(const char* const* env);

// What the environment `env` ("NAME=value" entries, as `environ`) leads a process running as root
// to, judged without changing anything.
struct RootsSettingsJudgement {
  // The first place another user can change (WhoCanChange) among HOME, the XDG folders below it
  // or named ($XDG_CONFIG_HOME and the like, XDG_RUNTIME_DIR) and the X authority file; root-only
  // when there is none, or when not root. Relative values name no place.
  PathControl users;
  // The X authority file the display is reached with: $XAUTHORITY, else $HOME/.Xauthority; empty
  // when neither names an absolute one.
  std::string authority;
  // Whose rights read it and stand for the display (RightsToActAt): root's own when only root can
  // change it, else its owner's (who reaches the display with it), or no one's.
  ActingRights display;
};
RootsSettingsJudgement JudgeRootsSettings(const char* const* env);

struct RootsSettings {
  enum class State {
    kNotRoot,    // another user's process: its settings are its own, nothing changed
    kRootsOwn,   // root, the decision not taken, with HOME, XDG folders and authority of root's
    kTaken,      // root: the environment is now the allowed one, with root's own settings
    kLeftUsers,  // root, the decision not taken (asked while other threads ran, or not yet) while
                 // HOME, an XDG folder or the authority is another user's: nothing changed
  };
  State state = State::kNotRoot;
  RootsSettingsJudgement judgement;
  // kTaken: why the X authority file the process was started with is not in the copy Xlib takes
  // ("the X authority file /home/u/.Xauthority is not read: it is a symbolic link" and the like;
  // XAUTHORITY is then /dev/null); empty where it was read, or where none was named.
  std::string authority_not_read;
  // The environment as the process was started.
  std::vector<std::string> started_environment;
};

// The one decision, taken on the first call (later calls return it): as root, the environment
// becomes AllowedEnvironment's, with HOME root's own home from the user database, the cursor theme
// from the system's icon folders only (XCURSOR_PATH, XCURSOR_THEME), and the X authority file read
// by the installer itself with the rights that stand for it (JudgeRootsSettings: no link, no FIFO,
// a regular file of at most 1 MiB) and handed to Xlib as a copy in memory (XAUTHORITY names it;
// /dev/null when it cannot be read): Xlib never opens a file by a name from the environment. The
// environment changes only while the calling thread is the process's only one: the programs call
// this first thing in main.
const RootsSettings& TakeRootsOwnSettings();

// The decision TakeRootsOwnSettings took; before it is taken, the process's settings as they are
// judged now, nothing changed (kLeftUsers where they are another user's). What the libraries that
// read settings ask: they change nothing themselves.
RootsSettings CurrentRootsSettings();

// The value `name` had in the environment the process was started with; empty when unset. Before
// TakeRootsOwnSettings the process's environment as it is.
std::string StartedEnvironmentValue(const char* name);
// The same, nullopt when unset: a value set but empty, or one AllowedEnvironment leaves out (a
// relative path), is still seen, so the program that reads it can refuse it by name instead of
// taking it as unset.
std::optional<std::string> StartedEnvironmentVariable(const char* name);

}  // namespace platform
