/*
 * Merges the host's record over the built-in LBS defaults and decides which URLs and link
 * addresses may be used. Import goes field by field: a text that is missing or refused leaves the
 * earlier value, while the two lists are replaced as a whole. The root URL is settled first
 * because the backup URLs are judged against it, and the links come last because an empty list is
 * filled from the default links and the family.
 */
#include "business/steadi_lbs/lbs_settings_in_use.h"

#include <optional>
#include <string>

#include "common/fixed_field.h"
#include "environment/built_in_endpoints.h"
#include "ov_base/log.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {

LBSSettingsInUse::LBSSettingsInUse()
    : root_lbs_url(BuiltInRootLBSURL()),
      backup_lbs_urls(BuiltInBackupLBSURLs()),
      default_link(BuiltInDefaultLink()),
      ipv6_default_link(BuiltInDefaultLink()) {}

// With an https root only https passes; with an http root both schemes do. Import passes a new
// root as its own root, so an http root is accepted there.
bool IsAcceptableLBSURL(const std::string& url, const std::string& root_lbs_url) {
  const std::string scheme = ov_base::URLGetScheme(url);
  if (scheme != "http" && scheme != "https") return false;
  if (ov_base::URLGetHost(url, false).empty()) return false;
  return scheme == "https" || ov_base::URLGetScheme(root_lbs_url) != "https";
}

// The last colon splits off the port, so the colons of "[::1]:443" do no harm. "[::1]" fails
// because the character before its last colon is not ']', and "a:" fails because its port stays 0.
bool IsUsableLinkAddress(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || address.size() - colon - 1 > 5) return false;
  if (address[0] == '[' && address[colon - 1] != ']') return false;
  int port = 0;
  for (size_t i = colon + 1; i < address.size(); ++i) {
    if (address[i] < '0' || address[i] > '9') return false;
    // At most five digits get here, so the value ends at 99999 and cannot overflow an int.
    port = port * 10 + (address[i] - '0');
  }
  return port >= 1 && port <= 65535;
}

namespace {

// The text of a field of the host's record; empty, with a log line, when it has no end in it.
std::string FieldText(const char* field, size_t size, const char* what) {
  std::optional<std::string> text = common::ReadFixedField(field, size);
  if (text) return *text;
  STEADI_LOG(ov_base::LV_WAR) << "[lbs] " << what << " fills its " << size
                              << " bytes without an end, not used";
  return std::string();
}

// The text of a link field, or empty (with a log line) when it cannot be handed out.
std::string UsableLink(const char* field, size_t size) {
  const std::string address = FieldText(field, size, "Link address");
  // An unset field is empty and returns without a log line.
  if (address.empty() || IsUsableLinkAddress(address)) return address;
  STEADI_LOG(ov_base::LV_WAR) << "[lbs] Link address refused, no port in 1-65535: " << address;
  return std::string();
}

}  // namespace

void LBSSettingsInUse::Import(const LBSSettings& record) {
  if (!record.use_custom) return;
  use_custom = true;
  const std::string root =
      FieldText(record.root_lbs_url, sizeof(record.root_lbs_url), "Root LBS URL");
  if (!root.empty()) {
    if (IsAcceptableLBSURL(root, root)) {
      root_lbs_url = root;
    } else {
      STEADI_LOG(ov_base::LV_WAR) << "[lbs] Root LBS URL is not http or https, not used";
    }
  }
  if (record.ip_version >= 0 && record.ip_version <= 2) ip_version = record.ip_version;
  // A custom record drops the built-in backups even when it names no usable one itself.
  backup_lbs_urls.clear();
  for (const auto& field : record.backup_lbs_urls) {
    const std::string url = FieldText(field, sizeof(field), "Backup LBS URL");
    if (url.empty()) continue;
    if (!IsAcceptableLBSURL(url, root_lbs_url)) {
      STEADI_LOG(ov_base::LV_WAR) << "[lbs] Backup LBS URL refused: not http(s) or a downgrade";
      continue;
    }
    backup_lbs_urls.push_back(url);
  }
  const std::string link = UsableLink(record.default_link, sizeof(record.default_link));
  if (!link.empty()) default_link = link;
  const std::string link6 = UsableLink(record.ipv6_default_link, sizeof(record.ipv6_default_link));
  if (!link6.empty()) ipv6_default_link = link6;
  links.clear();
  for (const auto& field : record.links) {
    const std::string address = UsableLink(field, sizeof(field));
    if (!address.empty()) links.push_back(address);
  }
  // Reached with an empty value only when there was none before the import and the record gave
  // none.
  if (ipv6_default_link.empty()) ipv6_default_link = default_link;
  if (links.empty()) {
    // For family 0 both defaults go in, default_link first; for 2 only the IPv6 one.
    if ((ip_version == 0 || ip_version == 1) && !default_link.empty()) {
      links.push_back(default_link);
    }
    if ((ip_version == 0 || ip_version == 2) && !ipv6_default_link.empty()) {
      links.push_back(ipv6_default_link);
    }
  }
}

}  // namespace ov_steadi
