// What the in-room controllers share: reaching the kit's account, meeting service and meeting
// record for one operation, and the reply of a host or member command.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kit/account_info.h"
#include "kit/borrowed_callback.h"
#include "manager/channel_controller.h"
#include "ov_command_completion.h"
#include "services/rovoriv/command_response.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv_service.h"

namespace ovroom {

// The account of the kit's authentication service; null when there is no service or no account
// (the controllers answer -3).
std::shared_ptr<AccountInfo> ControllerAccount();

// The kit's room service as the meeting service and its current record; both null when either
// is missing (the controllers answer -1).
struct MeetingAccess {
  std::shared_ptr<RovorivService> service;
  std::shared_ptr<RovorivInfo> record;
  explicit operator bool() const { return service && record; }
};
MeetingAccess ControllerMeeting();

// The meeting service's acknowledgement of a command reply (a 401 leaves the meeting), for the
// channel's thread: it borrows the service for its run and does nothing once the kit let the
// service go, or without a service.
inline std::function<void(const std::shared_ptr<CommandResponseBase>&)> CommandAcknowledgement(
    RovorivService* service) {
  if (!service) return [](const std::shared_ptr<CommandResponseBase>&) {};
  return BorrowedCallback(service, [service](const std::shared_ptr<CommandResponseBase>& reply) {
    service->onCommandAck(reply);
  });
}

// The reply of a host or member command: the completion (when set) hears the reply's code and
// message, then the meeting service acknowledges it (CommandAcknowledgement), so a reply that
// comes after the service is gone only reaches the completion.
template <typename Request>
std::function<void(const std::shared_ptr<Request>&, const std::shared_ptr<CommandResponseBase>&)>
forwardCommandReply(OVCommandCompletion completion,
                    const std::shared_ptr<RovorivService>& service) {
  return [completion = std::move(completion), acknowledge = CommandAcknowledgement(service.get())](
             const std::shared_ptr<Request>&, const std::shared_ptr<CommandResponseBase>& reply) {
    if (completion) completion(reply->code, reply->msg);
    acknowledge(reply);
  };
}

// Sends a command whose reply goes through forwardCommandReply.
template <typename Request>
void SendForwardedCommand(const std::shared_ptr<Request>& request,
                          const OVCommandCompletion& completion,
                          const std::shared_ptr<RovorivService>& service) {
  CommandChannel::GetInstance()->sendCommand<Request, CommandResponseBase>(
      request, forwardCommandReply<Request>(completion, service));
}

// True on the meeting thread 3 "RovorivThread".
bool OnMeetingThread();

}  // namespace ovroom
