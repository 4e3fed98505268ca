// What the meeting service's own files share; nothing else includes it.
#pragma once

namespace ovroom {
namespace rovoriv_service_internal {

// Role type of a member that is admitted and removed like any other but never announced as
// joined or removed and never the active speaker.
constexpr int kHiddenRole = 4;
// Role types of the meeting's host and of any other member.
constexpr int kHostRole = 2;
constexpr int kMemberRole = 1;
// Join control types of the meeting record.
constexpr int kOpen = 1;
constexpr int kLocked = 2;

}  // namespace rovoriv_service_internal
}  // namespace ovroom
