// What the in-room controllers share: reaching the kit's account, meeting service and meeting
// record for one operation, and the reply of a host or member command.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "kit/account_info.h"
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

// The reply of a host or member command: the completion (when set) hears the reply's code and
// message, then the meeting service acknowledges it (a 401 leaves the meeting). The service is
// held weakly, so a reply that comes after the service is gone only reaches the completion.
template <typename Request>
std::function<void(const std::shared_ptr<Request>&, const std::shared_ptr<CommandResponseBase>&)>
forwardCommandReply(OVCommandCompletion completion, std::weak_ptr<RovorivService> service) {
  return [completion = std::move(completion), service = std::move(service)](
             const std::shared_ptr<Request>&, const std::shared_ptr<CommandResponseBase>& reply) {
    if (completion) completion(reply->code, reply->msg);
    if (std::shared_ptr<RovorivService> live = service.lock()) live->onCommandAck(reply);
  };
}

// Sends a command whose reply goes through forwardCommandReply.
template <typename Request>
void SendForwardedCommand(const std::shared_ptr<Request>& request,
                          const OVCommandCompletion& completion,
                          const std::weak_ptr<RovorivService>& service) {
  CommandChannel::GetInstance()->sendCommand<Request, CommandResponseBase>(
      request, forwardCommandReply<Request>(completion, service));
}

// True on the meeting thread 3 "RovorivThread".
bool OnMeetingThread();

}  // namespace ovroom
