#pragma once

// Whose settings a process running as root reads. Root may run with a user's HOME, XDG folders,
// runtime folder, environment or display (sudo -E, a sudo rule that keeps HOME, a shell that kept
// it): a library that then loads the settings they name (fonts, compose files, X resources, cursor
// themes, caches) reads with root's rights whatever that user put there, follows their links,
// blocks on their FIFOs and writes its caches where they lead. So the process decides once, first
// thing while it has one thread, and from then on runs with root's own settings; the places the
// installer itself works in are still taken from the environment it was started with
// (StartedEnvironmentValue), judged as every place root acts at.

#include <string>
#include <vector>

#include "platform/fsutil/path_control.h"
#include "platform/processes/processes.h"

namespace platform {

// The environment variables that name a user's settings, data and caches, the files and folders
// a library loads its settings or modules from, or the user's session. As root with another
// user's settings every one is dropped (HOME and the X authority and cursor variables get root's
// own values); the absolute paths they hold are judged.
extern const char* const kUsersSettingsVariables[];
extern const size_t kUsersSettingsVariableCount;

// The system's icon folders, the only ones root's process takes a cursor theme from.
inline constexpr char kSystemIconFolders[] = "/usr/share/icons:/usr/share/pixmaps";
// The cursor theme root's process asks for: the system's default, as it names it there.
inline constexpr char kRootsCursorTheme[] = "default";

// What the environment `env` ("NAME=value" entries, as `environ`) leads a process running as root
// to, judged without changing anything.
struct RootsSettingsJudgement {
  // The first place another user can change (WhoCanChange) among HOME, the XDG folders below it
  // or named ($XDG_CONFIG_HOME and the like, XDG_RUNTIME_DIR), every absolute path the variables
  // above name, and the X authority file; root-only when there is none, or when not root.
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
    kRootsOwn,   // root, with settings of root's alone: at most the cursor theme was pinned
    kTaken,      // root, with another user's: the environment now holds root's own settings
    kLeftUsers,  // root, with another user's, asked while other threads ran: nothing changed
  };
  State state = State::kNotRoot;
  RootsSettingsJudgement judgement;
  // The environment as the process was started.
  std::vector<std::string> started_environment;
};

// The one decision, taken on the first call (later calls return it): as root, the cursor theme
// comes from the system's icon folders only (XCURSOR_PATH, XCURSOR_THEME); where any settings
// place is another user's, HOME becomes root's own home from the user database, every variable of
// kUsersSettingsVariables is dropped, and the X authority file, read with the display owner's
// rights as a regular file (no link, no FIFO, at most 1 MiB), is handed to Xlib as a copy in
// memory (XAUTHORITY names it; /dev/null when it cannot be read). The environment changes only
// while the calling thread is the process's only one: the programs call this first thing in main.
const RootsSettings& TakeRootsOwnSettings();

// The decision TakeRootsOwnSettings took; before it is taken, the process's settings as they are
// judged now, nothing changed (kLeftUsers where they are another user's). What the libraries that
// read settings ask: they change nothing themselves.
RootsSettings CurrentRootsSettings();

// The value `name` had in the environment the process was started with; empty when unset. Before
// TakeRootsOwnSettings the process's environment as it is.
std::string StartedEnvironmentValue(const char* name);

}  // namespace platform
