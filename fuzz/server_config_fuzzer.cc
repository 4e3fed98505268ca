// "server.config", the private deployment's file beside the host: arbitrary bytes as the file,
// read into the messaging SDK's configuration, the media engine's addresses and the server URL.
// Every address text ends with a zero byte within its field, and a URL taken from the file ends
// with "/".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/server_config.h"
#include "support/scratch_files.h"
#include "vok/vok_sdk.h"

namespace {

constexpr char kBuiltInUrl[] = "https://built.in/";

bool Terminated(const char (&text)[ovroom::RtcPrivateServerAddresses::kTextSize]) {
  return std::memchr(text, 0, sizeof(text)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ov_fuzz::ScratchFolder() + "/server.config";
  ov_fuzz::WriteScratchFile(path, data, size);
  vok::SDKConfig im_config;
  ovroom::RtcPrivateServerAddresses addresses;
  std::string url = kBuiltInUrl;
  ovroom::ReadServerConfigFile(path, &im_config, &addresses, &url);
  if (!im_config.use_private_server) __builtin_trap();  // the file exists
  for (const auto* text : {&addresses.channelServer, &addresses.statisticsServer,
                           &addresses.roomServer, &addresses.compatServer, &addresses.depoLbsServer,
                           &addresses.depoUploadSever, &addresses.depoTokenServer}) {
    if (!Terminated(*text)) __builtin_trap();
  }
  if (!url.empty() && url.back() != '/') __builtin_trap();
  return 0;
}
