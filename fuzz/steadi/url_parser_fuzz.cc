// Feeds arbitrary text to the URL parser, the URL operations and the IP literal readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ov_base/url_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ov_base::URLComponents parts = ov_base::ParseURL(text);
  for (const url::Component* c : {&parts.scheme, &parts.username, &parts.password, &parts.host,
                                  &parts.port, &parts.path, &parts.query, &parts.ref}) {
    if (c->is_valid() && (c->begin < 0 || c->len < 0 || c->end() > static_cast<int>(size))) {
      __builtin_trap();
    }
  }
  // A host goes into a Host header: never with a control character.
  if (ov_base::HasControlCharacter(ov_base::URLGetHost(text, true))) __builtin_trap();
  std::string host;
  int port = 0;
  ov_base::URLGetHostPort(text, host, port);
  if (ov_base::HasControlCharacter(host)) __builtin_trap();
  ov_base::URLGetPort(text);
  ov_base::URLGetScheme(text);
  ov_base::URLEncode(text);
  ov_base::NetAddress address;
  if (ov_base::ParseIPLiteral(text, address)) {
    // The canonical text reads back to the same bytes.
    ov_base::NetAddress again;
    if (!ov_base::ParseIPLiteral(ov_base::AddressText(address), again) ||
        again.bytes != address.bytes) {
      __builtin_trap();
    }
  }
  return 0;
}
