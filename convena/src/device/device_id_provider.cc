// Gives the base runtime's device id the machine identity as its first source.
#include <string>

#include "device/machine_identity.h"
#include "extension/device_id.h"

namespace ovdev {
namespace {

int32_t MachineUniqueId(std::u16string* identity) {
  return GetMachineIdentity(PCINFO_UUID, nullptr, *identity);
}

// Registered when the kit is loaded; the provider slot is a plain atomic, so the order of static
// initialisation does not matter.
[[maybe_unused]] const bool g_registered =
    (obase::SetMachineIdentityProvider(&MachineUniqueId), true);

}  // namespace
}  // namespace ovdev
