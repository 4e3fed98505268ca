#pragma once

#include <cstdint>
#include <string>

#include "device/hresult.h"
#include "device/machine_sources.h"

namespace ovdev {

// Parts of the machine identity, combined with bitwise or.
enum : int32_t {
  PCINFO_MAC = 1,
  PCINFO_DISK = 2,
  PCINFO_BOARD = 4,
  PCINFO_UUID = 8,
};

// Builds the identity text from the parts chosen by `flags` into `out`: the card address
// replaces `out`; the other parts are appended, each after `separator` (null means none) when
// `out` already holds text. The status is S_OK unless PCINFO_UUID is set, then that of the
// unique id (>= 0 on success).
HRESULT GetMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out);
HRESULT BuildMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out);
// The same over given sources and store folder.
HRESULT BuildMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out,
                             const MachineSources& sources, const std::string& common_app_data_dir);

}  // namespace ovdev
