// Runs in its own process: slot numbers are handed out once per process.
#include "base/threading/thread_local_storage.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

std::vector<int> g_destroyed;
ThreadLocalStorage::Slot* g_other_slot = nullptr;
ThreadLocalStorage::Slot* g_sticky_slot = nullptr;
int g_sticky_calls = 0;

void RecordDestroyed(void* value) {
  g_destroyed.push_back(static_cast<int>(reinterpret_cast<intptr_t>(value)));
}

void SetOtherSlot(void* value) {
  RecordDestroyed(value);
  g_other_slot->Set(reinterpret_cast<void*>(intptr_t{99}));
}

void ResetOwnSlot(void*) {
  ++g_sticky_calls;
  g_sticky_slot->Set(reinterpret_cast<void*>(intptr_t{1}));
}

// Tests run in order in this process; the first one sees the first slots.
TEST(ThreadLocalStorageTest, A_SlotsAreNumberedFromOne) {
  ThreadLocalStorage::Slot first(nullptr);
  ThreadLocalStorage::Slot second(nullptr);
  EXPECT_EQ(1, first.slot_number());
  EXPECT_EQ(2, second.slot_number());
  EXPECT_TRUE(first.initialized());
}

TEST(ThreadLocalStorageTest, B_ValuesArePerThread) {
  ThreadLocalStorage::Slot slot(nullptr);
  slot.Set(reinterpret_cast<void*>(intptr_t{5}));
  void* seen_elsewhere = reinterpret_cast<void*>(intptr_t{1});
  std::thread other([&] {
    seen_elsewhere = slot.Get();
    slot.Set(reinterpret_cast<void*>(intptr_t{6}));
  });
  other.join();
  EXPECT_EQ(nullptr, seen_elsewhere);
  EXPECT_EQ(reinterpret_cast<void*>(intptr_t{5}), slot.Get());
}

TEST(ThreadLocalStorageTest, C_DestructorSettingAnotherSlotCausesOneMorePass) {
  static ThreadLocalStorage::Slot other(&RecordDestroyed);
  static ThreadLocalStorage::Slot setter(&SetOtherSlot);
  g_other_slot = &other;
  g_destroyed.clear();
  std::thread thread([] { setter.Set(reinterpret_cast<void*>(intptr_t{7})); });
  thread.join();
  // The setter's destructor ran first pass; the value it set was destroyed in the next pass.
  ASSERT_EQ(2u, g_destroyed.size());
  EXPECT_EQ(7, g_destroyed[0]);
  EXPECT_EQ(99, g_destroyed[1]);
}

TEST(ThreadLocalStorageTest, D_DestructorThatAlwaysResetsStopsAfterAllPasses) {
  static ThreadLocalStorage::Slot sticky(&ResetOwnSlot);
  g_sticky_slot = &sticky;
  g_sticky_calls = 0;
  std::thread thread([] { sticky.Set(reinterpret_cast<void*>(intptr_t{1})); });
  thread.join();
  EXPECT_EQ(ThreadLocalStorage::kThreadLocalStorageSize, g_sticky_calls);
}

TEST(ThreadLocalStorageTest, E_ThreadThatNeverTouchedASlotRunsNoDestructor) {
  static ThreadLocalStorage::Slot watched(&RecordDestroyed);
  g_destroyed.clear();
  std::thread thread([] {});
  thread.join();
  EXPECT_TRUE(g_destroyed.empty());
}

TEST(ThreadLocalStorageTest, F_TheLastSlotIsAFatalCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // Slots up to 255 are fine; the 256th number stops the process.
        for (;;) ThreadLocalStorage::Slot slot(nullptr);
      },
      "Check failed: slot_ < kThreadLocalStorageSize \\(256 vs\\. 256\\)");
}

}  // namespace
}  // namespace base
