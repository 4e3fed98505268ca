/*
 * Starts and ends logging for one folder. The constructor makes the folder, creates the stream
 * instance and then writes a banner through a record of its own; the destructor releases the
 * instance. Flush and StopSweeps pass straight to the appender.
 */
#include "alog/log_instance.h"

#include <boost/filesystem.hpp>

#include "alog/alog_stream.h"
#include "alog_build_info.h"
#include "alog_util.h"
#include "alogger_appender.h"

namespace {
constexpr int32_t kBannerLine = 47;
// Goes to the stream and into both names that LongestFilePath measures, so these must keep sharing
// it.
constexpr char kPrefix[] = "convena";
}  // namespace

std::string LogInstance::BannerText(int32_t level) {
  const std::string rule(51, '=');
  std::string banner;
  // The leading newline puts the rule on a line of its own, below the record's header.
  banner += "\n" + rule + "\n";
  banner += "[ModuleName] convena\n";
  banner += "[ModuleVersion] 1.0.0\n";
  banner += "[ProcessId] " + std::to_string(alog_pid()) + "\n";
  banner += std::string("[GitHashCode] ") + ALOG_GIT_COMMIT + "\n";
  banner += "[OVRtcVersion] \n";
  banner += "[VokVersion] \n";
  banner += "[LogLevel] " + std::to_string(level) + "\n";
  banner += rule;
  return banner;
}

void LogInstance::Flush() { alog_appender_flush(); }

// Builds today's file path and the staging file's path and returns the longer, the day's on a tie,
// so a length limit that holds for the result holds for both.
std::string LogInstance::LongestFilePath(const std::string& log_folder) {
  const std::string day =
      AloggerAppender::MakeLogFileName(alog_wall_time().sec, log_folder, kPrefix, "log");
  const std::string staging = AloggerAppender::StagingFileName(log_folder, kPrefix);
  return day.size() >= staging.size() ? day : staging;
}

void LogInstance::StopSweeps() { alog_appender_stop_sweeps(); }

LogInstance::LogInstance(const std::string& log_folder, int32_t level)
    : log_folder_(log_folder), level_(level) {
  // One level only; the appender creates missing parents itself. Failure is left to it.
  boost::system::error_code ec;
  const boost::filesystem::path folder(log_folder_);
  if (!boost::filesystem::exists(folder, ec)) boost::filesystem::create_directory(folder, ec);

  ALogStream::CreateInstance(log_folder_, kPrefix, level_);
  // Set before the banner, whose record passes __FILE__.
  if (ALogStream* instance = ALogStream::GetInstance()) instance->SetStripFilePath(true);

  ALogStream record;
  record.Init("convena", __FILE__, kBannerLine, nullptr, ALOG_LEVEL_INFO)
      << BannerText(level_) << ALOGEnd();
}

LogInstance::~LogInstance() { ALogStream::ReleaseInstance(); }
