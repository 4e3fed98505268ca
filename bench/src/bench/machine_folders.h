// The kit keeps its device id store (OV_COMMON_APPDATA_DIR, "/var/tmp" by default) and the lock
// files of its named mutexes (OV_LOCK_DIR, "/run/lock") in folders every user of the machine
// shares. A benchmark that starts the kit keeps both in throw-away folders, so that a run leaves
// nothing behind and meets no store or lock of another program.
#pragma once

#include "testing/temp_dir.h"

namespace ov_bench {

// Points OV_COMMON_APPDATA_DIR and OV_LOCK_DIR at fresh folders under $TMPDIR, sticky and open to
// every user as the machine's are, for as long as this lives; a folder the caller named already
// (in the environment) is kept. Make it before the first kit, at the top of main.
class ThrowAwayMachineFolders {
 public:
  ThrowAwayMachineFolders();
  ThrowAwayMachineFolders(const ThrowAwayMachineFolders&) = delete;
  ThrowAwayMachineFolders& operator=(const ThrowAwayMachineFolders&) = delete;

 private:
  ov_testing::TempDir folder_;
};

}  // namespace ov_bench
