// Multimedia clock of the Win32 stand-in: milliseconds on the shared injectable clock.
#pragma once

#include "winshim/win_types.h"

// Milliseconds of the shared clock, truncated to 32 bits (it wraps every 49.7 days).
DWORD timeGetTime();
