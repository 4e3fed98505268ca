// A host that makes and lets go the kit again and again: once the let-go settled, the task
// tracking of the kit's threads is what the first cycle left, as each new thread takes over the
// record of the ended thread of its name.
#include <gtest/gtest.h>

#include "base/tracked_objects.h"
#include "kit/kit_lifetime.h"
#include "meeting_test_support.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

// The task-tracking records of named threads (the kit's own threads are all named).
size_t NamedThreadRecords() {
  size_t records = 0;
  for (const auto& thread : tracked_objects::ThreadData::SnapshotForTesting()) {
    if (thread.worker_thread_number == 0) ++records;
  }
  return records;
}

class CreateLetGoCycleTest : public MeetingKitTest {
 protected:
  // Logs in, so the kit's threads have posted and run tasks, then lets the kit go and makes it
  // anew once every teardown ended.
  void Cycle() {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    destroyOVConvena();
    ASSERT_TRUE(ov_testing::WaitUntil([] { return KitLifetime::Settled(); }));
    ASSERT_NO_FATAL_FAILURE(OpenKit());
  }
};

TEST_F(CreateLetGoCycleTest, ACycleLeavesNoTaskTrackingRecordOfTheKitsThreads) {
  ASSERT_TRUE(tracked_objects::ThreadData::TrackingStatus());
  ASSERT_NO_FATAL_FAILURE(Cycle());
  const size_t after_first = NamedThreadRecords();
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
  EXPECT_EQ(after_first, NamedThreadRecords());
}

}  // namespace
}  // namespace ovroom
