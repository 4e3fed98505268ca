// A host executable without a "GetHandleVerifier" export.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "verifier_probe.h"

namespace {

int OpenFd() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(NoExportHostTest, OwnVerifierChecksNothingAndClosesHandles) {
  int fd = OpenFd();
  ProbeHoldAndClose(fd);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_NE(nullptr, ProbeLibraryVerifier());

  int shared = OpenFd();
  ProbeTakeTwice(shared);  // not detected: nothing is tracked
  EXPECT_TRUE(IsOpen(shared));
}

TEST(NoExportHostTest, FailingSystemCloseStillStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ProbeTakeTwiceAndCloseBoth(OpenFd()), "Check failed: false\\. ");
}

TEST(NoExportHostTest, SameHandleAndInvalidHandleChangeNothing) {
  int fd = OpenFd();
  ProbeSetToSameHandle(fd);
  EXPECT_FALSE(IsOpen(fd));  // closed once, by the holder's destruction
  EXPECT_EQ(EACCES, ProbeSetInvalidKeepsErrno(EACCES));
}

}  // namespace
