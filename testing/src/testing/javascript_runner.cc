/*
 * Finds node on the machine and runs a script with it through a shell pipe, handing back its
 * output and exit code.
 */
#include "testing/javascript_runner.h"

#include <stdio.h>
#include <sys/wait.h>

#include "testing/program_lookup.h"

namespace ov_testing {

bool HasJavaScriptRunner() { return !FindProgram("node").empty(); }

int RunJavaScript(const std::string& script_path, std::string* output) {
  const std::string node = FindProgram("node");
  // The path goes into single quotes in the shell command, and a quote within it would end them
  // early.
  if (node.empty() || script_path.find('\'') != std::string::npos) return -1;
  FILE* pipe = popen(("'" + node + "' '" + script_path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  size_t read;
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, read);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ov_testing
