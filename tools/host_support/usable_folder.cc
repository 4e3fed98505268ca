/*
 * Creates a folder where needed and turns a failed creation or missing rights into one message.
 */
#include "usable_folder.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/utf.h"

namespace host_support {

bool PrepareFolder(const std::string& folder, std::string* problem) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // An existing folder gives no error above, so its rights are asked here.
  if (!error && access(folder.c_str(), W_OK | X_OK) != 0) {
    error = std::error_code(errno, std::generic_category());
  }
  if (error) {
    *problem = "cannot use the folder " + common::EscapedBytes(folder) + ": " + error.message();
  }
  return !error;
}

}  // namespace host_support
