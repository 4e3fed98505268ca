// The messaging SDK's object wrapper as the kit calls it: client session, pass-through requests
// and pushed messages, storage upload and download. Every call ends with a JSON extension text
// that the kit leaves empty. Every callback runs on an SDK thread, never inside the call.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace vok {

// Values of Client::GetLoginState.
enum LoginState : int {
  kVOKLoginStateLogin = 1,
  kVOKLoginStateUnLogin = 2,
};

// The configuration given to Client::Init; the private-server fields apply only while
// `use_private_server` is on.
class SDKConfig {
 public:
  SDKConfig();
  ~SDKConfig();
  void SetCustomClientType(int client_type);
  int custom_client_type() const { return custom_client_type_; }

  bool use_private_server = false;
  int hand_shake_type = 0;
  int nego_key_neca = 0;
  int comm_enca = 0;
  std::string lbs;
  std::list<std::string> lbs_backup;
  std::string depo_lbs;
  // The session's server: "https://host:port" or "host:port" (then https is meant).
  std::string link;
  std::string link_ipv6;
  std::string depo_uploader;
  std::string depo_uploader_host;
  std::string module;
  int version = 0;
  std::string nego_key_enca_key_parta;
  std::string nego_key_enca_key_partb;
  int nego_key_enca_key_version = 0;
  std::string depo_downloader;
  std::string depo_accelerate_host;
  std::string depo_accelerate;
  std::string probe_ipv4_url;
  std::string probe_ipv6_url;
  std::list<std::string> httpdns_server_interface;

 private:
  int custom_client_type_ = 0;
};

struct KickoutRes {
  int client_type = 0;
  int reason = 0;
};

struct LoginRes {
  int res_code = 0;
  bool relogin = false;
  int login_step = 0;  // 3: logged in
};

struct OtherClientInfo {
  std::string account;
  int client_type = 0;
  std::string client_os;
  std::string mac_address;
  std::string device_id;
  int64_t login_time = 0;
};

struct MultiSpotLoginRes {
  int notify_type = 0;
  std::list<OtherClientInfo> other_clients;
};

class Client {
 public:
  using KickoutCallback = std::function<void(const KickoutRes&)>;
  using LoginCallback = std::function<void(const LoginRes&)>;
  using DisconnectCallback = std::function<void()>;
  using MultiSpotLoginCallback = std::function<void(const MultiSpotLoginRes&)>;
  using LogoutCallback = std::function<void(int res_code)>;

  // True when the SDK is usable afterwards. Downloads go into `app_data_dir` (none without it);
  // the unfinished ones that earlier runs left there are removed.
  static bool Init(const std::string& app_key, const std::string& app_data_dir,
                   const std::string& app_install_dir, const SDKConfig& config);
  // This port's addition: the server of a session whose configuration names no private `link`
  // and for which $VOK_STANDIN_URL (an override) is not set. The kit gives its meeting server,
  // which plays the messaging server's part here. The next Init takes it.
  static void SetDefaultServer(const std::string& url);
  // Ends the session without a logout and stops the SDK's threads.
  static void Cleanup2(const std::string& json_extension = "");

  static void RegKickoutCb(const KickoutCallback& cb, const std::string& json_extension = "");
  // Automatic re-logins after a lost connection report here, step by step.
  static void RegReloginCb(const LoginCallback& cb, const std::string& json_extension = "");
  static void RegDisconnectCb(const DisconnectCallback& cb, const std::string& json_extension = "");
  static void RegMultispotLoginCb(const MultiSpotLoginCallback& cb,
                                  const std::string& json_extension = "");

  static int GetLoginState(const std::string& json_extension = "");
  // True when the login started; `cb` then gets each step (code 200 at step 3: logged in; any
  // other code: failed).
  static bool Login(const std::string& app_key, const std::string& account,
                    const std::string& password, const LoginCallback& cb,
                    const std::string& json_extension = "");
  // `cb` gets 200 on success. The state is "not logged in" once `cb` runs.
  static void Logout(int logout_type, const LogoutCallback& cb,
                     const std::string& json_extension = "");
};

class PassThroughProxy {
 public:
  // (status, headers text, body, extension text); status 0 when the server was not reached.
  using SendHttpRequestCallback = std::function<void(int res_code, const std::string& headers,
                                                     const std::string& body, const std::string&)>;
  // (sender, body, time stamp)
  using ReceivedHttpMsgCallback =
      std::function<void(const std::string& from_accid, const std::string& body, uint64_t)>;

  // Method 2 is POST. `headers` is a JSON object text of header names and values.
  static void SendHttpRequest(const std::string& host, const std::string& path, int method,
                              const std::string& headers, const std::string& body,
                              const SendHttpRequestCallback& cb,
                              const std::string& json_extension = "");
  // An empty callback stops delivery. A push of the session that comes while no callback is
  // registered waits for the next one, which gets the pushes in the order they came; the
  // session's end (logout, kick-out, clean-up) drops what waits.
  static void RegReceivedHttpMsgCb(const ReceivedHttpMsgCallback& cb,
                                   const std::string& json_extension = "");
};

class DEPO {
 public:
  using UploadCallback = std::function<void(int res_code, const std::string& url)>;
  using ProgressCallback = std::function<void(int64_t completed, int64_t total)>;
  using DownloadCallback =
      std::function<void(int res_code, const std::string& file_path, const std::string& call_id,
                         const std::string& res_id)>;

  static bool UploadResource2(const std::string& file_path, const std::string& tag,
                              const UploadCallback& cb, const ProgressCallback& progress,
                              const std::string& json_extension = "");
  static bool DownloadResource(const std::string& url, const DownloadCallback& cb,
                               const ProgressCallback& progress,
                               const std::string& json_extension = "");
};

class Tool {
 public:
  static std::string GetUuid();
};

class PluginIn {
 public:
  // (code, entry data): 200 with the entry data ChatRoom::Enter of the chat-room SDK takes.
  using ChatRoomRequestEnterCallback =
      std::function<void(int error_code, const std::string& result)>;

  // Asks the server, for the logged-in account, for the entry data of a chat room; one callback
  // (403 when not logged in).
  static void ChatRoomRequestEnterAsync(int64_t room_id, const ChatRoomRequestEnterCallback& cb,
                                        const std::string& json_extension = "");
};

// A chat robot's record.
class IMBotRobot {
 public:
  IMBotRobot();
  ~IMBotRobot();
  // A compact JSON object of every field.
  std::string ToJsonString() const;

  std::string accid;
  std::string name;
  std::string icon;
  std::string intro;
  std::string robot_id;
  int64_t create_timetag = 0;
  int64_t update_timetag = 0;
};

}  // namespace vok
