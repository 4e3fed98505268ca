#include "controllers/controller_support.h"

#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"

namespace ovroom {

std::shared_ptr<AccountInfo> ControllerAccount() {
  std::shared_ptr<OVConvena> kit = OVConvena::Current();
  if (!kit || !kit->getAuthService()) return nullptr;
  std::shared_ptr<AuthService> auth = kit->authService();
  return auth ? auth->currentAccount() : nullptr;
}

MeetingAccess ControllerMeeting() {
  MeetingAccess access;
  std::shared_ptr<OVConvena> kit = OVConvena::Current();
  if (!kit || !kit->getRoomService()) return access;
  std::shared_ptr<RovorivService> service = kit->rovorivService();
  std::shared_ptr<RovorivInfo> record = service ? service->currentRecord() : nullptr;
  if (!record) return access;
  access.service = std::move(service);
  access.record = std::move(record);
  return access;
}

bool OnMeetingThread() {
  const obase::internal::FrameworkThreadTlsData* data =
      obase::internal::GetFrameworkThreadTlsData();
  return data && data->identifier == obase::kThreadRovoriv;
}

}  // namespace ovroom
