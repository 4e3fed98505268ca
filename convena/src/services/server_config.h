// The reader of "server.config", the JSON file that describes a private deployment: the
// messaging SDK's private-server fields, the media engine's server addresses and the meeting
// server URL.
#pragma once

#include <json/json.h>

#include <string>

namespace vok {
class SDKConfig;
}

namespace ovroom {

// The media engine's private-server addresses as the file gives them. The engine takes each in a
// field of ovrtc::PrivateServerAddresses::kTextSize bytes; one that does not fit is refused there.
struct RtcPrivateServerAddresses {
  std::string channelServer;
  std::string statisticsServer;
  std::string roomServer;
  std::string compatServer;
  std::string depoLbsServer;
  std::string depoUploadSever;
  std::string depoTokenServer;
  bool useIPv6 = false;
};

// Files larger than this are not read.
constexpr size_t kMaxServerConfigBytes = 1 << 20;

enum class ServerConfigRead { kOk, kMissing, kTooLarge, kNotAnObject };
// Reads the file at `path` (at most kMaxServerConfigBytes, a leading UTF-8 byte-order mark
// skipped, comments allowed) as a JSON object; `errors` gets the parser's message.
ServerConfigRead ReadServerConfigRoot(const std::string& path, Json::Value* root,
                                      std::string* errors);

// Reads the file at `path` into the three outputs, each key only when present and of the type
// the format gives (a key of another type is skipped with a warning, never thrown). The IM
// private-server switch goes on as soon as the file opens. "serverUrl" of "rovoriv" replaces
// `url`, with a "/" appended when it is not empty and lacks one. True when the file was opened
// and parsed.
bool ReadServerConfigFile(const std::string& path, vok::SDKConfig* im_config,
                          RtcPrivateServerAddresses* rtc_addresses, std::string* url);

// The same for "server.config" beside the running host executable.
bool ReadServerConfig(vok::SDKConfig* im_config, RtcPrivateServerAddresses* rtc_addresses,
                      std::string* url);

}  // namespace ovroom
