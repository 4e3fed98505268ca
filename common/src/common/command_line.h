// How the programs of the tree answer their command line: --help and -h print the usage on stdout
// with status 0; a wrong command line is named on stderr with status 2 and a pointer to --help.
#pragma once

#include <string>

namespace common {

enum class ParsedCommandLine { kRun, kHelp, kWrong };

// Whether `argument` asks for the usage text.
bool IsHelpFlag(const std::string& argument);

// The value given to the flag at argv[*index], which moves *index past it. A missing or empty value
// is refused with `error` naming the flag: a script's unset variable must not read as a flag left
// out, which would skip a step and report the run well.
bool TakeFlagValue(int argc, char** argv, int* index, std::string* value, std::string* error);

// For kHelp prints `usage`, for kWrong "`program`: `error`" and where the flags are listed; the
// status to exit with, or -1 for kRun.
int AnswerCommandLine(ParsedCommandLine parsed, const char* program, const char* usage,
                      const std::string& error);

}  // namespace common
