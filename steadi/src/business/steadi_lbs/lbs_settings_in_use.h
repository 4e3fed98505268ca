#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "steadi/steadi.h"

namespace ov_steadi {

// The LBS settings the service works with: the built-in defaults, or the host's record.
struct LBSSettingsInUse {
  LBSSettingsInUse();

  // Takes the host's record when it asks for custom settings. Texts are read only inside their
  // fields; LBS URLs that are not http or https and link addresses that are not usable are
  // refused with a log line.
  void Import(const LBSSettings& record);

  bool use_custom = false;
  std::string root_lbs_url;
  std::vector<std::string> backup_lbs_urls;
  std::string default_link;
  std::string ipv6_default_link;
  std::vector<std::string> links;
  int32_t ip_version = 1;
};

// Whether a link address ("host:port", "[IPv6]:port") may be handed out: a host and a decimal
// port in 1-65535, which the host's 16-bit port field can carry.
bool IsUsableLinkAddress(const std::string& address);

// Whether an LBS or report URL may be used: http or https, and never plain http when the root
// LBS URL in use is https.
bool IsAcceptableLBSURL(const std::string& url, const std::string& root_lbs_url);

}  // namespace ov_steadi
