#pragma once

#include <cstddef>

namespace ov_base {

// The one size rule for a JSON text this component reads, an answer's body from the network or a
// cache file: at most this many bytes. A cache of 100,000 hosts takes about 15 MB; the cache
// writer never writes a file above the limit, so whatever it writes is read back.
constexpr size_t kMaxJsonTextBytes = size_t{64} << 20;

}  // namespace ov_base
