# Sourced by shell tests that run the installer's programs: they install, link and log into a
# home of their own, never the user's.
#
# use_throwaway_home WORK: points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (made
# private, as the XDG rules ask) below the folder WORK, makes the installer install for the
# current user (VOKINST_SCOPE=user) and keep its lock in that private folder (VOKINST_LOCK_DIR),
# apart from the user's other installers, which follow neither HOME nor XDG_*.
use_throwaway_home() {
  local work=$1
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" VOKINST_LOCK_DIR="$work/run" \
    VOKINST_SCOPE=user
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
