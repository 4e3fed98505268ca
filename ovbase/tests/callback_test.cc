/*
 * Tests closures, the atomic reference count and recorded source locations. Copies of a closure
 * share one bound state, and the tests see the end of that state through a DestroyCounter moved
 * into the lambda. The counter writes to an int in the test body, so that int is declared before
 * the closures and outlives them.
 */
#include "base/callback.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/location.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts how often it is destroyed, so the destroy routine can be observed.
struct DestroyCounter {
  explicit DestroyCounter(int* count) : count(count) {}
  // Takes over the pointer and nulls the source, so temporaries moved on the way into the closure
  // add nothing and only the last holder counts.
  DestroyCounter(DestroyCounter&& other) noexcept : count(other.count) { other.count = nullptr; }
  DestroyCounter(const DestroyCounter& other) = delete;
  ~DestroyCounter() {
    if (count) ++*count;
  }
  int* count;
};

TEST(ClosureTest, RunsBoundFunctionWithArguments) {
  int result = 0;
  Closure closure = BindClosure([](int* out, int a, int b) { *out = a + b; }, &result, 2, 3);
  closure.Run();
  EXPECT_EQ(5, result);
}

TEST(ClosureTest, CopiesShareStateDestroyedOnceOnLastRelease) {
  int destroyed = 0;
  int runs = 0;
  // Kept on the heap so the first closure can be destroyed in mid-test while its copy lives on.
  auto first = std::make_unique<Closure>(
      MakeClosure([counter = DestroyCounter(&destroyed), &runs] { ++runs; }));
  Closure copy = *first;
  EXPECT_TRUE(copy.Equals(*first));
  first.reset();
  EXPECT_EQ(0, destroyed);
  copy.Run();
  EXPECT_EQ(1, runs);
  copy.Reset();
  EXPECT_EQ(1, destroyed);
  EXPECT_TRUE(copy.is_null());
}

TEST(ClosureTest, OwnedObjectFreedWithoutRunning) {
  int destroyed = 0;
  {
    Closure closure = MakeClosure([counter = DestroyCounter(&destroyed)] { FAIL(); });
  }
  EXPECT_EQ(1, destroyed);
}

TEST(ClosureTest, ResetOnEmptyClosureDoesNothing) {
  Closure closure;
  closure.Reset();
  EXPECT_TRUE(closure.is_null());
  EXPECT_TRUE(closure.Equals(Closure()));
}

TEST(ClosureTest, SelfAssignmentKeepsState) {
  int destroyed = 0;
  Closure closure = MakeClosure([counter = DestroyCounter(&destroyed)] {});
  Closure& alias = closure;
  // Releasing the old state before taking the new one would destroy it here, since both sides hold
  // the same single reference.
  closure = alias;
  EXPECT_EQ(0, destroyed);
  EXPECT_FALSE(closure.is_null());
  closure.Reset();
  EXPECT_EQ(1, destroyed);
}

TEST(ClosureTest, AssignmentReleasesOldState) {
  int destroyed_a = 0, destroyed_b = 0;
  Closure a = MakeClosure([counter = DestroyCounter(&destroyed_a)] {});
  Closure b = MakeClosure([counter = DestroyCounter(&destroyed_b)] {});
  a = b;
  EXPECT_EQ(1, destroyed_a);
  EXPECT_EQ(0, destroyed_b);
  EXPECT_TRUE(a.Equals(b));
}

TEST(ClosureTest, CopiesReleasedOnManyThreadsDestroyOnce) {
  int destroyed = 0;
  Closure original = MakeClosure([counter = DestroyCounter(&destroyed)] {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Eight threads each make and drop 1000 copies while the original is reset, so the last
    // release can fall on any thread. The joins come before the plain int is read.
    threads.emplace_back([copy = original]() mutable {
      for (int i = 0; i < 1000; ++i) {
        Closure inner = copy;
      }
    });
  }
  original.Reset();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, destroyed);
}

TEST(AtomicRefCountTest, DecrementReportsZero) {
  AtomicRefCount count{0};
  AtomicRefCountInc(&count);
  EXPECT_TRUE(AtomicRefCountIsOne(&count));
  AtomicRefCountInc(&count);
  EXPECT_FALSE(AtomicRefCountIsOne(&count));
  // The count stands at 2: the first call leaves 1 and returns false, the second reaches 0 and
  // returns true.
  EXPECT_FALSE(AtomicRefCountDec(&count));
  EXPECT_TRUE(AtomicRefCountDec(&count));
}

TEST(LocationTest, DefaultIsUnknown) {
  Location location;
  EXPECT_STREQ("Unknown", location.function_name());
  EXPECT_STREQ("Unknown", location.file_name());
  EXPECT_EQ(-1, location.line_number());
  EXPECT_EQ(nullptr, location.program_counter());
}

TEST(LocationTest, FromHereRecordsThisPlace) {
  // Names the line just below, so FROM_HERE must stay directly under it.
  int line = __LINE__ + 1;
  Location location = FROM_HERE;
  // gtest compiles a TEST body into a method called TestBody.
  EXPECT_STREQ("TestBody", location.function_name());
  EXPECT_NE(nullptr, std::strstr(location.file_name(), "callback_test.cc"));
  EXPECT_EQ(line, location.line_number());
  EXPECT_NE(nullptr, location.program_counter());
  Location copy(location);
  EXPECT_EQ(location.program_counter(), copy.program_counter());
  EXPECT_EQ(location.line_number(), copy.line_number());
}

}  // namespace
}  // namespace base
