#pragma once

#include "base/files/file_path.h"

namespace base {

// Maps a key of base_paths.h to a well-known location. Each key's first successful answer is kept
// for the life of the process, except DIR_CURRENT, which is read afresh every time. Failures are
// not kept, so a later call asks again.
class PathService {
 public:
  // False, leaving `result` unchanged, when no provider knows the key or the location cannot be
  // found.
  static bool Get(int key, FilePath* result);

  // How often the providers were asked so far, for tests of the cache.
  static int ProviderRunsForTesting();
};

}  // namespace base
