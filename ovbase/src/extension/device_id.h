#pragma once

#include <cstdint>
#include <string>

namespace obase {

// The machine's own identity: fills `identity` and returns a status that is 0 or more on
// success (the machine identity entry of the device identity, registered by the kit).
using MachineIdentityProvider = int32_t (*)(std::u16string* identity);

// Sets the identity source of GetDeviceId; null (the default) means none, so the generated id
// kept in "fdev.db" is used.
void SetMachineIdentityProvider(MachineIdentityProvider provider);

// The device id: the machine identity (its first 64 bytes of UTF-8) when that works, else the
// generated id. Once an id was returned, every later call returns the same id. Empty only when
// every source failed.
std::string GetDeviceId();

// The generated id, loaded from or created in "fdev.db" in the folder "fenv" of the local
// application data folder, once per process. Without a usable local application data folder the
// id is generated and kept in memory only.
std::string LoadOrCreateDeviceId();

// A new id: 36 characters, 8-4-4-4-12 lower-case hexadecimal digits from the system's random
// source.
std::string GenerateDeviceId();

// $XDG_DATA_HOME, else ~/.local/share, created when missing and ending with a separator; empty
// when there is no usable folder.
std::string GetLocalAppDataDirectory();

namespace internal {
// The id kept in "fdev.db" of `folder` (an existing folder ending with a separator), created
// there when missing; processes and threads asking at once agree on one id.
std::string LoadOrCreateDeviceIdIn(const std::string& folder);
}  // namespace internal

}  // namespace obase
