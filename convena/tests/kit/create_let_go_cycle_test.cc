// A host that makes and lets go the kit again and again. Once the let-go settled, the task
// tracking of the kit's threads is what the first cycle left, as each new thread takes over the
// record of the ended thread of its name, and the heap holds one let-go root more per cycle.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <set>
#include <string>

#include "base/tracked_objects.h"
#include "kit/kit_lifetime.h"
#include "meeting_test_support.h"
#include "services/ov_convena.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

// The names of the task-tracking records of named threads (the kit's own threads are all named).
std::multiset<std::string> NamedThreadRecords() {
  std::multiset<std::string> records;
  for (const auto& thread : tracked_objects::ThreadData::SnapshotForTesting()) {
    if (thread.worker_thread_number == 0) records.insert(thread.thread_name);
  }
  return records;
}

class CreateLetGoCycleTest : public MeetingKitTest {
 protected:
  // Logs in, so the kit's threads have posted and run tasks, then lets the kit go and makes it
  // anew once every teardown ended. `records` gets the named threads' records in between, when
  // no kit thread runs: the next kit's threads take theirs at a moment of their own.
  void Cycle(std::multiset<std::string>* records) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    destroyOVConvena();
    ASSERT_TRUE(ov_testing::WaitUntil([] { return KitLifetime::Settled(); }));
    *records = NamedThreadRecords();
    ASSERT_NO_FATAL_FAILURE(OpenKit());
  }
};

TEST_F(CreateLetGoCycleTest, ACycleLeavesNoTaskTrackingRecordOfTheKitsThreads) {
  ASSERT_TRUE(tracked_objects::ThreadData::TrackingStatus());
  // A thread that never ran a task (the pre-room one, when nothing asked it) may have no record
  // after one cycle and one after the next: what counts is one record a name at most.
  std::multiset<std::string> records;
  for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(Cycle(&records));
  EXPECT_EQ(std::set<std::string>(records.begin(), records.end()).size(), records.size())
      << ::testing::PrintToString(records);
  EXPECT_EQ(1u, records.count("AuthService")) << ::testing::PrintToString(records);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator's count (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the heap holds for the program: the allocator's own count of live blocks.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

size_t LivingThreads() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = tasks ? readdir(tasks) : nullptr) count += entry->d_name[0] != '.';
  if (tasks) closedir(tasks);
  return count;
}

// A kit made with every service (the pre-room service's thread among them) and its log, then let
// go; back once every teardown ended and the threads it made are gone. No server answers.
void MakeAndLetGo(const OVConvenaOptions& options, size_t threads_at_rest) {
  IOVConvena* kit = createOVConvena();
  ASSERT_TRUE(kit->initialize(options));
  ASSERT_NE(kit->getAuthService(), nullptr);
  ASSERT_NE(kit->getPreRoomService(), nullptr);
  ASSERT_NE(kit->getRoomService(), nullptr);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return KitLifetime::Settled(); }));  // the log is open
  destroyOVConvena();
  ASSERT_TRUE(ov_testing::WaitUntil([] { return KitLifetime::Settled(); }));
  // A joined thread may stay listed for a moment.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return LivingThreads() <= threads_at_rest; }))
      << LivingThreads() << " threads, " << threads_at_rest << " at rest";
}

// What the header promises a cycle keeps: the let-go root, under 1 KB.
constexpr size_t kKeptPerCycle = 1024;
static_assert(sizeof(OVConvena) < kKeptPerCycle, "the let-go root is under 1 KB");

// What N cycles keep against 2N: the costs of the first cycles (the process-wide parts made once,
// the allocator's own caches) cancel out, so what is left is what each cycle keeps.
TEST(CreateLetGoMemoryTest, ACycleKeepsNoMoreThanTheLetGoRoot) {
  ov_testing::TempDir data;
  OVConvenaOptions options;
  options.appKey = "app-key-of-a-length-kept-on-the-heap";
  options.dataDirectory = data.Child("a-data-folder-whose-name-is-kept-on-the-heap");
  options.customHost = "http://127.0.0.1:1/a-path-long-enough-to-be-kept-on-the-heap/";
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(MakeAndLetGo(options, SIZE_MAX));
  const size_t threads_at_rest = LivingThreads();
  constexpr int kCycles = 40;
  size_t heap[3] = {HeapInUse(), 0, 0};
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < kCycles; ++i)
      ASSERT_NO_FATAL_FAILURE(MakeAndLetGo(options, threads_at_rest));
    heap[round] = HeapInUse();
  }
  const auto kept = [&](int round) {
    return static_cast<double>(static_cast<int64_t>(heap[round] - heap[0])) / (round * kCycles);
  };
  EXPECT_LE(kept(2), kKeptPerCycle) << kept(1) << " bytes a cycle over the first " << kCycles;
}

}  // namespace
}  // namespace ovroom
