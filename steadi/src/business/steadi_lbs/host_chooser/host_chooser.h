#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov_steadi {

// Hands out server addresses in a cycle, skipping those of the wrong family, with a fixed
// default per family when the list is used up. Owned and called by one thread at a time.
class HostChooser {
 public:
  // `kind` is the owner's label; no operation uses it.
  HostChooser(const std::string& default_ipv4, const std::string& default_ipv6, int32_t kind);

  // Family 0 either, 1 IPv4, 2 IPv6. Returns whether the default was handed out.
  bool GetHost(int32_t family, std::string& out);
  // Makes ip:port the next address handed out; an unlisted one restarts the cycle.
  void HoldHost(const std::string& ip, int32_t port);
  void ResetHosts(const std::vector<std::string>& hosts);
  // which 0 sets both defaults, 1 the IPv4 one, 2 the IPv6 one.
  void SetDefault(int32_t which, const std::string& text);
  std::string GetCurrentHost() const;
  int32_t GetHostCount() const { return static_cast<int32_t>(hosts_.size()); }

 private:
  std::string DefaultFor(int32_t family) const;
  std::string HostsText() const;

  std::vector<std::string> hosts_;
  std::string default_ipv4_;
  std::string default_ipv6_;
  int32_t current_index_ = 0;
};

}  // namespace ov_steadi
