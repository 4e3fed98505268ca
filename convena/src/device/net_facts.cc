/*
 * Collects network facts from files below the root (sysfs and etc/hosts) and from calls to the
 * running kernel. Those calls describe the live machine whatever the root is, so they are made
 * only when the root is exactly "/"; under another root just ListCards can still find something.
 * HostAddress and ListAdapters both build on InterfaceAddresses, which keeps one IPv4 address per
 * interface. Numeric addresses stay in network byte order.
 */
#include "device/net_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/file_read.h"
#include "device/sysfs_reader.h"

namespace ovdev {
namespace {

// Room for any hardware address the kernel reports (its MAX_ADDR_LEN).
constexpr size_t kMaxAddressLength = 32;

bool IsLoopback(uint32_t address_network_order) {
  return (ntohl(address_network_order) >> 24) == 127;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>* out) {
  unsigned bytes[6];
  char tail;
  // The final %c catches trailing text: it raises the count to 7, so an address longer than six
  // bytes is refused rather than cut. On failure out is not touched.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                  &bytes[3], &bytes[4], &bytes[5], &tail) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) (*out)[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

long Attribute(const std::string& path, long fallback) {
  std::string text;
  if (!ReadAttribute(path, &text) || text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The number must run to the end of the text: "12x" gives the fallback, not 12.
  return (end && *end == '\0') ? value : fallback;
}

}  // namespace

std::string FormatMac(const std::array<uint8_t, 6>& address) {
  // Six digit pairs, five colons and the terminating null make 18.
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

NetFacts::NetFacts(std::string root) : root_(std::move(root)) {}

NetFacts::~NetFacts() = default;

std::vector<NetworkCard> NetFacts::ListCards() const {
  const std::string net = UnderRoot(root_, "sys/class/net");
  std::vector<std::pair<long, NetworkCard>> cards;
  for (const std::string& name : ListFolder(net)) {
    const std::string base = net + "/" + name;
    if (!PathExists(base + "/device")) continue;  // virtual interfaces have no device
    NetworkCard card;
    card.description = name + " " + LinkTargetName(base + "/device/driver");
    card.service_name = name;
    cards.emplace_back(Attribute(base + "/ifindex", 0), card);
  }
  // Ordered by interface index as a number. A card whose index cannot be read counts as 0 and
  // comes first; equal indexes keep the folder's listing order.
  std::stable_sort(cards.begin(), cards.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NetworkCard> result;
  for (auto& card : cards) result.push_back(std::move(card.second));
  return result;
}

bool NetFacts::PermanentAddress(const std::string& name, std::array<uint8_t, 6>* out) const {
  // The name must be shorter than IFNAMSIZ so that the zeroed ifr_name keeps a terminating null
  // after the copy.
  if (root_ != "/" || name.empty() || name.size() >= IFNAMSIZ) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The kernel writes the address right behind the fixed struct, so one aligned buffer holds both.
  alignas(ethtool_perm_addr) uint8_t buffer[sizeof(ethtool_perm_addr) + kMaxAddressLength] = {};
  auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
  request->cmd = ETHTOOL_GPERMADDR;
  // Goes in as the room available and comes back as the address length, which is checked below
  // before six bytes are copied.
  request->size = kMaxAddressLength;
  ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  std::memcpy(ifr.ifr_name, name.data(), name.size());
  ifr.ifr_data = reinterpret_cast<char*>(buffer);
  const bool ok = ::ioctl(fd, SIOCETHTOOL, &ifr) == 0 && request->size >= 6;
  ::close(fd);
  if (!ok) return false;
  std::array<uint8_t, 6> address;
  std::memcpy(address.data(), buffer + sizeof(ethtool_perm_addr), 6);
  // All zeros means that no permanent address is known, so this counts as a failure and out stays
  // unchanged.
  if (std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; })) return false;
  *out = address;
  return true;
}

std::string NetFacts::HostName() const {
  if (root_ != "/") return std::string();
  char name[260] = {};
  // The last byte is kept back as a null, since a truncated host name may come without one.
  if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return name;
}

std::vector<std::pair<std::string, uint32_t>> NetFacts::InterfaceAddresses() const {
  std::vector<std::pair<std::string, uint32_t>> result;
  if (root_ != "/") return result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
    const std::string name = entry->ifa_name;
    bool seen = std::any_of(result.begin(), result.end(),
                            [&](const auto& known) { return known.first == name; });
    if (seen) continue;
    uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    result.emplace_back(name, address);
  }
  ::freeifaddrs(list);
  return result;
}

bool NetFacts::HostAddress(uint32_t* address) const {
  const std::string host = HostName();
  std::string hosts;
  if (!host.empty() && common::ReadFilePrefix(UnderRoot(root_, "etc/hosts"), 1 << 20, &hosts)) {
    std::istringstream lines(hosts);
    std::string line;
    while (std::getline(lines, line)) {
      // Without a '#', find gives npos and the whole line is kept.
      line = line.substr(0, line.find('#'));
      std::istringstream fields(line);
      std::string ip;
      std::string name;
      in_addr parsed;
      if (!(fields >> ip) || ::inet_pton(AF_INET, ip.c_str(), &parsed) != 1) continue;
      bool match = false;
      while (fields >> name) match = match || name == host;
      if (match && !IsLoopback(parsed.s_addr)) {
        *address = parsed.s_addr;
        return true;
      }
      if (match) break;
    }
  }
  for (const auto& entry : InterfaceAddresses()) {
    if (!IsLoopback(entry.second)) {
      *address = entry.second;
      return true;
    }
  }
  return false;
}

std::vector<NetworkAdapter> NetFacts::ListAdapters() const {
  std::vector<NetworkAdapter> adapters;
  const std::string net = UnderRoot(root_, "sys/class/net");
  for (const auto& entry : InterfaceAddresses()) {
    NetworkAdapter adapter;
    adapter.name = entry.first;
    char dotted[INET_ADDRSTRLEN] = {};
    in_addr address;
    address.s_addr = entry.second;
    ::inet_ntop(AF_INET, &address, dotted, sizeof(dotted));
    adapter.first_ipv4 = dotted;
    const long arp_type = Attribute(net + "/" + entry.first + "/type", -1);
    // An unreadable type arrives as -1 and so becomes kTypeOther.
    adapter.type = arp_type == 1     ? NetworkAdapter::kTypeEthernet
                   : arp_type == 772 ? NetworkAdapter::kTypeLoopback
                                     : NetworkAdapter::kTypeOther;
    std::string mac;
    // When the address is missing or does not parse, the field keeps its initial value and the
    // adapter is still listed.
    if (ReadAttribute(net + "/" + entry.first + "/address", &mac)) ParseMac(mac, &adapter.address);
    adapters.push_back(adapter);
  }
  return adapters;
}

}  // namespace ovdev
