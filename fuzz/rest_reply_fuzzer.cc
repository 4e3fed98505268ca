// Replies of the meeting server: arbitrary bytes as the body of a 200 answer, read by the reply
// class the first byte picks, from the REST requests (login, settings, configuration, chat room,
// meetings, schedules) and from the requests sent over the command channel (meeting information
// with its members, invitations).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/http_session_rovoriv_account.h"
#include "http/http_session_rovoriv_configuration.h"
#include "http/http_session_rovoriv_meetings.h"
#include "http/http_session_rovoriv_scheduled.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/invite_list_response.h"
#include "services/rovoriv/rovoriv_info.h"

namespace {

template <typename Reply>
void ReadRest(const std::string& body) {
  Reply reply;
  reply.parse(200, body);
}

void ReadMeetingInformation(const std::string& body) {
  ovroom::GetInfoResponse reply;
  reply.parse(200, body);
  std::vector<std::shared_ptr<ovroom::IOVInRoomUserInfo>> members;
  reply.parseMembers(members);
  reply.parseRovoriv(std::make_shared<ovroom::RovorivInfo>());
}

void ReadInvitations(const std::string& body) {
  ovroom::InviteListResponse reply;
  reply.parse(200, body);
  std::vector<ovroom::InviteInfo> invites;
  reply.parse(invites);
}

using Reader = void (*)(const std::string& body);

constexpr Reader kReaders[] = {
    ReadRest<ovroom::HttpSessionResponseBase>,
    ReadRest<ovroom::LoginResponse>,
    ReadRest<ovroom::AccountSettingsResponse>,
    ReadRest<ovroom::GlobalConfigResponse>,
    ReadRest<ovroom::GetChatroomInfoResponse>,
    ReadRest<ovroom::CreateRovorivResponse>,
    ReadRest<ovroom::JoinRovorivResponse>,
    ReadRest<ovroom::AnonJoinResponse>,
    ReadRest<ovroom::ScheduleResponse>,
    ReadRest<ovroom::ListRoomResponse>,
    ReadRest<ovroom::CommandResponseBase>,
    ReadMeetingInformation,
    ReadInvitations,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader read = kReaders[data[0] % (sizeof(kReaders) / sizeof(kReaders[0]))];
  read(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
