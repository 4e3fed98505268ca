#include "mapping_fault_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace {

constexpr size_t kLength = 3 * 4096;

// A shared mapping of a file of kLength bytes, which the test then cuts to nothing.
char* MapCutFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, kLength) != 0) std::_Exit(20);
  void* mapped = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED || truncate(path.c_str(), 0) != 0) std::_Exit(21);
  return static_cast<char*>(mapped);
}

void (*CurrentHandler())(int) {
  struct sigaction current {};
  sigaction(SIGBUS, nullptr, &current);
  return current.sa_handler;
}

// A fault the guard hands on ends the process as the earlier SIGBUS handler does: the default
// one kills it with the signal; a sanitizer's, installed first in its builds, reports the fault
// and exits with its own status.
#if defined(__SANITIZE_THREAD__)
bool EndedByItsBusError(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 66; }
constexpr const char* kBusErrorReport = "ThreadSanitizer: BUS";
#elif defined(__SANITIZE_ADDRESS__)
bool EndedByItsBusError(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; }
constexpr const char* kBusErrorReport = "AddressSanitizer: BUS";
#else
bool EndedByItsBusError(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS; }
constexpr const char* kBusErrorReport = "";
#endif

// Each case in a child: a fault the guard does not absorb ends only that child.
TEST(MappingFaultGuard, AFaultInAGuardedRangeLandsInMemoryAndRaisesItsFlag) {
  ov_testing::TempDir dir;
  EXPECT_EXIT(
      {
        char* range = MapCutFile(dir.Child("cut"));
        std::atomic<bool> faulted{false};
        if (!alog_internal::GuardMapping(range, kLength, &faulted)) std::_Exit(2);
        range[5000] = 'x';  // past the cut end: would be SIGBUS
        if (!faulted.load() || range[5000] != 'x' || range[0] != '\0') std::_Exit(3);
        alog_internal::UnguardMapping(range);
        munmap(range, kLength);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MappingFaultGuard, FaultsElsewhereStillEndTheProcessWithSigbus) {
  ov_testing::TempDir dir;
  EXPECT_EXIT(
      {
        std::atomic<bool> faulted{false};
        void* guarded =
            mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!alog_internal::GuardMapping(guarded, kLength, &faulted)) std::_Exit(2);
        char* other = MapCutFile(dir.Child("cut"));
        other[5000] = 'x';
        std::_Exit(3);
      },
      EndedByItsBusError, kBusErrorReport);
}

TEST(MappingFaultGuard, TheEarlierHandlerIsBackOnceNothingIsGuarded) {
  EXPECT_EXIT(
      {
        static std::atomic<int> earlier_calls{0};
        struct sigaction earlier {};
        earlier.sa_handler = [](int) { earlier_calls.fetch_add(1); };
        sigemptyset(&earlier.sa_mask);
        sigaction(SIGBUS, &earlier, nullptr);
        std::atomic<bool> faulted{false};
        void* a =
            mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        void* b =
            mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!alog_internal::GuardMapping(a, kLength, &faulted)) std::_Exit(2);
        if (!alog_internal::GuardMapping(b, kLength, &faulted)) std::_Exit(3);
        if (CurrentHandler() == earlier.sa_handler) std::_Exit(4);
        // A signal that is no fault of a guarded range reaches the earlier handler.
        raise(SIGBUS);
        if (earlier_calls.load() != 1) std::_Exit(5);
        alog_internal::UnguardMapping(a);
        if (CurrentHandler() == earlier.sa_handler) std::_Exit(6);
        alog_internal::UnguardMapping(b);
        if (CurrentHandler() != earlier.sa_handler) std::_Exit(7);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
