/*
 * Picks a MAC address, a disk serial and a board serial from the machine's sources, each as text
 * that is empty when nothing usable is found. Raw values pass through FilterMac or SanitizeSerial,
 * which turn placeholders into empty text, and that empty text also starts the fallback from card
 * to adapter or from board to BIOS. COVPUuid hashes the MAC and disk texts, so a change in choice
 * or filtering can change newly derived ids.
 */
#include "device/cov_pc_info.h"

#include <arpa/inet.h>

#include "device/disk_serial_reader.h"
#include "device/sys_info_reader.h"
#include "device/text_convert.h"

namespace ovdev {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace

COVPCInfo::COVPCInfo() : COVPCInfo(MachineSources::FromSettings()) {}

COVPCInfo::COVPCInfo(MachineSources sources) : sources_(std::move(sources)) {}

COVPCInfo::~COVPCInfo() = default;

std::u16string COVPCInfo::FilterMac(const std::u16string& text) {
  // The search text ends in a colon, so it needs a sixth byte after five zero ones:
  // 00:00:00:00:00:01 is dropped as well as all zeros.
  if (text == u"FF:FF:FF:FF:FF:FF" || text.find(u"00:00:00:00:00:") != std::u16string::npos) {
    return std::u16string();
  }
  return text;
}

std::u16string COVPCInfo::GetMacText() const {
  std::u16string address = FilterMac(GetCardMac());
  // Also reached when FilterMac rejected the card's address: GetCardMac stops at its first
  // non-empty address and tries no later card.
  if (address.empty()) address = FilterMac(GetAdapterMac());
  return address;
}

std::u16string COVPCInfo::QueryPermanentMac(const std::u16string& driver_name) const {
  std::array<uint8_t, 6> address;
  if (!sources_.net || !sources_.net->PermanentAddress(ToAnsi(driver_name), &address)) {
    return std::u16string();
  }
  return ToWide(FormatMac(address));
}

std::u16string COVPCInfo::GetCardMac() const {
  if (!sources_.net) return std::u16string();
  for (const NetworkCard& card : sources_.net->ListCards()) {
    const std::string description = LowerAscii(card.description);
    if (description.find("virtual") != std::string::npos ||
        description.find("1394") != std::string::npos) {
      continue;
    }
    if (card.service_name.empty()) continue;
    std::u16string address = QueryPermanentMac(ToWide(card.service_name));
    if (!address.empty()) return address;
  }
  return std::u16string();
}

std::u16string COVPCInfo::GetAdapterMac() const {
  if (!sources_.net) return std::u16string();
  uint32_t host = 0;
  if (!sources_.net->HostAddress(&host)) return std::u16string();
  for (const NetworkAdapter& adapter : sources_.net->ListAdapters()) {
    in_addr first;
    // s_addr is in network byte order, so HostAddress has to deliver the same order for a match.
    // An address that does not parse skips the adapter.
    if (adapter.type != NetworkAdapter::kTypeEthernet ||
        ::inet_pton(AF_INET, adapter.first_ipv4.c_str(), &first) != 1 || first.s_addr != host) {
      continue;
    }
    std::u16string address = QueryPermanentMac(ToWide(adapter.name));
    if (address.empty()) address = ToWide(FormatMac(adapter.address));
    return address;
  }
  return std::u16string();
}

std::u16string COVPCInfo::GetDiskSerialText() const {
  // Zeroed so that without a disk source the text is empty, which SanitizeSerial returns as empty.
  char buffer[kDiskSerialBufferSize] = {};
  if (sources_.disk) ReadDiskSerial(*sources_.disk, buffer);
  return SanitizeSerial(TrimWideSpace(ToWide(buffer)));
}

std::u16string COVPCInfo::GetBoardSerialText() const {
  CSysInfoReader reader(sources_.root);
  std::u16string serial = SanitizeSerial(reader.GetBoardSerialNumber());
  if (serial.empty()) serial = SanitizeSerial(reader.GetBiosSerialNumber());
  return serial;
}

std::u16string COVPCInfo::SanitizeSerial(const std::u16string& text) {
  // The cut to 79 characters comes first, so the tests below judge only what is kept. "123456" is
  // dropped as all digits, "AB1234" passes.
  std::u16string serial = text.size() >= 80 ? text.substr(0, 79) : text;
  if (serial.size() < 6) return std::u16string();
  bool all_digits = true;
  for (char16_t c : serial) all_digits = all_digits && IsWideDigit(c);
  if (all_digits) return std::u16string();
  // The lower-case copy serves the search only; the serial is returned in its own case.
  const std::u16string lower = LowerAscii(serial);
  for (const char16_t* word : {u"unknow", u"oem", u"o.e.m", u"invalid", u"diy"}) {
    if (lower.find(word) != std::u16string::npos) return std::u16string();
  }
  return serial;
}

}  // namespace ovdev
