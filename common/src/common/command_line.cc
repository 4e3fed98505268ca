#include "common/command_line.h"

#include <cstdio>

namespace common {

bool IsHelpFlag(const std::string& argument) { return argument == "--help" || argument == "-h"; }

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
  return -1;
}

}  // namespace common
