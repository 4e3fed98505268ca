#pragma once

#include <cstdint>

#include "base/time.h"

namespace base {

// The file error codes and the information record of the file utilities. No file object is kept:
// the utilities open and close what they need.
class File {
 public:
  enum Error : int32_t {
    FILE_OK = 0,
    FILE_ERROR_FAILED = -1,
    FILE_ERROR_IN_USE = -2,
    FILE_ERROR_EXISTS = -3,
    FILE_ERROR_NOT_FOUND = -4,
    FILE_ERROR_ACCESS_DENIED = -5,
    FILE_ERROR_TOO_MANY_OPENED = -6,
    FILE_ERROR_NO_MEMORY = -7,
    FILE_ERROR_NO_SPACE = -8,
    FILE_ERROR_NOT_A_DIRECTORY = -9,
    FILE_ERROR_INVALID_OPERATION = -10,
    FILE_ERROR_IO = -16,
  };

  struct Info {
    int64_t size = 0;
    bool is_directory = false;
    Time last_modified;
    Time last_accessed;
    Time creation_time;
  };

  // Maps a Windows system error code, as the file utilities' callers recorded it on the system
  // this runtime was designed for. Unknown codes give FILE_ERROR_FAILED and one sample in the
  // sparse histogram "PlatformFile.UnknownErrors.Windows".
  static Error OSErrorToFileError(uint32_t last_error);

  // The same for an errno value, which is what the utilities see here. Unknown values give
  // FILE_ERROR_FAILED and one sample in "PlatformFile.UnknownErrors.Posix".
  static Error ErrnoToFileError(int error_number);
};

}  // namespace base
