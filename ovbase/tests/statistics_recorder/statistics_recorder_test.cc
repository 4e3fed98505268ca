/*
 * Drives the process-wide histogram registry through the histogram factories, checking what a
 * caller gets back when a name is already taken. Each test registers names of its own, because a
 * registration made in one test is still there in the next, and reusing a name would turn a fresh
 * creation into a lookup. Callback entries and shared bucket ranges are checked through the
 * histograms that depend on them.
 */
#include "base/metrics/statistics_recorder.h"

#include <cerrno>
#include <vector>

#include "base/files/file.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sparse_histogram.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The registry is created once and never destroyed, so these tests run in a process of their own.
class StatisticsRecorderTest : public testing::Test {
 protected:
  void SetUp() override { StatisticsRecorder::InitializeForTesting(); }
};

TEST_F(StatisticsRecorderTest, ASecondHistogramOfARegisteredNameGivesWayToTheFirst) {
  EXPECT_TRUE(StatisticsRecorder::IsActive());
  HistogramBase* first = Histogram::GetOrCreate("Shared", 1, 100, 10, 0);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, StatisticsRecorder::Find("Shared"));
  EXPECT_EQ(first, Histogram::GetOrCreate("Shared", 1, 100, 10, 0));
  // A newcomer registered directly is deleted in favour of the registered one (ASan checks).
  HistogramBase* sparse_first = SparseHistogram::GetOrCreate("SharedSparse", 0);
  EXPECT_EQ(sparse_first, SparseHistogram::GetOrCreate("SharedSparse", 0));
}

TEST_F(StatisticsRecorderTest, AClashOfKindOrArgumentsGivesNull) {
  ASSERT_NE(nullptr, Histogram::GetOrCreate("Clash", 1, 100, 10, 0));
  // The registered histogram has 10 buckets from 1 to 100. A change of bucket count (11), of
  // minimum (2) or of class (linear with equal arguments) is enough to be refused, so a caller has
  // to handle null.
  EXPECT_EQ(nullptr, Histogram::GetOrCreate("Clash", 1, 100, 11, 0));
  EXPECT_EQ(nullptr, Histogram::GetOrCreate("Clash", 2, 100, 10, 0));
  EXPECT_EQ(nullptr, LinearHistogram::GetOrCreate("Clash", 1, 100, 10, 0));
  HistogramBase* sparse = SparseHistogram::GetOrCreate("ClashSparse", 0);
  EXPECT_EQ(nullptr, Histogram::GetOrCreate("ClashSparse", 1, 100, 10, 0));
  // The sparse factory hands out whatever is registered under the name.
  EXPECT_EQ(StatisticsRecorder::Find("Clash"), SparseHistogram::GetOrCreate("Clash", 0));
  EXPECT_EQ(sparse, StatisticsRecorder::Find("ClashSparse"));
}

TEST_F(StatisticsRecorderTest, EqualBoundsShareOneRangesObject) {
  auto* a = static_cast<Histogram*>(Histogram::GetOrCreate("RangesA", 1, 1000, 30, 0));
  auto* b = static_cast<Histogram*>(Histogram::GetOrCreate("RangesB", 1, 1000, 30, 0));
  auto* c = static_cast<Histogram*>(Histogram::GetOrCreate("RangesC", 1, 1000, 31, 0));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->bucket_ranges(), b->bucket_ranges());
  EXPECT_NE(a->bucket_ranges(), c->bucket_ranges());
}

TEST_F(StatisticsRecorderTest, TheCallbackFlagFollowsTheCallbackEntry) {
  std::vector<int32_t> seen;
  // The entry is set before the histogram exists, so the flag has to be picked up at creation.
  StatisticsRecorder::SetCallbackForTesting(
      "Called", [&seen](HistogramBase::Sample v) { seen.push_back(v); });
  HistogramBase* called = Histogram::GetOrCreate("Called", 1, 100, 10, 0);
  ASSERT_NE(nullptr, called);
  EXPECT_TRUE(called->flags() & HistogramBase::kCallbackFlag);
  called->Add(7);
  called->Add(-1);
  EXPECT_EQ((std::vector<int32_t>{7, 0}), seen);  // the callback sees the clamped value

  StatisticsRecorder::SetCallbackForTesting("Silent", {});
  // An empty callback counts as no callback: the flag the caller passes in is taken off again.
  HistogramBase* silent = SparseHistogram::GetOrCreate("Silent", HistogramBase::kCallbackFlag);
  EXPECT_FALSE(silent->flags() & HistogramBase::kCallbackFlag);

  // Emptying the entry also clears the flag on a histogram that already exists, so Add(8) leaves
  // `seen` at the two earlier values.
  StatisticsRecorder::SetCallbackForTesting("Called", {});
  EXPECT_FALSE(called->flags() & HistogramBase::kCallbackFlag);
  called->Add(8);
  EXPECT_EQ(2u, seen.size());
  EXPECT_FALSE(StatisticsRecorder::FindCallback("Called"));
}

TEST_F(StatisticsRecorderTest, UnknownFileErrorsGoToOneHistogram) {
  // Both codes map to the general failure, and the errno value itself is recorded as the sample:
  // EXDEV twice, ELOOP once. The exact counts hold only while nothing else in the process has
  // recorded these two.
  EXPECT_EQ(File::FILE_ERROR_FAILED, File::ErrnoToFileError(EXDEV));
  EXPECT_EQ(File::FILE_ERROR_FAILED, File::ErrnoToFileError(EXDEV));
  EXPECT_EQ(File::FILE_ERROR_FAILED, File::ErrnoToFileError(ELOOP));
  HistogramBase* errors = StatisticsRecorder::Find("PlatformFile.UnknownErrors.Posix");
  ASSERT_NE(nullptr, errors);
  EXPECT_EQ(2, errors->Snapshot()->GetCount(EXDEV));
  EXPECT_EQ(1, errors->Snapshot()->GetCount(ELOOP));
}

}  // namespace
}  // namespace base
