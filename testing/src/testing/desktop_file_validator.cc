/*
 * Finds desktop-file-validate through FindProgram, runs it on a file through a shell and passes
 * back its text and exit code.
 */
#include "testing/desktop_file_validator.h"

#include <stdio.h>
#include <sys/wait.h>

#include "testing/program_lookup.h"

namespace ov_testing {

bool HasDesktopFileValidator() { return !FindProgram("desktop-file-validate").empty(); }

int ValidateDesktopFile(const std::string& path, std::string* output) {
  const std::string tool = FindProgram("desktop-file-validate");
  if (tool.empty()) return -1;
  FILE* pipe = popen((tool + " '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe)) *output += buffer;
  const int status = pclose(pipe);
  // A status that is no normal exit gives -1, the same as a missing tool.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ov_testing
