/*
 * Tests task accounting: a post is tallied as a birth under its location and thread, and an
 * execution as a run on the thread that carried it out, with queue and run times in milliseconds.
 * Activity comes from real threads or from direct calls, mostly under a fake clock that stands
 * still until Advance moves it; a test then takes a snapshot and looks up threads by name and
 * locations by line. Records outlive their threads and belong to the whole process, so tests that
 * depend on worker numbers or start-up switches run in a child process that exits with the
 * verdict.
 */
#include "base/tracked_objects.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/callback.h"
#include "base/command_line.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace tracked_objects {
namespace {

using base::TimeDelta;

std::atomic<int64_t> g_fake_now_us{1000000000};

base::TimeTicks FakeNow() { return base::TimeTicks::FromInternalValue(g_fake_now_us.load()); }

// Takes milliseconds while the clock counts microseconds: Advance(2) adds 2000. Tasks call it on
// the loop thread to pretend that they took that long.
void Advance(int64_t ms) { g_fake_now_us += ms * 1000; }

// Counts finished tasks for the test thread to wait on, with a deadline.
class Completions {
 public:
  void Done() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++done_;
    condition_.notify_all();
  }
  // done_ is never reset, so count is a running total: fences.WaitFor(2) after WaitFor(1) waits
  // for one more. The false result after 10 seconds lets a stuck loop fail the test instead of
  // hanging it.
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return condition_.wait_for(hold, std::chrono::seconds(10), [&] { return done_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int done_ = 0;
};

const ThreadData::ThreadSnapshot* FindThread(const std::vector<ThreadData::ThreadSnapshot>& all,
                                             const std::string& name) {
  for (const auto& thread : all) {
    if (thread.thread_name == name) return &thread;
  }
  return nullptr;
}

// Compares line numbers alone, so locations to be told apart have to stand on different lines.
const ThreadData::RunSnapshot* FindRun(const ThreadData::ThreadSnapshot& thread, int line) {
  for (const auto& run : thread.runs) {
    if (run.location.line_number() == line) return &run;
  }
  return nullptr;
}

const ThreadData::BirthSnapshot* FindBirth(const ThreadData::ThreadSnapshot& thread, int line) {
  for (const auto& birth : thread.births) {
    if (birth.location.line_number() == line) return &birth;
  }
  return nullptr;
}

class TaskTrackingTest : public testing::Test {
 protected:
  void SetUp() override {
    base::time_internal::SetTicksNowForTesting(&FakeNow);
    base::PlatformThread::SetName("TrackingTestMain");
  }
  void TearDown() override { base::time_internal::SetTicksNowForTesting(nullptr); }
};

TEST_F(TaskTrackingTest, TalliesBirthsAndRunsPerLocationOnRealLoops) {
  base::Thread thread("TrackedLoop");
  ASSERT_TRUE(thread.Start());
  base::scoped_refptr<base::SingleThreadTaskRunner> runner = thread.task_runner();
  Completions gate_opened, fences;
  // A task is tallied after it returns, before the next one starts: a fence task posted behind
  // the measured ones tells the test their tallies are in.
  auto post_fence = [runner, &fences] {
    runner->PostTask(FROM_HERE, base::MakeClosure([&fences] { fences.Done(); }));
  };

  // The loop waits at a gate while everything is posted at one clock reading.
  runner->PostTask(FROM_HERE, base::MakeClosure([&gate_opened] { gate_opened.WaitFor(1); }));
  const base::Location same_place = FROM_HERE;
  for (int i = 0; i < 3; ++i) {
    runner->PostTask(same_place, base::MakeClosure([] { Advance(2); }));
  }
  // A task that spends 5 ms itself and 100 ms in a nested stopwatch, as a nested run loop does.
  const base::Location nesting = FROM_HERE;
  runner->PostTask(nesting, base::MakeClosure([] {
                     Advance(5);
                     TaskStopwatch nested;
                     nested.Start();
                     Advance(100);
                     nested.Stop();
                   }));
  post_fence();
  gate_opened.Done();
  ASSERT_TRUE(fences.WaitFor(1));

  // Delayed tasks are measured from their due time: one run on time, one 20 ms late.
  const base::Location on_time = FROM_HERE;
  // The delayed task posts the fence itself, so the fence runs after it and its tally is in when
  // the count rises.
  runner->PostDelayedTask(on_time, base::MakeClosure(post_fence), TimeDelta::FromMilliseconds(50));
  Advance(50);
  runner->PostTask(FROM_HERE, base::MakeClosure([] {}));  // wakes the loop to look at the clock
  ASSERT_TRUE(fences.WaitFor(2));
  const base::Location late = FROM_HERE;
  runner->PostDelayedTask(late, base::MakeClosure(post_fence), TimeDelta::FromMilliseconds(50));
  Advance(70);
  runner->PostTask(FROM_HERE, base::MakeClosure([] {}));
  ASSERT_TRUE(fences.WaitFor(3));
  thread.Stop();

  std::vector<ThreadData::ThreadSnapshot> all = ThreadData::SnapshotForTesting();
  const ThreadData::ThreadSnapshot* poster = FindThread(all, "TrackingTestMain");
  const ThreadData::ThreadSnapshot* loop_thread = FindThread(all, "TrackedLoop");
  ASSERT_TRUE(poster && loop_thread);
  const ThreadData::BirthSnapshot* births = FindBirth(*poster, same_place.line_number());
  ASSERT_NE(nullptr, births);
  EXPECT_EQ(3, births->birth_count);

  const ThreadData::RunSnapshot* repeated = FindRun(*loop_thread, same_place.line_number());
  ASSERT_NE(nullptr, repeated);
  EXPECT_EQ("TrackingTestMain", repeated->birth_thread_name);
  EXPECT_EQ(3, repeated->stats.run_count);
  EXPECT_EQ(6, repeated->stats.run_duration_sum);
  EXPECT_EQ(2, repeated->stats.run_duration_max);
  EXPECT_EQ(2, repeated->stats.run_duration_sample);
  // The tasks take 2 ms each and were posted at one reading, so they wait for none, one and two
  // earlier ones: 0, 2 and 4.
  EXPECT_EQ(0 + 2 + 4, repeated->stats.queue_duration_sum);
  EXPECT_EQ(4, repeated->stats.queue_duration_max);
  EXPECT_EQ(3, repeated->stats.sample_weight);

  const ThreadData::RunSnapshot* nested = FindRun(*loop_thread, nesting.line_number());
  ASSERT_NE(nullptr, nested);
  // The task moved the clock by 105 ms, but the 100 measured by the nested stopwatch are taken
  // off. It queued behind three tasks of 2 ms, hence the 6 below.
  EXPECT_EQ(5, nested->stats.run_duration_sum);
  EXPECT_EQ(5, nested->stats.run_duration_sample);
  EXPECT_EQ(6, nested->stats.queue_duration_sample);

  const ThreadData::RunSnapshot* punctual = FindRun(*loop_thread, on_time.line_number());
  const ThreadData::RunSnapshot* delayed = FindRun(*loop_thread, late.line_number());
  ASSERT_TRUE(punctual && delayed);
  EXPECT_EQ(0, punctual->stats.queue_duration_sum);
  EXPECT_EQ(20, delayed->stats.queue_duration_sum);
  EXPECT_EQ(20, delayed->stats.queue_duration_sample);
}

TEST_F(TaskTrackingTest, LocationsOfOneFileAndLineShareABirthRecord) {
  static const char kFile[] = "shared_file.cc";
  BirthRecord* first = ThreadData::RecordBirth(base::Location("First", kFile, 7, nullptr));
  // File and line identify a location and the function name does not, so this adds a second birth
  // to the first record.
  BirthRecord* second = ThreadData::RecordBirth(base::Location("Second", kFile, 7, nullptr));
  BirthRecord* other_line = ThreadData::RecordBirth(base::Location("First", kFile, 8, nullptr));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, first->birth_count());
  EXPECT_NE(first, other_line);
  EXPECT_EQ("TrackingTestMain", first->birth_thread()->thread_name());
}

TEST_F(TaskTrackingTest, NamingAThreadThatHasAWorkerRecordKeepsItsName) {
  std::string name;
  std::thread worker([&name] {
    // The birth forces a worker record on the still unnamed thread; the name set afterwards comes
    // too late to replace it.
    ASSERT_NE(nullptr, ThreadData::RecordBirth(FROM_HERE));
    base::PlatformThread::SetName("LateName");
    name = ThreadData::Get()->thread_name();
  });
  worker.join();
  EXPECT_EQ(0u, name.find("WorkerThread-")) << name;
}

TEST_F(TaskTrackingTest, EveryNamedThreadButBrokerEventGetsARecordUnderItsName) {
  // The excluded name is matched whole and with its case: one more letter or lower-case letters
  // give a normal record.
  struct Case {
    const char* name;
    bool named_record;
  } cases[] = {{"BrokerEvent", false}, {"BrokerEventX", true}, {"brokerevent", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays "none" when the thread's own name is missing from the snapshot; the birth below then
    // brings out the name of the record it gets.
    std::string record_name = "none";
    std::thread thread([&] {
      base::PlatformThread::SetName(c.name);
      // Naming alone leaves no trace of an unnamed thread; a post then needs a record.
      for (const auto& snapshot : ThreadData::SnapshotForTesting()) {
        if (snapshot.thread_name == c.name) record_name = snapshot.thread_name;
      }
      if (record_name == "none" && ThreadData::RecordBirth(FROM_HERE))
        record_name = ThreadData::Get()->thread_name();
    });
    thread.join();
    if (c.named_record) {
      EXPECT_EQ(c.name, record_name);
    } else {
      EXPECT_EQ(0u, record_name.find("WorkerThread-")) << record_name;
    }
  }
}

// Thread, birth and run records together.
size_t CountRecords() {
  size_t records = 0;
  for (const auto& thread : ThreadData::SnapshotForTesting()) {
    records += 1 + thread.births.size() + thread.runs.size();
  }
  return records;
}

TEST_F(TaskTrackingTest, AThreadStartedAgainUnderItsNameTakesOverTheEndedThreadsRecord) {
  const base::Location posted_from = FROM_HERE;
  // Posting from the same location lets births and runs fall into existing records as well, so a
  // restart should add none at all.
  auto run_one_task_on_a_new_thread = [&posted_from] {
    base::Thread thread("Restarted");
    ASSERT_TRUE(thread.Start());
    Completions ran;
    thread.task_runner()->PostTask(posted_from, base::MakeClosure([&ran] { ran.Done(); }));
    ASSERT_TRUE(ran.WaitFor(1));
    // Done is called inside the task, before its run is tallied. Stop waits for the thread to end,
    // so the tally is in and the record free before the next thread starts.
    thread.Stop();
  };
  run_one_task_on_a_new_thread();
  // The process may already hold records of other tests, so the count is compared with this
  // baseline: one run before it, four after, five in the tally.
  const size_t after_first = CountRecords();
  for (int i = 0; i < 4; ++i) run_one_task_on_a_new_thread();
  EXPECT_EQ(after_first, CountRecords());

  std::vector<ThreadData::ThreadSnapshot> all = ThreadData::SnapshotForTesting();
  size_t named = 0;
  for (const auto& thread : all) named += thread.thread_name == "Restarted" ? 1 : 0;
  EXPECT_EQ(1u, named);
  const ThreadData::ThreadSnapshot* restarted = FindThread(all, "Restarted");
  ASSERT_NE(nullptr, restarted);
  const ThreadData::RunSnapshot* runs = FindRun(*restarted, posted_from.line_number());
  ASSERT_NE(nullptr, runs);
  EXPECT_EQ(5, runs->stats.run_count);  // the statistics go on across the threads
}

TEST(RunStatsTest, SumsWrapWhileMaximaAndTheFirstSampleHold) {
  RunStats stats;
  // The arguments are queue time, run time and the number that decides sampling: a run replaces
  // the sample when that number % the weight is 0, and the weight goes up by one per run here. At
  // weight 1 the remainder is 0 for any number, so the first run is sampled.
  stats.RecordDurations(2147483647, 2147483647, 0);
  stats.RecordDurations(2147483647, 2147483647, 1);  // 1 % 2 != 0: the sample stays
  RunStats::Snapshot snapshot = stats.GetSnapshot();
  EXPECT_EQ(2, snapshot.run_count);
  EXPECT_EQ(2, snapshot.sample_weight);
  EXPECT_EQ(-2, snapshot.run_duration_sum);  // 2 x (2^31 - 1) in 32 bits
  EXPECT_EQ(-2, snapshot.queue_duration_sum);
  EXPECT_EQ(2147483647, snapshot.run_duration_max);
  EXPECT_EQ(2147483647, snapshot.queue_duration_sample);
  stats.RecordDurations(3, 4, 3);  // 3 % 3 == 0: replaces the sample
  snapshot = stats.GetSnapshot();
  EXPECT_EQ(4, snapshot.run_duration_sample);
  EXPECT_EQ(3, snapshot.queue_duration_sample);
  // The wrapped sums simply go on: -2 + 4 = 2 and -2 + 3 = 1.
  EXPECT_EQ(2, snapshot.run_duration_sum);
  EXPECT_EQ(1, snapshot.queue_duration_sum);
}

// Worker numbering and the timing decision are once per process: these run in a child process.
class TaskTrackingProcessTest : public testing::Test {
 protected:
  // This style runs the test binary again for the child, so records and numbers from earlier tests
  // do not exist there.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Gives an unnamed thread a worker record by recording a birth on it and returns that record's
// name. before_exit runs while the thread still holds the record; the join makes sure the thread
// has ended before the caller goes on.
std::string WorkerNameOf(const std::function<void()>& before_exit = {}) {
  std::string name;
  std::thread worker([&] {
    ThreadData::RecordBirth(FROM_HERE);
    name = ThreadData::Get()->thread_name();
    if (before_exit) before_exit();
  });
  worker.join();
  return name;
}

void ReuseWorkerRecordsAndExit() {
  // Named first, so that the main thread does not use up a worker number.
  base::PlatformThread::SetName("main");
  bool ok = WorkerNameOf() == "WorkerThread-1";
  ok = ok && WorkerNameOf() == "WorkerThread-1";  // recycled: the counter did not advance
  // Two at once: one takes the retired record, the other a new number.
  std::mutex mutex;
  std::condition_variable both_named;
  int named = 0;
  // Keeps both threads alive until both have a record. If one ended early, the other could take
  // its record over and both would be WorkerThread-1.
  auto hold_until_both = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    ++named;
    both_named.notify_all();
    both_named.wait_for(hold, std::chrono::seconds(10), [&] { return named == 2; });
  };
  std::string a, b;
  // The outer threads record nothing themselves; the inner ones they start get the records, and
  // which of them comes first is open.
  std::thread first([&] { a = WorkerNameOf(hold_until_both); });
  std::thread second([&] { b = WorkerNameOf(hold_until_both); });
  first.join();
  second.join();
  ok = ok && ((a == "WorkerThread-1" && b == "WorkerThread-2") ||
              (a == "WorkerThread-2" && b == "WorkerThread-1"));
  // Four threads ended with two worker records between them.
  size_t workers = 0;
  for (const auto& thread : ThreadData::SnapshotForTesting()) {
    if (thread.worker_thread_number > 0) ++workers;
  }
  ok = ok && workers == 2;
  _exit(ok ? 0 : 1);
}

TEST_F(TaskTrackingProcessTest, AnEndedWorkerRecordIsReusedByTheNextUnnamedThread) {
  EXPECT_EXIT(ReuseWorkerRecordsAndExit(), testing::ExitedWithCode(0), "");
}

void TallyWithTimingOffAndExit() {
  base::CommandLine::Init(0, nullptr);
  base::CommandLine::ForCurrentProcess()->ParseFromArgv({"prog", "--profiler-timing=0"});
  base::PlatformThread::SetName("main");
  base::time_internal::SetTicksNowForTesting(&FakeNow);
  // Now() returns null although the fake clock is installed: the switch wins.
  bool ok = ThreadData::Now().is_null();
  BirthRecord* birth = ThreadData::RecordBirth(FROM_HERE);
  ok = ok && birth != nullptr;
  base::TrackingInfo info(birth, ThreadData::Now(), base::TimeTicks());
  TaskStopwatch stopwatch;
  stopwatch.Start();
  // These 30 ms must not reach the run time, while the run itself is still counted.
  Advance(30);
  stopwatch.Stop();
  ThreadData::RecordRun(info, stopwatch);
  ok = ok && stopwatch.RunDurationMs() == 0;
  std::vector<ThreadData::ThreadSnapshot> all = ThreadData::SnapshotForTesting();
  const ThreadData::ThreadSnapshot* me = FindThread(all, "main");
  ok = ok && me && me->runs.size() == 1 && me->runs[0].stats.run_count == 1 &&
       me->runs[0].stats.run_duration_sum == 0 && me->runs[0].stats.queue_duration_max == 0;
  _exit(ok ? 0 : 1);
}

TEST_F(TaskTrackingProcessTest, ProfilerTimingZeroTalliesWithoutTimes) {
  EXPECT_EXIT(TallyWithTimingOffAndExit(), testing::ExitedWithCode(0), "");
}

void CheckTimingOnAndExit() {
  base::CommandLine::Init(0, nullptr);
  // Just the exact text 0 turns timing off; 00 is zero as a number but not as a string, so times
  // stay on.
  base::CommandLine::ForCurrentProcess()->ParseFromArgv({"prog", "--profiler-timing=00"});
  base::PlatformThread::SetName("main");
  base::time_internal::SetTicksNowForTesting(&FakeNow);
  _exit(ThreadData::Now().is_null() ? 1 : 0);
}

TEST_F(TaskTrackingProcessTest, AnyOtherProfilerTimingValueKeepsTimesOn) {
  EXPECT_EXIT(CheckTimingOnAndExit(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tracked_objects
