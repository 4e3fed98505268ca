// How the programs of the tree answer their command line: --help and -h print the usage on stdout
// with status 0; a wrong command line is named on stderr with status 2 and a pointer to --help.
#pragma once

#include <string>

namespace common {

enum class ParsedCommandLine { kRun, kHelp, kWrong };

// Whether `argument` asks for the usage text.
bool IsHelpFlag(const std::string& argument);

// For kHelp prints `usage`, for kWrong "`program`: `error`" and where the flags are listed; the
// status to exit with, or -1 for kRun.
int AnswerCommandLine(ParsedCommandLine parsed, const char* program, const char* usage,
                      const std::string& error);

}  // namespace common
