// A host executable whose "GetHandleVerifier" export returns null: the library checks handles
// with a verifier of its own.
#include <fcntl.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "verifier_probe.h"

extern "C" __attribute__((visibility("default"))) void* GetHandleVerifier() { return nullptr; }

namespace {

int OpenFd() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(NullExportHostTest, HandleTakenByTwoHoldersStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ProbeTakeTwice(OpenFd()), "Check failed: false\\. ");
}

TEST(NullExportHostTest, SingleOwnerOpensAndClosesCleanly) {
  int fd = OpenFd();
  ProbeHoldAndClose(fd);
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  ProbeSetToSameHandle(OpenFd());  // re-setting the held handle is no second take
  EXPECT_NE(nullptr, ProbeLibraryVerifier());
}

}  // namespace
