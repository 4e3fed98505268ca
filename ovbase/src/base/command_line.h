#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// A command line: the program, then the switches ("--name=value", "-name", "/name"), then the
// plain arguments. Switch names are kept in lower case without their prefix; a later switch of
// the same name replaces the earlier value. "--" ends switch parsing.
class CommandLine {
 public:
  using StringVector = std::vector<string16>;
  // Ordered by byte value; looked up without allocating.
  using SwitchMap = std::map<std::string, string16, std::less<>>;

  enum NoProgram { NO_PROGRAM };

  // An empty program and no switches or arguments.
  explicit CommandLine(NoProgram no_program);

  // Reads the process's own command line (from /proc/self/cmdline) the first time it is called;
  // the arguments are ignored. False when the process's command line already exists.
  static bool Init(int argc, const char* const* argv);
  // Null before Init.
  static CommandLine* ForCurrentProcess();
  static bool InitializedForCurrentProcess();

  // Replaces everything with the parse of `argv` (UTF-8; entry 0 is the program), as Init parses
  // the process's own arguments. Nothing changes when every entry is blank.
  void ParseFromArgv(const std::vector<std::string>& argv);

  // The program, the switches as parsed (lower-case names) and the plain arguments.
  const StringVector& argv() const { return argv_; }
  FilePath GetProgram() const;
  const SwitchMap& GetSwitches() const { return switches_; }

  // Names are compared byte for byte: pass lower-case names without prefix.
  bool HasSwitch(StringPiece switch_string) const;
  // Empty when the switch is absent or its value holds a character at or above 0x80.
  std::string GetSwitchValueASCII(StringPiece switch_string) const;
  string16 GetSwitchValueNative(StringPiece switch_string) const;

 private:
  void Reset();
  void AppendSwitch(const std::string& switch_string, const string16& value);

  StringVector argv_;
  SwitchMap switches_;
  // Where the plain arguments begin in argv_.
  size_t begin_args_;
};

}  // namespace base
