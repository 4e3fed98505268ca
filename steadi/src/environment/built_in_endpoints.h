#pragma once

#include <string>
#include <vector>

// Addresses the component contacts before any server told it better. They are settings of the
// build (see steadi/CMakeLists.txt).
namespace ov_steadi {

std::string BuiltInHttpDNSDomain();
// Dotted IPv4 texts, in the order they are tried.
std::vector<std::string> BuiltInHttpDNSIPv4();
// In square brackets.
std::string BuiltInHttpDNSIPv6();
// Scheme and host of the error-report service, no path.
std::string BuiltInStatisticsHost();
std::string BuiltInRootLBSURL();
std::vector<std::string> BuiltInBackupLBSURLs();
// Host and port, for both address families.
std::string BuiltInDefaultLink();
// Object-storage upload URLs of the default answer, and its download URL.
std::vector<std::string> BuiltInDepoURLs();
std::string BuiltInDepoDownloadURL();

}  // namespace ov_steadi
