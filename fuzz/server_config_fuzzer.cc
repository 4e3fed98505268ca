// "server.config", the private deployment's file beside the host: arbitrary bytes as the file,
// read into the messaging SDK's configuration, the media engine's addresses and the server URL.
// A URL taken from the file ends with "/".
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/server_config.h"
#include "support/scratch_files.h"
#include "vok/vok_sdk.h"

namespace {

constexpr char kBuiltInUrl[] = "https://built.in/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ov_fuzz::ScratchFolder() + "/server.config";
  ov_fuzz::WriteScratchFile(path, data, size);
  vok::SDKConfig im_config;
  ovroom::RtcPrivateServerAddresses addresses;
  std::string url = kBuiltInUrl;
  ovroom::ReadServerConfigFile(path, &im_config, &addresses, &url);
  if (!im_config.use_private_server) __builtin_trap();  // the file exists
  if (!url.empty() && url.back() != '/') __builtin_trap();
  return 0;
}
