/*
 * Fetches flag values while a program parses its arguments, then turns the outcome of that parsing
 * into output and an exit status.
 */
#include "common/command_line.h"

#include <cstdio>

namespace common {

bool IsHelpFlag(const std::string& argument) { return argument == "--help" || argument == "-h"; }

bool TakeFlagValue(int argc, char** argv, int* index, std::string* value, std::string* error) {
  const std::string flag = argv[*index];
  // With argc 3 and the flag at index 2, 3 >= 3 refuses it and *index stays on the flag.
  if (*index + 1 >= argc) {
    *error = flag + " needs a value";
    return false;
  }
  *value = argv[++*index];
  if (value->empty()) {
    *error = flag + " needs a value, not an empty one";
    return false;
  }
  return true;
}

int AnswerCommandLine(ParsedCommandLine parsed, const char* program, const char* usage,
                      const std::string& error) {
  switch (parsed) {
    case ParsedCommandLine::kHelp:
      std::fputs(usage, stdout);
      return 0;
    case ParsedCommandLine::kWrong:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for the flags.\n", program, error.c_str(),
                   program);
      return 2;
    case ParsedCommandLine::kRun:
      break;
  }
  // A negative number is no exit status, so it tells the caller to go on.
  return -1;
}

}  // namespace common
