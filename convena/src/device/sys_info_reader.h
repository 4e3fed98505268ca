#pragma once

#include <string>

namespace ovdev {

// Facts about the computer that do not come from a driver: board and BIOS serials and a host
// description. Its main channel (WMI on Windows) is the DMI class folder
// "<root>/sys/class/dmi/id"; the reader is ready when that folder can be read. The fallback for
// the host description (the BIOS registry key on Windows) is the DMI device folder
// "<root>/sys/devices/virtual/dmi/id", with the AC adapter taken from ACPI and power supplies.
// Nothing blocks and no process-wide state changes.
class CSysInfoReader {
 public:
  // Host description texts: code page 936 bytes, placed as they are.
  static const char kHostPrefix[];   // "主机:"
  static const char kLaptopText[];   // "笔记本电脑"
  static const char kDesktopText[];  // "台式电脑"

  // Reads below the settings' machine root.
  CSysInfoReader();
  explicit CSysInfoReader(std::string root);
  ~CSysInfoReader();
  CSysInfoReader(const CSysInfoReader&) = delete;
  CSysInfoReader& operator=(const CSysInfoReader&) = delete;

  bool ready() const { return ready_; }

  // One value of a "SELECT * FROM <class>" query: the first object's property as a byte text,
  // empty when not ready or the value is missing or unreadable.
  std::string QueryWmi(const std::string& query, const std::u16string& property) const;
  bool IsLaptopChassis() const;
  std::string GetHostText() const;
  bool GetWmiHostText(std::string* out) const;
  bool GetRegistryHostText(std::string* out) const;
  bool ReadBiosValue(const std::string& name, std::string* out) const;
  std::u16string GetBoardSerialNumber() const;
  std::u16string GetBiosSerialNumber() const;

 private:
  bool InitWmi() const;

  const std::string root_;
  const bool ready_;
};

// Whether the machine has an AC adapter (ACPI0003 device, or a "Mains" power supply).
bool HasAcAdapter();
bool HasAcAdapter(const std::string& root);

}  // namespace ovdev
