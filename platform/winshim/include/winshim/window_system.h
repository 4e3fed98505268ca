// Which window system the stand-in's windows live on: the X server named by $DISPLAY ("x11") or
// the invisible screen of tests ("headless"). Without a choice the first window takes X11 when a
// display opens and the headless screen otherwise, unless WINSHIM_BACKEND names one; an X11 that
// is asked for (here or by WINSHIM_BACKEND=x11) never falls back to the headless screen.
#pragma once

#include <string>

namespace winshim {

// Chooses the window system before any window needs one; false when it cannot be had (no X
// display opens) or another one is in use already. As root with another user's home folders, X11
// gets its input method only when chosen while the process runs one thread.
bool ChooseWindowSystem(const std::string& name);
// The window system in use, chosen as for a first window when none is yet.
std::string WindowSystemName();
// Why the last choice could not have X11 though a display was there to open, in words: root's
// process with another user's settings, or on a display whose server it does not reach safely
// ("the display :5's abstract socket @/tmp/.X11-unix/X5 is held by user nobody (uid 65534), not by
// its server's owner, user root (uid 0)"). Empty when X11 was had, or no X server answered.
std::string WindowSystemRefusal();
// Why the last choice could not have X11, for a program to say after its name: "no X display is
// opened: " and the refusal where a display was there; else that the display DISPLAY names cannot
// be opened, or that none is named (platform::DisplayNotOpened).
std::string WhyNoX11();

}  // namespace winshim
