/*
 * Exercises the two sample stores: SampleVector, which counts into fixed buckets, and SampleMap,
 * which keeps one entry per value. Both expose their contents through iterators of half-open
 * ranges and exchange them through pickles or direct merging, which works only where an entry's
 * bounds match the receiving store. Beside the counts, each store carries a sum and a redundant
 * count, and the tests follow these through recording, merging and subtraction.
 */
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/sample_vector.h"
#include "base/pickle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Bounds 0, 1, 2, 3, 2147483647: three one-value buckets and one wide one.
std::unique_ptr<BucketRanges> SmallRanges() {
  // Five bounds delimit four buckets. Bound 0 is left at its initial zero.
  auto ranges = std::make_unique<BucketRanges>(5);
  for (int i = 1; i <= 3; ++i) ranges->set_range(i, i);
  ranges->set_range(4, 2147483647);
  // Has to follow the last set_range, since changing a bound does not refresh the stored checksum.
  ranges->ResetChecksum();
  return ranges;
}

struct Entry {
  int32_t min, max, count;
  bool operator==(const Entry& o) const { return min == o.min && max == o.max && count == o.count; }
};

// Empty buckets do not appear, because the iterator skips them.
std::vector<Entry> Entries(const HistogramSamples& samples) {
  std::vector<Entry> entries;
  for (auto it = samples.Iterator(); !it->Done(); it->Next()) {
    Entry e;
    it->Get(&e.min, &e.max, &e.count);
    entries.push_back(e);
  }
  return entries;
}

TEST(SampleVectorTest, ValuesFindTheirBucketByBisection) {
  auto ranges = SmallRanges();
  struct Case {
    // The value 3 sits on the inclusive lower edge of the last bucket, and 2147483646 is the
    // largest value below its exclusive upper edge.
    int32_t value;
    size_t bucket;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {2000000000, 3}, {2147483646, 3}};
  for (const auto& c : cases) {
    SampleVector samples(1, ranges.get());
    samples.Record(c.value, 1);
    EXPECT_EQ(1, samples.GetCountAtIndex(c.bucket)) << c.value;
    EXPECT_EQ(1, samples.GetCount(c.value)) << c.value;
  }
}

TEST(SampleVectorTest, TheSumIsFormedIn64Bits) {
  auto ranges = SmallRanges();
  SampleVector samples(1, ranges.get());
  // 70000 * 70000 is 4900000000, too large for 32 bits. The second record adds 2 to the sum and 1
  // to the count.
  samples.Record(70000, 70000);
  samples.Record(2, 1);
  EXPECT_EQ(4900000002, samples.sum());
  EXPECT_EQ(70001, samples.redundant_count());
  EXPECT_EQ(70001, samples.TotalCount());
}

// Threads record into stripes of their own while free ones last and share one beyond that; a
// thread's stripe passes to a later thread when it ends. No record may be lost on either road.
TEST(SampleVectorTest, SumAndCountStayExactAcrossMoreThreadsThanStripesAndTheirSuccessors) {
  auto ranges = SmallRanges();
  SampleVector samples(1, ranges.get());
  // More threads than stripes, so threads alive together can be forced to share. The second wave
  // starts after the first was joined and can take over its stripes.
  constexpr int kThreads = HistogramSamples::kStripes * 2 + 3;
  constexpr int kRecords = 5000;
  int64_t expected_sum = 0;
  for (int wave = 0; wave < 2; ++wave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&samples, t] {
        for (int i = 0; i < kRecords; ++i) samples.Record(t + 1, 1);
      });
      expected_sum += int64_t{t + 1} * kRecords;
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(expected_sum, samples.sum());
  EXPECT_EQ(2 * kThreads * kRecords, samples.redundant_count());
  EXPECT_EQ(2 * kThreads * kRecords, samples.TotalCount());

  // Adding into a fresh vector and subtracting it again must cancel exactly, whichever stripes the
  // records went into.
  SampleVector copy(1, ranges.get());
  copy.Add(samples);
  samples.Subtract(copy);
  EXPECT_EQ(0, samples.sum());
  EXPECT_EQ(0, samples.redundant_count());
}

TEST(SampleVectorTest, SerializesTheSumTheRedundantCountAndOneTriplePerUsedBucket) {
  auto ranges = SmallRanges();
  SampleVector samples(1, ranges.get());
  samples.Record(1, 2);
  samples.Record(7, 3);
  Pickle pickle;
  ASSERT_TRUE(samples.Serialize(&pickle));
  // The sum is 1 * 2 + 7 * 3 = 23, low word first, and the count is 2 + 3 = 5. Then come the
  // triples [1, 2) with 2 and [3, 2147483647) with 3; the value 7 survives only in the sum.
  const int32_t expected_words[] = {23, 0, 5, 1, 2, 2, 3, 2147483647, 3};  // sum as two words
  ASSERT_EQ(sizeof(expected_words), pickle.payload_size());
  EXPECT_EQ(0, memcmp(expected_words, pickle.payload(), sizeof(expected_words)));

  SampleVector copy(1, ranges.get());
  PickleReader reader(pickle);
  ASSERT_TRUE(copy.AddFromPickle(&reader));
  EXPECT_EQ(Entries(samples), Entries(copy));
  EXPECT_EQ(23, copy.sum());
  EXPECT_EQ(5, copy.redundant_count());
}

TEST(SampleVectorTest, MergingEntriesThatFitNoBucketFailsAndKeepsEarlierMatches) {
  auto ranges = SmallRanges();
  SampleMap sparse(1);
  // Matches bucket 0 exactly and is applied before the next entry fails; the merge is not rolled
  // back.
  sparse.Record(0, 4);
  sparse.Record(5, 1);  // a one-value entry where the vector has [3, 2147483647)
  Pickle pickle;
  sparse.Serialize(&pickle);
  SampleVector samples(1, ranges.get());
  PickleReader reader(pickle);
  EXPECT_FALSE(samples.AddFromPickle(&reader));
  EXPECT_EQ(4, samples.GetCountAtIndex(0));
  EXPECT_EQ(0, samples.GetCountAtIndex(3));

  SampleMap fitting(1);
  fitting.Record(2, 3);
  SampleVector merged(1, ranges.get());
  merged.Add(fitting);
  EXPECT_EQ(3, merged.GetCountAtIndex(2));
}

TEST(SampleVectorTest, APickleEndingBeforeTheTriplesChangesNothing) {
  auto ranges = SmallRanges();
  Pickle pickle;
  // Only the sum is present. It must not be applied alone when the count after it cannot be read.
  pickle.WriteInt64(9);
  SampleVector samples(1, ranges.get());
  PickleReader reader(pickle);
  EXPECT_FALSE(samples.AddFromPickle(&reader));
  EXPECT_EQ(0, samples.sum());
  EXPECT_EQ(0, samples.redundant_count());
}

TEST(SampleVectorTest, SubtractTakesAwayCountsAndMetadata) {
  auto ranges = SmallRanges();
  SampleVector total(1, ranges.get()), part(1, ranges.get());
  total.Record(1, 5);
  total.Record(3, 1);
  part.Record(1, 2);
  // Sum: 1 * 5 + 3 = 8, less 1 * 2, leaves 6. Count: 6 less 2 leaves 4.
  total.Subtract(part);
  EXPECT_EQ(3, total.GetCountAtIndex(1));
  EXPECT_EQ(1 * 3 + 3, total.sum());
  EXPECT_EQ(4, total.redundant_count());
}

TEST(SampleVectorTest, AnIteratorOverEmptyCountersIsDoneAtOnce) {
  auto ranges = SmallRanges();
  SampleVector samples(1, ranges.get());
  EXPECT_TRUE(samples.Iterator()->Done());
  samples.Record(2, 1);
  // The iterator starts on the first used bucket, so no Next call is needed to reach index 2.
  auto it = samples.Iterator();
  size_t index = 0;
  ASSERT_TRUE(it->GetBucketIndex(&index));
  EXPECT_EQ(2u, index);
}

TEST(SampleMapTest, EntriesEmptiedBySubtractionStayButAreSkipped) {
  SampleMap samples(7), taken(7);
  samples.Record(-3, 1);
  samples.Record(2147483647, 2);
  samples.Record(9, 1);
  taken.Record(9, 1);
  samples.Subtract(taken);
  EXPECT_EQ(0, samples.GetCount(9));
  // An entry spans value to value + 1. For 2147483647 that end wraps to the smallest int32_t,
  // written as a subtraction because its positive counterpart does not fit an int. The emptied
  // entry for 9 is absent.
  EXPECT_EQ((std::vector<Entry>{{-3, -2, 1}, {2147483647, -2147483647 - 1, 2}}), Entries(samples));
  EXPECT_EQ(3, samples.TotalCount());
  EXPECT_EQ(-3 + 2 * 2147483647LL, samples.sum());
}

TEST(SampleMapTest, RoundTripsThroughAPickleByteForByte) {
  SampleMap samples(7);
  samples.Record(-3, 1);
  samples.Record(5, 2);
  // Included because its upper bound wraps, and the reader has to accept that as a one-value
  // entry.
  samples.Record(2147483647, 1);
  Pickle first;
  samples.Serialize(&first);
  SampleMap copy(7);
  PickleReader reader(first);
  ASSERT_TRUE(copy.AddFromPickle(&reader));
  Pickle second;
  copy.Serialize(&second);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(0, memcmp(first.data(), second.data(), first.size()));
}

TEST(SampleMapTest, RefusesEntriesWiderThanOneValue) {
  auto ranges = SmallRanges();
  SampleVector vector(1, ranges.get());
  vector.Record(1, 1);
  // Its bucket covers many values, so the map cannot tell which one to count.
  vector.Record(5, 1);  // [3, 2147483647)
  SampleMap map(1);
  Pickle pickle;
  vector.Serialize(&pickle);
  PickleReader reader(pickle);
  EXPECT_FALSE(map.AddFromPickle(&reader));
  EXPECT_EQ(1, map.GetCount(1));  // the entry before the wide one was applied
}

}  // namespace
}  // namespace base
