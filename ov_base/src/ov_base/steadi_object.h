#pragma once

namespace ov_steadi {

// Tag of the steadi component's process-wide facilities (log writer, at-exit manager).
class SteadiObject {};

}  // namespace ov_steadi
