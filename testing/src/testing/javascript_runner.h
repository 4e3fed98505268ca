#pragma once

#include <string>

namespace ov_testing {

// Whether node is installed; tests that run JavaScript fall back to a JSON parser, with this
// reason, when it is not.
bool HasJavaScriptRunner();
inline constexpr char kNoJavaScriptRunner[] =
    "node is not installed: the texts were checked with a JSON parser only";

// Runs the script file with node, collecting its standard output (standard error is dropped);
// returns node's exit code, or -1 when node could not be run.
int RunJavaScript(const std::string& script_path, std::string* output);

}  // namespace ov_testing
