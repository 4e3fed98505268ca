// ovhost's tour of the in-room controllers (--controls WINDOW).
#pragma once

#include <cstdint>

namespace ovroom {
class IOVInRoomService;
}

namespace ovhost {
class Outcome;
class StopSignal;
}  // namespace ovhost

// In the joined meeting, as its host: renames the own member, shares the X11 window `window`
// and stops again, shares the whiteboard and stops, starts and stops the live stream, and reads
// the recording flag, printing each call's result and the server's answer as one line, and waits
// (bounded) after each step until the server's push shows in the records. The step
// ("controls") fails into `outcome` unless every call was accepted, every answer was a success
// and every push came. Once `stop` is raised the tour ends at the step under way.
void RunControls(ovroom::IOVInRoomService* in_room, intptr_t window, const ovhost::StopSignal& stop,
                 ovhost::Outcome& outcome);
