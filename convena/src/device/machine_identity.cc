/*
 * Joins the chosen identity parts in a fixed order: card address, disk serial, board serial,
 * unique id. The shorter overloads take the sources and the store folder from the device settings
 * and end in the longest one, which does the work.
 */
#include "device/machine_identity.h"

#include "device/cov_p_uuid.h"
#include "device/cov_pc_info.h"
#include "device/device_settings.h"

namespace ovdev {

HRESULT BuildMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out,
                             const MachineSources& sources,
                             const std::string& common_app_data_dir) {
  HRESULT status = S_OK;
  const std::u16string between = separator ? std::u16string(separator) : std::u16string();
  COVPCInfo info(sources);
  const auto append = [&](const std::u16string& part) {
    // What counts is whether out holds text, not which parts came before. With disk "A", an empty
    // board serial and "-" as separator, flags 6 on an empty out give "A-".
    if (!out.empty()) out += between;
    out += part;
  };
  if (flags & PCINFO_MAC) out = info.GetMacText();
  if (flags & PCINFO_DISK) append(info.GetDiskSerialText());
  if (flags & PCINFO_BOARD) append(info.GetBoardSerialText());
  if (flags & PCINFO_UUID) {
    COVPUuid uuid(sources, common_app_data_dir);
    std::u16string id;
    uuid.GetUuid(&id, &status);
    // Appended whatever status GetUuid reports, so out can hold the other parts even when the
    // returned status is a failure.
    append(id);
  }
  return status;
}

HRESULT BuildMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out) {
  return BuildMachineIdentity(flags, separator, out, MachineSources::FromSettings(),
                              GetDeviceSettings().common_app_data_dir);
}

HRESULT GetMachineIdentity(int32_t flags, const char16_t* separator, std::u16string& out) {
  return BuildMachineIdentity(flags, separator, out);
}

}  // namespace ovdev
