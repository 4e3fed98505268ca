#include "testing/private_x_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace ov_testing {

PrivateXServer::PrivateXServer() {
  int report[2];
  if (pipe(report) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(report[0]);
    std::string fd = std::to_string(report[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1280x800x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    return;
  }
  // Xvfb writes the display number and a newline once it accepts connections; EOF means it died.
  std::string number;
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(report[0]);
  if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { Kill(); }

void PrivateXServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace ov_testing
