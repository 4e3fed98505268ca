#pragma once

#include <string>

#include "device/machine_sources.h"

namespace ovdev {

// The hardware parts of the machine identity: main network card address, first readable disk
// serial, board (else BIOS) serial. Every source gives the empty text when it cannot answer.
class COVPCInfo {
 public:
  COVPCInfo();
  explicit COVPCInfo(MachineSources sources);
  virtual ~COVPCInfo();

  std::u16string GetMacText() const;
  std::u16string GetCardMac() const;
  std::u16string GetAdapterMac() const;
  std::u16string QueryPermanentMac(const std::u16string& driver_name) const;
  static std::u16string FilterMac(const std::u16string& text);

  std::u16string GetDiskSerialText() const;
  std::u16string GetBoardSerialText() const;
  static std::u16string SanitizeSerial(const std::u16string& text);

 private:
  MachineSources sources_;
};

}  // namespace ovdev
