// Virtual-key codes and X keysyms, both ways, for the keys the installer's UI reads.
#pragma once

#include <X11/X.h>

namespace winshim {
namespace internal {

// 0 when the key has no virtual-key code here.
int VirtualKeyOfKeysym(KeySym keysym);
// NoSymbol when the code is not in the table.
KeySym KeysymOfVirtualKey(int virtual_key);

}  // namespace internal
}  // namespace winshim
