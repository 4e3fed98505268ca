// What the appender's two files share beyond the class: alogger_appender.cc (opening, staging,
// closing) and alogger_appender_file.cc (the day's files and the sweep of old ones).
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace alog_internal {

// Serialises folder creation and the sweeps.
std::mutex& FolderMutex();

// Whether the sweeps were told to give up where they stand (the process exits or the library is
// unloaded); stays so once true.
bool SweepsStopped();
// Called by a sweep after each entry it removed (a test seam).
void AfterSweptEntry();

// Reports a failed file-system step as the level-5 "boost exception:" record.
void ReportFsError(const char* operation, const boost::filesystem::path& path,
                   const boost::system::error_code& ec);

// Writes seconds since the epoch as local "YYYY-MM-DD +zzzz HH:MM:SS" into out (empty if it does
// not fit).
void FormatLocalTime(int64_t seconds, char* out, size_t size);

}  // namespace alog_internal
