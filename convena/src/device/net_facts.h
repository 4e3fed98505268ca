#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovdev {

// An installed network card: what the card registry lists.
struct NetworkCard {
  std::string description;   // interface name, a space, driver name
  std::string service_name;  // interface name
};

// One entry of the adapter list.
struct NetworkAdapter {
  static constexpr unsigned kTypeEthernet = 6;
  static constexpr unsigned kTypeLoopback = 24;
  static constexpr unsigned kTypeOther = 1;

  unsigned type = kTypeOther;
  std::string first_ipv4;  // dotted text
  std::string name;
  std::array<uint8_t, 6> address{};
};

// The network facts of the machine below a root folder. Cards are the interfaces of
// "<root>/sys/class/net" backed by a device (physical cards), in interface index order. The
// queries that talk to the kernel (the permanent address, the interface addresses, the host name)
// run only when the root is "/"; tests replace them.
class NetFacts {
 public:
  explicit NetFacts(std::string root);
  virtual ~NetFacts();

  std::vector<NetworkCard> ListCards() const;
  // The factory address of an interface (ethtool), false when unknown or all zero.
  virtual bool PermanentAddress(const std::string& name, std::array<uint8_t, 6>* out) const;
  // The host's own IPv4 address (network order): its name looked up in "<root>/etc/hosts",
  // else (or when that is a loopback address) the first non-loopback interface address. Never
  // asks a name server: the fingerprint sends nothing off the machine.
  bool HostAddress(uint32_t* address) const;
  std::vector<NetworkAdapter> ListAdapters() const;

  virtual std::string HostName() const;
  // Each interface with its first IPv4 address (network order), in the kernel's order.
  virtual std::vector<std::pair<std::string, uint32_t>> InterfaceAddresses() const;

 protected:
  const std::string root_;
};

// "%02X:%02X:%02X:%02X:%02X:%02X".
std::string FormatMac(const std::array<uint8_t, 6>& address);

}  // namespace ovdev
