// Opens the kit's log in a folder with the "convena" prefix and writes the start banner; closes
// it again when destroyed.
#pragma once

#include <cstdint>
#include <string>

class LogInstance {
 public:
  LogInstance(const std::string& log_folder, int32_t level);
  ~LogInstance();
  LogInstance(const LogInstance&) = delete;
  LogInstance& operator=(const LogInstance&) = delete;

  // The banner written at opening, without the line header.
  static std::string BannerText(int32_t level);
  // Writes every line logged so far to the open log's file; nothing without an open log.
  static void Flush();
  // The longest path the log writes in `log_folder`, the longer of its day file's and its staging
  // file's: a folder that leaves no room for it under PATH_MAX cannot hold the log.
  static std::string LongestFilePath(const std::string& log_folder);
  // The process exits: every sweep of old log files gives up where it stands, leaving the rest to
  // the next opening's sweep, and none starts any more; returns once they ended (at most one
  // removal later).
  static void StopSweeps();

 private:
  std::string log_folder_;
  int32_t level_;
};
