// Xlib and its utilities for the test support's sources, less the macros None and Bool: left
// defined, they would rewrite gtest's testing::internal::None and testing::Bool() (and any other
// such name) in the sources a unity build compiles after the one that included Xlib. Write 0 and
// int in their place.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef Bool
#undef None
