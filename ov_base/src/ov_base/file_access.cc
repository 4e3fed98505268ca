/*
 * Reads and writes whole files for callers that hold the content in a string. Reading is bounded
 * by the size the file had just before it was opened, and the atomic write is handed to the common
 * library.
 */
#include "ov_base/file_access.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/file_write.h"
#include "logfile/open_file_utf8.h"

namespace ov_base {

bool ReadFileToString(const std::string& path, std::string& out) {
  out.clear();
  struct stat info;
  const size_t expected = ::stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  FILE* file = obase::OpenFileUtf8(path, "rb");
  if (!file) return false;
  std::vector<char> chunk(65536);
  // Counts down the bytes still expected: with 10 expected and 12 read, 10 are kept and the result
  // is false. A file that shrank still succeeds with what was there.
  size_t remaining = expected;
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) break;
    out.append(chunk.data(), got < remaining ? got : remaining);
    if (got > remaining) {
      std::fclose(file);
      return false;
    }
    remaining -= got;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

int WriteStringToFile(const std::string& path, const std::string& text, const std::string& mode) {
  FILE* file = obase::OpenFileUtf8(path, mode);
  if (!file) return -1;
  const size_t items = text.empty() ? 0 : std::fwrite(text.data(), text.size(), 1, file);
  std::fclose(file);
  return static_cast<int>(items);
}

bool WriteStringToFileAtomically(const std::string& path, const std::string& text) {
  return common::ReplaceFileAtomically(path, text, 0644);
}

}  // namespace ov_base
