// The appender's log files: one file per local day, kept open between writes, and the sweep of
// old files.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cctype>
#include <cinttypes>
#include <mutex>

#include "alog_util.h"
#include "alogger_appender.h"
#include "alogger_appender_internal.h"
#include "platform/fsutil/regular_file.h"

namespace {

constexpr int64_t kClockJumpSeconds = 300;

// Unbuffered: each text goes out in one write whose failure is seen at once. The log folder may be
// written by other programs: a link in the file's place is not followed (the lines would go into
// its target), and a FIFO neither opens nor blocks the writer.
FILE* OpenUnbuffered(const char* path) {
  const int fd = platform::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "ab");
  if (!file) {
    close(fd);
    return nullptr;
  }
  setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool IsEightDigits(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string AloggerAppender::MakeLogFileName(int64_t time, const std::string& folder,
                                             const std::string& prefix, const char* extension) {
  const time_t t = static_cast<time_t>(time);
  struct tm tm {};
  localtime_r(&t, &tm);
  char day[32] = {0};
  alog_snprintf(day, sizeof(day), "_%d%02d%02d", 1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday);
  return folder + "/" + prefix + day + "." + (extension ? extension : "");
}

std::string AloggerAppender::StagingFileName(const std::string& folder, const std::string& prefix) {
  return folder + "/" + prefix + ".mmap3";
}

void AloggerAppender::WriteToFile(const void* data, size_t length) {
  if (!data || length == 0 || logdir_.empty()) return;
  std::lock_guard<std::mutex> lock(file_mutex_);
  // The file stays open between writes; a failed write closes it, so the next one opens it anew.
  if (OpenLogFile(logdir_) && !WriteFileData(data, length, logfile_)) CloseLogFile();
}

void AloggerAppender::CloseLogFile() {
  if (logfile_) fclose(logfile_);
  logfile_ = nullptr;
  open_file_path_.clear();
  openfiletime_ = 0;
}

bool AloggerAppender::IsOpenAt(const std::string& path) const {
  if (!logfile_ || path != open_file_path_) return false;
  // Renamed or deleted by another program (or replaced): the name no longer leads to it.
  struct stat open_info, named_info;
  return fstat(fileno(logfile_), &open_info) == 0 && stat(path.c_str(), &named_info) == 0 &&
         open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

void AloggerAppender::UseLogFile(const std::string& path) {
  if (IsOpenAt(path)) return;
  CloseLogFile();
  logfile_ = OpenUnbuffered(path.c_str());
  if (logfile_) open_file_path_ = path;
}

// Every write counts as an opening of the day's file, as when each write opened and closed it:
// the clock checks below run per write, and only the open and close themselves are saved.
bool AloggerAppender::OpenLogFile(const std::string& folder) {
  if (folder.empty()) return false;
  const int64_t now = alog_wall_time().sec;
  const uint64_t tick = alog_tick_count();
  openfiletime_ = now;

  const std::string path = MakeLogFileName(now, folder, nameprefix_, "log");

  if (now < last_time_) {
    // The clock was set back: keep writing to the last file instead of an earlier day's.
    UseLogFile(last_file_path_);
  } else {
    UseLogFile(path);
    if (logfile_ && last_time_ != 0) {
      const int64_t time_diff = now - last_time_;
      const int64_t tick_diff = static_cast<int64_t>(tick - last_tick_);
      if (time_diff - tick_diff / 1000 > kClockJumpSeconds) {
        char last_text[64] = {0};
        char now_text[64] = {0};
        alog_internal::FormatLocalTime(last_time_, last_text, sizeof(last_text));
        alog_internal::FormatLocalTime(now, now_text, sizeof(now_text));
        char diffs[96] = {0};
        alog_snprintf(diffs, sizeof(diffs), ", time_diff:%" PRId64 ", tick_diff:%" PRId64 "\n",
                      time_diff, tick_diff);
        const std::string note = "[F][ last log file:" + last_file_path_ + " from " + last_text +
                                 " to " + now_text + diffs;
        WriteFileData(note.data(), note.size(), logfile_);
      }
    }
    last_time_ = now;
    last_tick_ = tick;
    last_file_path_ = path;
  }
  return logfile_ != nullptr;
}

bool AloggerAppender::WriteFileData(const void* data, size_t length, FILE* file) {
  if (!file) return false;
  fseek(file, 0, SEEK_END);
  const long before = ftell(file);
  if (before < 0) return false;
  if (fwrite(data, 1, length, file) == length) return true;

  const int error = ferror(file);
  clearerr(file);
  // Leave the file as it was before this write, then say what went wrong.
  if (ftruncate(fileno(file), static_cast<off_t>(before)) != 0) {
    // Nothing more can be done; the note below still tells.
  }
  fseek(file, 0, SEEK_END);
  char note[256] = {0};
  const size_t n = alog_snprintf(note, sizeof(note), "\nwrite file error:%d\n", error);
  fwrite(note, 1, n, file);
  return false;
}

namespace {

namespace fs = boost::filesystem;

// Removes what `folder` holds, deepest first, entry by entry; false once the sweeps were stopped
// before it was done. Links are removed, never followed.
bool RemoveContents(const fs::path& folder) {
  boost::system::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    alog_internal::ReportFsError("boost::filesystem::directory_iterator", folder, ec);
    return true;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      alog_internal::ReportFsError("boost::filesystem::directory_iterator::increment", folder, ec);
      return true;
    }
    if (alog_internal::SweepsStopped()) return false;
    const fs::path path = it->path();
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && status.type() == fs::directory_file && !RemoveContents(path)) return false;
    fs::remove(path, ec);
    if (ec) alog_internal::ReportFsError("boost::filesystem::remove", path, ec);
    alog_internal::AfterSweptEntry();
  }
  return true;
}

// Removes an old day folder with everything in it. A sweep stopped meanwhile leaves the rest with
// the folder's times as they were (its removals changed them), so the next sweep still finds it
// old and finishes it.
void RemoveOldFolder(const fs::path& folder) {
  struct stat before {};
  const bool timed = lstat(folder.c_str(), &before) == 0;
  if (!RemoveContents(folder)) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (timed) utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return;
  }
  boost::system::error_code ec;
  fs::remove(folder, ec);
  if (ec) alog_internal::ReportFsError("boost::filesystem::remove", folder, ec);
  alog_internal::AfterSweptEntry();
}

}  // namespace

void AloggerAppender::SweepOldFiles(const std::string& folder, int64_t max_age) {
  std::lock_guard<std::mutex> lock(alog_internal::FolderMutex());
  const int64_t now = alog_wall_time().sec;

  boost::system::error_code ec;
  const fs::path dir(folder);
  if (!fs::is_directory(dir, ec)) return;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    alog_internal::ReportFsError("boost::filesystem::directory_iterator", dir, ec);
    return;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      alog_internal::ReportFsError("boost::filesystem::directory_iterator::increment", dir, ec);
      return;
    }
    // Given up where it stands: the next opening's sweep finds what is left.
    if (alog_internal::SweepsStopped()) return;
    const fs::path path = it->path();
    // Links are never followed or removed: only real files and folders of the log folder.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
      alog_internal::ReportFsError("boost::filesystem::symlink_status", path, ec);
      continue;
    }
    const bool is_file = status.type() == fs::regular_file;
    const bool is_folder = status.type() == fs::directory_file;
    if (!is_file && !is_folder) continue;
    if (is_file && path.extension().string() != ".log") continue;
    if (is_folder && !IsEightDigits(path.filename().string())) continue;

    const std::time_t mtime = fs::last_write_time(path, ec);
    if (ec) {
      alog_internal::ReportFsError("boost::filesystem::last_write_time", path, ec);
      continue;
    }
    if (!(mtime < now && now - mtime > max_age)) continue;
    if (is_file) {
      fs::remove(path, ec);
      if (ec) alog_internal::ReportFsError("boost::filesystem::remove", path, ec);
      alog_internal::AfterSweptEntry();
    } else {
      RemoveOldFolder(path);
    }
  }
}
