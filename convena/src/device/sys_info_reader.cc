/*
 * Answers WMI-style questions about the computer from DMI attribute files below a root folder. The
 * constructor tests the class folder once and keeps the answer in ready_, which then decides the
 * path: QueryWmi maps a query to an attribute file when ready, and GetHostText turns to the device
 * folder when not. The serial numbers have no second source and come back empty in that case.
 * Results are read afresh on each call, as nothing but the root and the ready flag is stored.
 */
#include "device/sys_info_reader.h"

#include <unistd.h>

#include <algorithm>

#include "device/device_settings.h"
#include "device/sysfs_reader.h"
#include "device/text_convert.h"

namespace ovdev {
namespace {

constexpr char kDmiClassFolder[] = "sys/class/dmi/id";
constexpr char kDmiDeviceFolder[] = "sys/devices/virtual/dmi/id";
constexpr int kChassisLaptop = 9;

// The DMI attribute that answers one WMI class and property.
std::string DmiAttributeFor(const std::string& query, const std::u16string& property) {
  struct Mapping {
    const char* wmi_class;
    const char16_t* property;
    const char* attribute;
  };
  static const Mapping kMappings[] = {
      {"Win32_ComputerSystemProduct", u"Vendor", "sys_vendor"},
      {"Win32_ComputerSystemProduct", u"Name", "product_name"},
      {"Win32_SystemEnclosure", u"ChassisTypes", "chassis_type"},
      {"Win32_BaseBoard", u"SerialNumber", "board_serial"},
      {"Win32_BIOS", u"SerialNumber", "product_serial"},
  };
  const std::string prefix = "SELECT * FROM ";
  // No real query parsing takes place: the text must open with exactly this prefix, and the rest,
  // less its trailing spaces, must equal a class in the table. "SELECT * FROM Win32_BIOS "
  // therefore matches Win32_BIOS, while a query with a WHERE clause matches nothing and gives an
  // empty attribute.
  if (query.compare(0, prefix.size(), prefix) != 0) return std::string();
  std::string wmi_class = query.substr(prefix.size());
  while (!wmi_class.empty() && wmi_class.back() == ' ') wmi_class.pop_back();
  for (const Mapping& mapping : kMappings) {
    if (wmi_class == mapping.wmi_class && property == mapping.property) return mapping.attribute;
  }
  return std::string();
}

std::u16string WithoutSpaces(std::u16string text) {
  // Inner spaces go as well as outer ones, so "AB 12 " becomes "AB12"; tabs and other white space
  // stay.
  text.erase(std::remove(text.begin(), text.end(), u' '), text.end());
  return text;
}

}  // namespace

const char CSysInfoReader::kHostPrefix[] = "\xD6\xF7\xBB\xFA\x3A";
const char CSysInfoReader::kLaptopText[] = "\xB1\xCA\xBC\xC7\xB1\xBE\xB5\xE7\xC4\xD4";
const char CSysInfoReader::kDesktopText[] = "\xCC\xA8\xCA\xBD\xB5\xE7\xC4\xD4";

CSysInfoReader::CSysInfoReader() : CSysInfoReader(GetDeviceSettings().machine_root) {}

// InitWmi reads root_, so root_ has to stay declared before ready_ in the class: members are
// initialized in declaration order.
CSysInfoReader::CSysInfoReader(std::string root) : root_(std::move(root)), ready_(InitWmi()) {}

CSysInfoReader::~CSysInfoReader() = default;

bool CSysInfoReader::InitWmi() const {
  const std::string folder = UnderRoot(root_, kDmiClassFolder);
  // Both rights are needed, read to list the folder and execute to reach the files in it.
  return IsFolder(folder) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

std::string CSysInfoReader::QueryWmi(const std::string& query,
                                     const std::u16string& property) const {
  if (!ready_) return std::string();
  const std::string attribute = DmiAttributeFor(query, property);
  std::string value;
  // An unmapped query and an unreadable file look the same to the caller: both give an empty text.
  if (attribute.empty() ||
      !ReadAttribute(UnderRoot(root_, std::string(kDmiClassFolder) + "/" + attribute), &value)) {
    return std::string();
  }
  return value.substr(0, value.find('\0'));
}

bool CSysInfoReader::IsLaptopChassis() const {
  const std::string value = QueryWmi("SELECT * FROM Win32_SystemEnclosure", u"ChassisTypes");
  // The emptiness test is needed because find_first_not_of also finds nothing in an empty text,
  // and std::stoi would throw on it. At most five digits are let through, so the number stays
  // within int. "9" gives true, "10" gives false.
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
         value.size() < 6 && std::stoi(value) == kChassisLaptop;
}

// Missing values do not make this fail: with neither vendor nor name readable, the text is two
// spaces and the chassis text, and the result is still true.
bool CSysInfoReader::GetWmiHostText(std::string* out) const {
  if (!ready_) {
    out->clear();
    return false;
  }
  *out = QueryWmi("SELECT * FROM Win32_ComputerSystemProduct", u"Vendor") + " " +
         QueryWmi("SELECT * FROM Win32_ComputerSystemProduct", u"Name") + " " +
         (IsLaptopChassis() ? kLaptopText : kDesktopText);
  return true;
}

bool CSysInfoReader::ReadBiosValue(const std::string& name, std::string* out) const {
  std::string value;
  // ready_ plays no part here, since this path serves the case where the class folder cannot be
  // used.
  if (!ReadAttribute(UnderRoot(root_, std::string(kDmiDeviceFolder) + "/" + name), &value)) {
    out->clear();
    return false;
  }
  *out = value.substr(0, value.find('\0'));
  return true;
}

bool CSysInfoReader::GetRegistryHostText(std::string* out) const {
  if (!IsFolder(UnderRoot(root_, kDmiDeviceFolder))) return false;
  std::string value;
  // Without a vendor, out keeps what it held and the product is appended to it, so GetHostText
  // passes in an empty string.
  if (ReadBiosValue("sys_vendor", &value)) *out = value + " ";
  const bool has_product = ReadBiosValue("product_name", &value);
  if (has_product) {
    *out += value + " ";
  } else {
    // The product name is required: without it the vendor is dropped and the result is false,
    // which makes GetHostText return an empty text.
    out->clear();
  }
  *out += HasAcAdapter(root_) ? kLaptopText : kDesktopText;
  return has_product;
}

std::string CSysInfoReader::GetHostText() const {
  std::string rest;
  // The choice rests on ready_ alone; a ready reader does not fall back to the device folder when
  // single values are missing.
  const bool ok = ready_ ? GetWmiHostText(&rest) : GetRegistryHostText(&rest);
  return ok ? std::string(kHostPrefix) + rest : std::string();
}

std::u16string CSysInfoReader::GetBoardSerialNumber() const {
  if (!ready_) return std::u16string();
  return WithoutSpaces(ToWide(QueryWmi("SELECT * FROM Win32_BaseBoard ", u"SerialNumber")));
}

std::u16string CSysInfoReader::GetBiosSerialNumber() const {
  if (!ready_) return std::u16string();
  return WithoutSpaces(ToWide(QueryWmi("SELECT * FROM Win32_BIOS ", u"SerialNumber")));
}

bool HasAcAdapter(const std::string& root) {
  for (const std::string& name : ListFolder(UnderRoot(root, "sys/bus/acpi/devices"))) {
    // The nine characters compared include the colon, so an instance such as "ACPI0003:00" matches
    // whatever its number.
    if (name.compare(0, 9, "ACPI0003:") == 0) return true;
  }
  const std::string supplies = UnderRoot(root, "sys/class/power_supply");
  for (const std::string& name : ListFolder(supplies)) {
    std::string type;
    // ReadAttribute has already cut the line end, which is what lets the type be compared as a
    // whole.
    if (ReadAttribute(supplies + "/" + name + "/type", &type) && type == "Mains") return true;
  }
  return false;
}

bool HasAcAdapter() { return HasAcAdapter(GetDeviceSettings().machine_root); }

}  // namespace ovdev
