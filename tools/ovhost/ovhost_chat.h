// ovhost's part in the meeting's chat room (--chat TEXT).
#pragma once

#include <string>

namespace ovroom {
class IOVInRoomService;
}

namespace ovhost {
class Outcome;
class StopSignal;
}  // namespace ovhost

// Enters the chat room of the joined meeting, sends `text`, prints every report and received
// message as one line, waits (bounded) for `expected` messages of other members, and leaves the
// room again. The first message from another member is answered once with `text`, so two hosts
// that enter at different moments both hear each other. The step ("chat") fails into `outcome`
// unless the room was entered, every send acknowledged with 200 and the expected messages came.
// Once `stop` is raised the waits end and the room is left.
void RunChat(ovroom::IOVInRoomService* in_room, const std::string& text, int expected,
             const ovhost::StopSignal& stop, ovhost::Outcome& outcome);
