# Sourced by shell tests that start X clients one after another on the display they are given.
# An X server started without -noreset (as xvfb-run starts Xvfb) resets whenever its last client
# leaves, and drops a client that connects meanwhile: the next program of a test then finds no
# display. A connection held for the whole test keeps the server from resetting.
#
# hold_x_display NAME: holds a connection to $DISPLAY in the background and leaves the holder's
# pid in $x_display_holder (the test ends it). Its first try may meet a reset that an earlier
# program's exit began, so it tries for a few seconds. Without a display, or when none can be
# opened, it says so on stderr, naming the test, and returns 1 at once.
hold_x_display() {
  local name=$1 answer give_up=$((SECONDS + 5))
  if [ -z "${DISPLAY:-}" ]; then
    echo "$name: no X display: set DISPLAY or run it under xvfb-run -a" >&2
    return 1
  fi
  answer=$(mktemp)
  while [ ! -s "$answer" ] && [ "$SECONDS" -le "$give_up" ]; do
    xdotool getdisplaygeometry sleep 86400 > "$answer" 2>/dev/null &
    x_display_holder=$!
    while kill -0 "$x_display_holder" 2>/dev/null && [ ! -s "$answer" ]; do sleep 0.02; done
  done
  if [ ! -s "$answer" ]; then
    rm -f "$answer"
    echo "$name: the X display $DISPLAY cannot be opened" >&2
    return 1
  fi
  rm -f "$answer"
}
