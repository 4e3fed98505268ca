/*
 * Hands out the addresses that STEADI_ macros compile in, so changing one takes a rebuild. Single
 * values are returned as they are, lists go through SplitList, and each call builds a new copy.
 */
#include "environment/built_in_endpoints.h"

#include <list>

#include "ov_base/string_utils.h"

namespace ov_steadi {
namespace {

// The macro holds all entries in one text, so no entry may contain a comma itself.
std::vector<std::string> SplitList(const char* text) {
  const std::list<std::string> parts = ov_base::StringSplit(text, ",");
  return std::vector<std::string>(parts.begin(), parts.end());
}

}  // namespace

std::string BuiltInHttpDNSDomain() { return STEADI_HTTPDNS_DOMAIN; }
std::vector<std::string> BuiltInHttpDNSIPv4() { return SplitList(STEADI_HTTPDNS_IPV4); }
std::string BuiltInHttpDNSIPv6() { return STEADI_HTTPDNS_IPV6; }
std::string BuiltInStatisticsHost() { return STEADI_STATISTICS_HOST; }
std::string BuiltInRootLBSURL() { return STEADI_LBS_ROOT_URL; }
std::vector<std::string> BuiltInBackupLBSURLs() { return SplitList(STEADI_LBS_BACKUP_URLS); }
std::string BuiltInDefaultLink() { return STEADI_DEFAULT_LINK; }
std::vector<std::string> BuiltInDepoURLs() { return SplitList(STEADI_DEPO_URLS); }
std::string BuiltInDepoDownloadURL() { return STEADI_DEPO_DOWNLOAD_URL; }

}  // namespace ov_steadi
