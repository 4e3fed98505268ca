#include "testing/desktop_file_validator.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ov_testing {

int ValidateDesktopFile(const std::string& path, std::string* output) {
  const std::string tool = "/usr/bin/desktop-file-validate";
  if (access(tool.c_str(), X_OK) != 0) return -1;
  FILE* pipe = popen((tool + " '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe)) *output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ov_testing
