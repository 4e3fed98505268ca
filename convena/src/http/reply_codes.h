// The codes of the meeting server's replies the kit acts on, alike in its REST replies and in the
// replies to meeting commands.
#pragma once

namespace ovroom {

constexpr int kReplyOk = 200;
// The account token is no longer valid: a meeting in progress is left.
constexpr int kTokenExpiredCode = 401;

}  // namespace ovroom
