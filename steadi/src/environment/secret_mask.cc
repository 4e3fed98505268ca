/*
 * Shortens secrets for log lines. The URL function walks the query string between '?' and '#' pair
 * by pair, passes the values of two parameter names to the single-value function and copies the
 * rest unchanged.
 */
#include "environment/secret_mask.h"

namespace ov_steadi {
namespace {

bool IsSecretParameter(const std::string& name) { return name == "k" || name == "id"; }

}  // namespace

std::string MaskSecret(const std::string& secret) {
  if (secret.empty()) return std::string();
  // "abcdefgh" becomes "abcd***(8)".
  return secret.substr(0, 4) + "***(" + std::to_string(secret.size()) + ")";
}

std::string MaskURLSecrets(const std::string& url) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  const size_t fragment = url.find('#', query);
  const size_t end = fragment == std::string::npos ? url.size() : fragment;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= end) {
    size_t next = url.find('&', pos);
    if (next == std::string::npos || next > end) next = end;
    const std::string pair = url.substr(pos, next - pos);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && IsSecretParameter(pair.substr(0, equals))) {
      out += pair.substr(0, equals + 1) + MaskSecret(pair.substr(equals + 1));
    } else {
      out += pair;
    }
    // The '&' found at next is put back; at the end of the query there was none.
    if (next < end) out += '&';
    pos = next + 1;
  }
  out += url.substr(end);
  return out;
}

}  // namespace ov_steadi
