/*
 * Asks the base path service for the executable's folder and appends a separator; a failed lookup
 * gives an empty string.
 */
#include "extension/path_util.h"

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"

namespace obase {

std::string GetExecutableDirectory() {
  base::FilePath exe_dir;
  if (!base::PathService::Get(base::DIR_EXE, &exe_dir)) return std::string();
  return exe_dir.AsEndingWithSeparator().AsUTF8Unsafe();
}

}  // namespace obase
