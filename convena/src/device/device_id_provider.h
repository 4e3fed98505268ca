#pragma once

namespace ovdev {

// Makes the machine identity entry (the stored unique id alone, no separator) the identity
// source of obase::GetDeviceId. Done once when the kit is loaded; calling it again is harmless.
void RegisterMachineIdentityProvider();

}  // namespace ovdev
