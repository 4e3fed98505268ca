// A host executable whose "GetHandleVerifier" export returns its own verifier: the library uses
// it for every holder operation.
#include <fcntl.h>
#include <unistd.h>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "verifier_probe.h"

namespace {

class HostVerifier : public base::win::HandleVerifierInterface {
 public:
  // The holder's close arrives here, so this has to really close the descriptor: counting alone
  // would leave it open and fail the fcntl check in the test.
  bool CloseHandle(base::win::Handle handle) override {
    ++closes;
    return close(handle) == 0;
  }
  void TrackHandle(base::win::Handle, const void*, const void*, const void*) override { ++tracks; }
  void UntrackHandle(base::win::Handle, const void*, const void*, const void*) override {
    ++untracks;
  }
  void Disable() override {}
  void CheckHandleClosing(base::win::Handle) override {}

  int closes = 0;
  int tracks = 0;
  int untracks = 0;
};

HostVerifier g_host_verifier;

}  // namespace

// The cast to the interface comes before the conversion to void*, so the pointer carries the
// address of the interface part, which is what a cast back to the interface needs.
extern "C" __attribute__((visibility("default"))) void* GetHandleVerifier() {
  return static_cast<base::win::HandleVerifierInterface*>(&g_host_verifier);
}

namespace {

// The counters are global and nothing resets them, so the expected values of 1 hold for a single
// hold and close in the whole process.
TEST(ObjectExportHostTest, EveryCallLandsInTheHostVerifier) {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ProbeHoldAndClose(fd);
  EXPECT_EQ(1, g_host_verifier.tracks);
  EXPECT_EQ(1, g_host_verifier.untracks);
  EXPECT_EQ(1, g_host_verifier.closes);
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  EXPECT_EQ(static_cast<void*>(static_cast<base::win::HandleVerifierInterface*>(&g_host_verifier)),
            ProbeLibraryVerifier());
}

}  // namespace
