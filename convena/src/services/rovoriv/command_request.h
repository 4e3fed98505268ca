// The meeting commands the kit sends over the IM pass-through instead of the REST client: ending
// the meeting, meeting and member information, host and member control, invitations and live
// streaming. Paths are "/v1" + a constant under "/sdk/rovoriv/"; headers and bodies are styled
// JSON object texts.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovroom {

class ICommandRequest {
 public:
  virtual ~ICommandRequest() = default;
  virtual std::string getBaseUrl() = 0;
  virtual std::string getPath() = 0;
  virtual std::string getPathPrefix() = 0;
  virtual std::string getFullUrl() = 0;
  virtual std::string getHeaders() = 0;
  virtual std::string getBody() = 0;
  virtual int getLogLevel() = 0;
};

class CommandRequestBase : public ICommandRequest {
 public:
  std::string getBaseUrl() override { return getHost(); }
  // "/" + getVersion() + getPathConstant(), built on first use.
  std::string getPath() override;
  std::string getPathPrefix() override { return "v1"; }
  std::string getFullUrl() override { return getUrl(); }
  // The header map as a styled JSON object; the text of a null value when it is empty.
  std::string getHeaders() override;
  std::string getBody() override { return onGetBody(); }
  // The kit's HTTP log level.
  int getLogLevel() override;

  // Empty: the IM connection addresses the server.
  virtual std::string getHost() { return std::string(); }
  virtual std::string getPathConstant() = 0;
  virtual std::string getVersion() { return "v1"; }
  // Joined for the log only; never used for sending.
  virtual std::string getUrl();
  // Empty unless logged in; then the client, SDK version, account and device headers.
  virtual std::map<std::string, std::string> getHeaderMap();
  virtual std::string onGetBody() = 0;

 private:
  std::string path_;
};

class FinishRequest : public CommandRequestBase {
 public:
  explicit FinishRequest(std::string rovorivId) : rovorivId_(std::move(rovorivId)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/delete"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
};

class GetInfoRequest : public CommandRequestBase {
 public:
  // A non-zero uid asks for that one member; it is sign-extended to 64 bits.
  explicit GetInfoRequest(std::string rovorivId, int32_t avRoomUid = 0)
      : rovorivId_(std::move(rovorivId)),
        avRoomUid_(static_cast<uint64_t>(static_cast<int64_t>(avRoomUid))) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/info"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  uint64_t avRoomUid_;
};

class HostCommandRequest : public CommandRequestBase {
 public:
  HostCommandRequest(std::string rovorivId, std::vector<std::string> members, int action,
                     std::vector<uint64_t> avRoomUids)
      : rovorivId_(std::move(rovorivId)),
        members_(std::move(members)),
        action_(action),
        avRoomUids_(std::move(avRoomUids)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/control/host"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  std::vector<std::string> members_;
  int action_;
  std::vector<uint64_t> avRoomUids_;
};

class InviteListRequest : public CommandRequestBase {
 public:
  explicit InviteListRequest(std::string rovorivId) : rovorivId_(std::move(rovorivId)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/invite/list"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
};

class InviteRequest : public CommandRequestBase {
 public:
  InviteRequest(std::string rovorivId, std::string inviteeId, int inviteType, int inviteeClientType,
                std::string sipHost)
      : rovorivId_(std::move(rovorivId)),
        inviteeId_(std::move(inviteeId)),
        inviteType_(inviteType),
        inviteeClientType_(inviteeClientType),
        sipHost_(std::move(sipHost)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/invite"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  std::string inviteeId_;
  int inviteType_;
  int inviteeClientType_;
  std::string sipHost_;
};

struct LiveStartParams {
  std::string password;
  std::string title;
  int liveLayout = 0;
  bool liveChatRoomEnable = false;
  bool liveChatRoomIndependent = false;
  int liveWebAccessControlLevel = 0;
  std::vector<uint64_t> liveAVRoomUids;
};

class LiveStartRequest : public CommandRequestBase {
 public:
  LiveStartRequest(std::string rovorivId, LiveStartParams params)
      : rovorivId_(std::move(rovorivId)), params_(std::move(params)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/live/startByHost"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  LiveStartParams params_;
};

class LiveStopRequest : public CommandRequestBase {
 public:
  explicit LiveStopRequest(std::string rovorivId) : rovorivId_(std::move(rovorivId)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/live/endByHost"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
};

class LiveUpdateRequest : public CommandRequestBase {
 public:
  LiveUpdateRequest(std::string rovorivId, int liveLayout, bool liveChatRoomEnable,
                    std::vector<uint64_t> liveAVRoomUids)
      : rovorivId_(std::move(rovorivId)),
        liveLayout_(liveLayout),
        liveChatRoomEnable_(liveChatRoomEnable),
        liveAVRoomUids_(std::move(liveAVRoomUids)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/live/updateDuringOnLiveByHost"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  int liveLayout_;
  bool liveChatRoomEnable_;
  std::vector<uint64_t> liveAVRoomUids_;
};

class MemberCommandRequest : public CommandRequestBase {
 public:
  MemberCommandRequest(std::string rovorivId, int action, std::vector<uint64_t> avRoomUids)
      : rovorivId_(std::move(rovorivId)), action_(action), avRoomUids_(std::move(avRoomUids)) {}
  std::string getPathConstant() override { return "/sdk/rovoriv/control/member"; }
  std::string onGetBody() override;

 private:
  std::string rovorivId_;
  int action_;
  std::vector<uint64_t> avRoomUids_;
};

}  // namespace ovroom
