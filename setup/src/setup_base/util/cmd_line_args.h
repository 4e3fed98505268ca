#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace obase {
inline namespace vokinst {

// The arguments of a command line, split in place in the object's own copy of it. There is no
// escape character: a double quote opens a quoted argument only at the start of an argument and
// closes it only before white space or the end of the text.
class CmdLineArgs {
 public:
  explicit CmdLineArgs(const char16_t* command_line);
  virtual ~CmdLineArgs();
  CmdLineArgs(const CmdLineArgs&) = delete;
  CmdLineArgs& operator=(const CmdLineArgs&) = delete;

  // Splits the copy; false only when there is no copy (a null or empty command line).
  bool ParseCommandLine();

  size_t size() const { return args_.size(); }
  bool empty() const { return args_.empty(); }
  const char16_t* operator[](size_t index) const { return args_[index]; }
  std::vector<const char16_t*>::const_iterator begin() const { return args_.begin(); }
  std::vector<const char16_t*>::const_iterator end() const { return args_.end(); }

 private:
  std::vector<const char16_t*> args_;
  std::unique_ptr<char16_t[]> command_line_;
};

}  // namespace vokinst
}  // namespace obase
