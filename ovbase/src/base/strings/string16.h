#pragma once

#include <string>

namespace base {

// Wide text is UTF-16, as on the system this runtime was designed for (wchar_t is 32-bit here).
using char16 = char16_t;
using string16 = std::u16string;

}  // namespace base
