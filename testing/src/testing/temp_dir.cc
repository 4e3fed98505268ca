/*
 * Makes uniquely named temp folders that live as long as their object, and reads and writes whole
 * files for tests. A folder that cannot be made throws from the constructor, while failed removals
 * are ignored. The file helpers report failure by their result instead.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace ov_testing {
namespace {

std::string BaseFolder(TempDirAccess access) {
  if (access == TempDirAccess::kEveryUser) return "/tmp";
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir(TempDirAccess access) {
  std::string pattern = BaseFolder(access) + "/ovtest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; pattern keeps
  // its X's for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = buffer.data();
  // mkdtemp creates the folder with mode 0700, which would keep other users out. A constructor
  // that throws gets no destructor call, so the folder is removed here first.
  if (access == TempDirAccess::kEveryUser && chmod(path_.c_str(), 0755) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    throw std::runtime_error("chmod failed for " + path_);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Child(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::CopyIn(const std::string& path) const {
  const std::string copy = Child(std::filesystem::path(path).filename().string());
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  // Set on the finished copy, so the process's umask has no say in the bits.
  std::filesystem::permissions(copy, std::filesystem::status(path).permissions());
  return copy;
}

bool TempDir::AllowsPrograms() const {
  struct statvfs info;
  return statvfs(path_.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Flushing before the state is tested brings out errors, such as a full disk, that buffered
  // output would hide.
  return static_cast<bool>(out.flush());
}

bool ReadFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string FileContents(const std::string& path) {
  std::string contents;
  if (!ReadFile(path, &contents)) contents.clear();
  return contents;
}

}  // namespace ov_testing
