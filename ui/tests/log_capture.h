// Sends the process-wide log to a file of the test's own, so a test can read what was logged.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "setup_base/log/log.h"
#include "testing/temp_dir.h"

namespace ui_test {

class LogCapture {
 public:
  LogCapture() {
    fd_ = ::open(dir_.Child("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    obase::Log_Impl::GetInstance()->SetLogDescriptor(fd_);
    obase::Log_Impl::GetInstance()->SetLevel(obase::LV_PRO);
  }
  ~LogCapture() {
    // The log keeps the number: point it at a descriptor that stays valid.
    obase::Log_Impl::GetInstance()->SetLogDescriptor(STDERR_FILENO);
    ::close(fd_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return ov_testing::FileContents(dir_.Child("log.txt")); }
  bool Holds(const std::string& part) const { return Text().find(part) != std::string::npos; }

 private:
  ov_testing::TempDir dir_;
  int fd_ = -1;
};

}  // namespace ui_test
