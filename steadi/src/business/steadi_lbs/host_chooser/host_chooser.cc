/*
 * Hands out server addresses one after another from a list, with a default address when the list
 * is used up. ResetHosts fills the list, and a shared index marks the entry that GetHost tries
 * next. HoldHost moves that index back to a given address, so that the next GetHost can offer it
 * again.
 */
#include "business/steadi_lbs/host_chooser/host_chooser.h"

#include "ov_base/log.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

constexpr char kDashes[] = "----------------------------------";

// 1 IPv4 literal, 2 IPv6 literal, 0 a name, of an address like "host:port".
int AddressFamilyOf(const std::string& address) {
  int family = 0;
  // The scheme is put in front so that a bare "host:port" parses as a URL.
  ov_base::URLHostIsIP(ov_base::URLGetHost("http://" + address, false), family);
  return family;
}

}  // namespace

HostChooser::HostChooser(const std::string& default_ipv4, const std::string& default_ipv6,
                         int32_t /*kind*/)
    : default_ipv4_(default_ipv4), default_ipv6_(default_ipv6) {}

std::string HostChooser::HostsText() const {
  std::string text;
  for (const std::string& host : hosts_) text += host + "\r\n";
  return text + kDashes;
}

std::string HostChooser::DefaultFor(int32_t family) const {
  switch (family) {
    case 1:
      return default_ipv4_;
    case 2:
      return default_ipv6_;
    case 0:
      if (AddressFamilyOf(default_ipv4_) != 0 && AddressFamilyOf(default_ipv6_) == 0) {
        return default_ipv6_;
      }
      return default_ipv4_;
    default:
      return std::string();
  }
}

// Returns false with a listed host, true when the list ran out and `out` holds the default. With
// two hosts and family 0, the calls give the first, the second, the default with true, then the
// first again.
bool HostChooser::GetHost(int32_t family, std::string& out) {
  STEADI_LOG(ov_base::LV_PRO) << "GetHost Hosts size :" << hosts_.size()
                              << " current index :" << current_index_ << "\r\n"
                              << HostsText();
  while (current_index_ >= 0 && static_cast<size_t>(current_index_) < hosts_.size()) {
    // The index moves on even when the entry is skipped, so after a hit GetCurrentHost names the
    // following entry.
    const std::string& entry = hosts_[current_index_++];
    if (family == 0) {
      out = entry;
      return false;
    }
    const int entry_family = AddressFamilyOf(entry);
    // A name fits either family, since its text doesn't tell what it resolves to; a literal must
    // match.
    if (entry_family == 0 || entry_family == family) {
      out = entry;
      return false;
    }
  }
  out = DefaultFor(family);
  current_index_ = 0;
  return true;
}

void HostChooser::HoldHost(const std::string& ip, int32_t port) {
  const std::string key = ip + ":" + std::to_string(port);
  bool listed = false;
  current_index_ = 0;
  for (size_t i = 0; i < hosts_.size(); ++i) {
    if (hosts_[i] == key) {
      current_index_ = static_cast<int32_t>(i);
      listed = true;
      break;
    }
  }
  STEADI_LOG(ov_base::LV_PRO) << "HoldHost ip:" << ip << " port:" << port << "\r\n"
                              << "in host list = " << (listed ? "true" : "false") << "\r\n"
                              << " Hosts size :" << hosts_.size()
                              << "  current index :" << current_index_ << "\r\n"
                              << HostsText();
}

void HostChooser::ResetHosts(const std::vector<std::string>& hosts) {
  hosts_ = hosts;
  current_index_ = 0;
  STEADI_LOG(ov_base::LV_PRO) << "Reset Hosts size :" << hosts_.size() << "current index :" << 0
                              << "\r\n"
                              << HostsText();
}

// `which` 0 sets both defaults, 1 the IPv4 one and 2 the IPv6 one; other values change nothing.
void HostChooser::SetDefault(int32_t which, const std::string& text) {
  if (which == 0 || which == 1) default_ipv4_ = text;
  if (which == 0 || which == 2) default_ipv6_ = text;
}

std::string HostChooser::GetCurrentHost() const {
  if (current_index_ >= 0 && static_cast<size_t>(current_index_) < hosts_.size()) {
    return hosts_[current_index_];
  }
  return std::string();
}

}  // namespace ov_steadi
