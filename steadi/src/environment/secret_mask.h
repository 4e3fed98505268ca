#pragma once

#include <string>

namespace ov_steadi {

// Log form of a secret (token, app key, account): its first 4 characters and its length, so a
// log line tells values apart without giving them away.
std::string MaskSecret(const std::string& secret);

// The URL with the values of the query parameters that carry secrets ("k", "id") masked.
std::string MaskURLSecrets(const std::string& url);

}  // namespace ov_steadi
