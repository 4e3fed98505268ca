#include "logfile/open_file_utf8.h"

namespace obase {

FILE* OpenFileUtf8(const std::string& path, const std::string& mode) {
  if (path.empty()) return nullptr;
  // "e" keeps the descriptor out of child processes.
  return std::fopen(path.c_str(), (mode + "e").c_str());
}

}  // namespace obase
