/*
 * Translates between X11 keysyms and Windows virtual-key codes in both directions. Digits, letters
 * and F1 to F12 are computed as offsets within contiguous ranges; the remaining supported keys
 * come from one table that both functions scan from the top. Several keysyms can share a code, so
 * a round trip may change the keysym.
 */
#include "x11_keys.h"

#include <X11/keysym.h>

#include "winshim/windows.h"

namespace winshim {
namespace internal {
namespace {

struct KeyPair {
  KeySym keysym;
  int virtual_key;
};

// Left-hand modifiers come first: they are what a virtual key injects.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},    {XK_Tab, VK_TAB},       {XK_Return, VK_RETURN},
    {XK_Shift_L, VK_SHIFT},     {XK_Shift_R, VK_SHIFT}, {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU},    {XK_Alt_R, VK_MENU},
    {XK_Escape, VK_ESCAPE},     {XK_space, VK_SPACE},   {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},         {XK_End, VK_END},       {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},         {XK_Up, VK_UP},         {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},         {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE},
};

}  // namespace

int VirtualKeyOfKeysym(KeySym keysym) {
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>('0' + (keysym - XK_0));
  // Both letter cases collapse to one code: XK_c and XK_C are each offset 2, giving 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>('A' + (keysym - XK_A));
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<int>(VK_F1 + (keysym - XK_F1));
  for (const KeyPair& pair : kKeys)
    if (pair.keysym == keysym) return pair.virtual_key;
  // Zero means unmapped, which includes keypad digits such as XK_KP_0.
  return 0;
}

KeySym KeysymOfVirtualKey(int virtual_key) {
  if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
  // Letters come back as lowercase keysyms, so XK_A returns as XK_a after a round trip.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
  if (virtual_key >= VK_F1 && virtual_key <= VK_F12) return XK_F1 + (virtual_key - VK_F1);
  // The first match wins, so VK_SHIFT gives XK_Shift_L; reordering the table would change that.
  for (const KeyPair& pair : kKeys)
    if (pair.virtual_key == virtual_key) return pair.keysym;
  return NoSymbol;
}

}  // namespace internal
}  // namespace winshim
