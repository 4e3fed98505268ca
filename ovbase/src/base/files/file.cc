#include "base/files/file.h"

#include <cerrno>

#include "base/metrics/sparse_histogram.h"

namespace base {

namespace {

// The factory builds a new histogram on every call while no registry exists, so each caller keeps
// the one it got: asking per error would leave one histogram behind per error.
HistogramBase* UnknownErrorsHistogram(const char* histogram_name) {
  return SparseHistogram::GetOrCreate(histogram_name, HistogramBase::kUmaTargetedHistogramFlag);
}

}  // namespace

File::Error File::OSErrorToFileError(uint32_t last_error) {
  switch (last_error) {
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return FILE_ERROR_NOT_FOUND;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      return FILE_ERROR_TOO_MANY_OPENED;
    case 5:  // ERROR_ACCESS_DENIED
      return FILE_ERROR_ACCESS_DENIED;
    case 8:   // ERROR_NOT_ENOUGH_MEMORY
    case 14:  // ERROR_OUTOFMEMORY
      return FILE_ERROR_NO_MEMORY;
    case 21:    // ERROR_NOT_READY
    case 27:    // ERROR_SECTOR_NOT_FOUND
    case 55:    // ERROR_DEV_NOT_EXIST
    case 1117:  // ERROR_IO_DEVICE
    case 1392:  // ERROR_FILE_CORRUPT
    case 1393:  // ERROR_DISK_CORRUPT
      return FILE_ERROR_IO;
    case 32:  // ERROR_SHARING_VIOLATION
      return FILE_ERROR_IN_USE;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return FILE_ERROR_NO_SPACE;
    case 80:  // ERROR_FILE_EXISTS
      return FILE_ERROR_EXISTS;
    case 1224:  // ERROR_USER_MAPPED_FILE
      return FILE_ERROR_INVALID_OPERATION;
    default: {
      static HistogramBase* const unknown_errors =
          UnknownErrorsHistogram("PlatformFile.UnknownErrors.Windows");
      unknown_errors->Add(static_cast<int32_t>(last_error));
      return FILE_ERROR_FAILED;
    }
  }
}

File::Error File::ErrnoToFileError(int error_number) {
  switch (error_number) {
    case ENOENT:
      return FILE_ERROR_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return FILE_ERROR_TOO_MANY_OPENED;
    case EACCES:
    case EPERM:
    case EROFS:
      return FILE_ERROR_ACCESS_DENIED;
    case ENOMEM:
      return FILE_ERROR_NO_MEMORY;
    case EIO:
      return FILE_ERROR_IO;
    case EBUSY:
    case ETXTBSY:
      return FILE_ERROR_IN_USE;
    case ENOSPC:
    case EDQUOT:
      return FILE_ERROR_NO_SPACE;
    case EEXIST:
      return FILE_ERROR_EXISTS;
    case ENOTDIR:
      return FILE_ERROR_NOT_A_DIRECTORY;
    default: {
      static HistogramBase* const unknown_errors =
          UnknownErrorsHistogram("PlatformFile.UnknownErrors.Posix");
      unknown_errors->Add(error_number);
      return FILE_ERROR_FAILED;
    }
  }
}

}  // namespace base
