/*
 * Takes a MeetingScope for a single call and moves or copies out just the shared pointers wanted,
 * which keep their objects alive after the scope ends.
 */
#include "controllers/controller_support.h"

#include "controllers/meeting_scope.h"
#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"

namespace ovroom {

std::shared_ptr<AccountInfo> ControllerAccount() {
  MeetingScope scope;
  return TakeMeetingScope(MeetingNeed::kAccount, false, &scope) == 0 ? scope.account : nullptr;
}

MeetingAccess ControllerMeeting() {
  MeetingScope scope;
  MeetingAccess access;
  // The empty pair returned here tests false.
  if (TakeMeetingRecord(false, &scope) != 0) return access;
  access.service = std::move(scope.meeting);
  access.record = std::move(scope.record);
  return access;
}

bool OnMeetingThread() {
  const obase::internal::FrameworkThreadTlsData* data =
      obase::internal::GetFrameworkThreadTlsData();
  // A thread without framework data counts as another thread.
  return data && data->identifier == obase::kThreadRovoriv;
}

}  // namespace ovroom
