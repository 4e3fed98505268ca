#include "device/device_id_provider.h"

#include <cstdint>
#include <string>

#include "device/machine_identity.h"
#include "extension/device_id.h"

namespace ovdev {
namespace {

int32_t ProvideMachineIdentity(std::u16string* identity) {
  if (!identity) return E_INVALIDARG;
  return GetMachineIdentity(PCINFO_UUID, nullptr, *identity);
}

// The base runtime must not depend on the kit, so the kit hands its identity source over as
// soon as it is loaded.
const bool kRegisteredAtLoad = (RegisterMachineIdentityProvider(), true);

}  // namespace

void RegisterMachineIdentityProvider() {
  (void)kRegisteredAtLoad;
  obase::SetMachineIdentityProvider(&ProvideMachineIdentity);
}

}  // namespace ovdev
