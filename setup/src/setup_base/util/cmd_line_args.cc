/*
 * Copies a command line and cuts it into arguments by writing zeros into the copy. args_ holds
 * pointers into command_line_, so an argument is valid only as long as the object.
 */
#include "setup_base/util/cmd_line_args.h"

#include <algorithm>
#include <cwctype>

namespace obase {
inline namespace vokinst {
namespace {

bool IsSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

}  // namespace

CmdLineArgs::CmdLineArgs(const char16_t* command_line) {
  if (command_line == nullptr || command_line[0] == 0) return;
  size_t length = 0;
  while (command_line[length] != 0) ++length;
  command_line_.reset(new char16_t[length + 1]);
  std::copy(command_line, command_line + length + 1, command_line_.get());
  ParseCommandLine();
}

CmdLineArgs::~CmdLineArgs() = default;

bool CmdLineArgs::ParseCommandLine() {
  if (!command_line_) return false;
  args_.clear();
  char16_t* p = command_line_.get();
  for (;;) {
    while (*p != 0 && IsSpace(*p)) ++p;
    if (*p == 0) break;
    char16_t* start = p;
    if (*p == u'"') {
      start = ++p;
      // The closing quote is the first one followed by white space or the end of the text.
      while (*p != 0 && !(*p == u'"' && (p[1] == 0 || IsSpace(p[1])))) ++p;
    } else {
      while (*p != 0 && !IsSpace(*p)) ++p;
    }
    // Read before the zero is written, because afterwards a cut separator and the end of the text
    // look the same.
    const bool at_end = *p == 0;
    *p = 0;
    // Empty only for a pair of quotes with nothing between them or a lone quote at the end; such
    // an argument is dropped.
    if (p != start) args_.push_back(start);
    if (at_end) break;
    ++p;
  }
  return true;
}

}  // namespace vokinst
}  // namespace obase
