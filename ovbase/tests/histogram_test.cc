/*
 * Tests bucketed and sparse histograms from creation to output. Factories check or clamp the
 * arguments and lay out bucket bounds, Add feeds the samples, and snapshots of them are checked,
 * pickled, merged or rendered as text, HTML and values. No statistics registry is active, so a
 * factory call builds a new object even for a name used before, and several tests rely on that.
 * Histograms pass through Keep or KeepBucketed, which hold them until the process ends.
 */
#include "base/metrics/histogram.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/metrics/histogram_samples.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Histograms live for the process, as their callers keep them.
HistogramBase* Keep(HistogramBase* histogram) {
  // The vector itself is allocated and not freed, so no destructor runs at exit and the histograms
  // stay reachable.
  static std::vector<HistogramBase*>* kept = new std::vector<HistogramBase*>();
  kept->push_back(histogram);
  return histogram;
}

// A kept histogram of a bucketed factory (null stays null).
Histogram* KeepBucketed(HistogramBase* histogram) {
  // The cast is unchecked, so only results of the Histogram and LinearHistogram factories may come
  // here, not sparse ones.
  return static_cast<Histogram*>(Keep(histogram));
}

std::vector<int32_t> Bounds(const Histogram* histogram) {
  std::vector<int32_t> bounds;
  // Runs up to and including bucket_count, because n buckets have n + 1 bounds.
  for (size_t i = 0; i <= histogram->bucket_count(); ++i) bounds.push_back(histogram->ranges(i));
  return bounds;
}

constexpr int32_t kMax = 2147483647;

// Each layout starts at 0, covers min to max and closes with kMax. Exponential bounds grow by a
// ratio: after 29 two steps remain to 100, and the root of 29 * 100 is 53.9, giving 54. Linear
// bounds use equal steps: 99 / 8 = 12.375, so 1, 13.375 and 25.75 round to 1, 13 and 26.
TEST(BucketRangesTest, LayoutsTable) {
  struct Case {
    bool linear;
    int32_t min, max;
    size_t count;
    std::vector<int32_t> bounds;
  } cases[] = {
      {false, 1, 100, 10, {0, 1, 2, 3, 5, 9, 16, 29, 54, 100, kMax}},
      {true, 1, 3, 4, {0, 1, 2, 3, kMax}},
      {true, 1, 100, 10, {0, 1, 13, 26, 38, 51, 63, 75, 88, 100, kMax}},
  };
  for (const auto& c : cases) {
    Histogram* h =
        KeepBucketed(c.linear ? LinearHistogram::GetOrCreate("t", c.min, c.max, c.count, 0)
                              : Histogram::GetOrCreate("t", c.min, c.max, c.count, 0));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.bounds, Bounds(h)) << c.linear << " " << c.max;
    EXPECT_TRUE(h->bucket_ranges()->HasValidChecksum());
  }

  // At the low end the growth ratio is too small to reach a new integer, so the bounds advance by
  // one until the ratio takes over.
  std::vector<int32_t> wide = Bounds(KeepBucketed(Histogram::GetOrCreate("w", 1, 1000000, 50, 0)));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 7, 9, 12, 16, 21}),
            std::vector<int32_t>(wide.begin(), wide.begin() + 11));
  EXPECT_EQ((std::vector<int32_t>{759255, 1000000, kMax}),
            std::vector<int32_t>(wide.end() - 3, wide.end()));

  // From 1 to 1099 there are 1098 steps for 1100 buckets, so each bound up to 1099 equals its
  // index.
  std::vector<int32_t> each =
      Bounds(KeepBucketed(LinearHistogram::GetOrCreate("e", 1, 1099, 1100, 0)));
  for (int32_t v = 0; v <= 1099; ++v) ASSERT_EQ(v, each[static_cast<size_t>(v)]);
}

TEST(BucketRangesTest, ChecksumIsAnUninvertedCrc32SeededWithTheEntryCount) {
  // Ten buckets have eleven bounds, which is where the seed 11 comes from.
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("c", 1, 100, 10, 0));
  std::vector<uint8_t> bytes;
  for (int32_t bound : Bounds(h)) {
    // Bounds are fed low byte first, whatever the byte order of the machine.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(bound) >> shift));
    }
  }
  // zlib inverts before and after; undoing both gives the plain table update.
  uint32_t expected = ~static_cast<uint32_t>(
      crc32(~11u & 0xFFFFFFFFu, bytes.data(), static_cast<uInt>(bytes.size())));
  EXPECT_EQ(expected, h->bucket_ranges()->checksum());
}

TEST(HistogramTest, ArgumentsAreClampedAndUnusableOnesRefused) {
  // The minimum rises to 1 because bucket 0 is reserved for smaller values, and the maximum falls
  // to kMax - 1 because kMax is the closing bound.
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("clamped", 0, kMax, 20000, 0));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, h->declared_min());
  EXPECT_EQ(kMax - 1, h->declared_max());
  EXPECT_EQ(16383u, h->bucket_count());
  // Two buckets are too few: the ones below min and from max upward leave none for the range
  // between. An empty or reversed range is refused as well.
  EXPECT_EQ(nullptr, Histogram::GetOrCreate("two", 1, 10, 2, 0));
  EXPECT_EQ(nullptr, LinearHistogram::GetOrCreate("two", 1, 10, 2, 0));
  EXPECT_EQ(nullptr, Histogram::GetOrCreate("flat", 5, 5, 10, 0));
  EXPECT_EQ(nullptr, LinearHistogram::GetOrCreate("flat", 7, 3, 10, 0));
}

TEST(HistogramTest, SamplesOutsideTheRangesAreClampedAndNonPositiveCountsIgnored) {
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("clamp", 1, 100, 10, 0));
  // -5 is recorded as 0 and kMax as kMax - 1, the largest value below the closing bound. The sum
  // is formed from these clamped values, so it equals kMax - 1.
  h->Add(-5);
  h->Add(kMax);
  h->AddCount(3, 0);
  h->AddCount(3, -1);
  std::unique_ptr<HistogramSamples> snapshot = h->Snapshot();
  // Valid because a bucketed histogram takes its snapshots as a SampleVector.
  const auto& vector = static_cast<const SampleVector&>(*snapshot);
  EXPECT_EQ(1, vector.GetCountAtIndex(0));
  EXPECT_EQ(1, vector.GetCountAtIndex(9));
  EXPECT_EQ(2, vector.TotalCount());
  EXPECT_EQ(kMax - 1, vector.sum());
}

TEST(HistogramTest, WithoutARegistryEveryCallBuildsANewHistogram) {
  EXPECT_FALSE(StatisticsRecorder::IsActive());
  EXPECT_EQ(nullptr, StatisticsRecorder::Find("same"));
  HistogramBase* first = KeepBucketed(Histogram::GetOrCreate("same", 1, 100, 10, 0));
  // Both objects are kept alive, so different addresses really mean different histograms.
  HistogramBase* second = KeepBucketed(Histogram::GetOrCreate("same", 1, 100, 10, 0));
  EXPECT_NE(first, second);
  EXPECT_NE(Keep(SparseHistogram::GetOrCreate("sparse", 0)),
            Keep(SparseHistogram::GetOrCreate("sparse", 0)));
  EXPECT_FALSE(StatisticsRecorder::FindCallback("same"));
}

TEST(HistogramTest, RendersHeaderBarsPercentagesAndFoldedEmptyBuckets) {
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("Render", 1, 100, 10, 1));
  // The bars show density, not plain counts. The 3 falls in [3, 5) and gives 1 / 2, the 5 falls in
  // [5, 9) and gives 1 / 4, so the second bar is half of the 72 columns. The figure in braces is
  // the share of samples in earlier buckets, and runs of empty buckets fold into one line.
  h->Add(3);
  h->Add(5);
  std::string text;
  h->WriteText(&text);
  EXPECT_EQ(
      "Histogram: Render recorded 2 samples, average = 4.0 (flags = 0x1)\n"
      "0  ... \n"
      "3  " +
          std::string(72, '-') +
          "O (1 = 50.0%) {0.0%}\n"
          "5  " +
          std::string(36, '-') + "O" + std::string(36, ' ') +
          " (1 = 50.0%) {50.0%}\n"
          "9  ... \n",
      text);
  std::string html;
  h->WriteHtml(&html);
  EXPECT_EQ(0u, html.find("<PRE>Histogram: Render recorded 2 samples"));
  EXPECT_NE(std::string::npos, html.find("<br>0  ... <br>3  "));
  // The closing tag is six characters long, so this places it at the very end.
  EXPECT_EQ(html.size() - 6, html.rfind("</PRE>"));
}

TEST(HistogramTest, AnEmptyHistogramRendersOneFoldedLine) {
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("Empty", 1, 100, 10, 0));
  std::string text;
  h->WriteText(&text);
  EXPECT_EQ("Histogram: Empty recorded 0 samples\n0 ... \n", text);
}

TEST(HistogramTest, AnEmptyLabelledLinearHistogramDrawsAnEmptyBarAtZeroPercent) {
  // The null text ends the table, not the value 0, which the first entry uses too. The value 3 has
  // no label and is printed as a number.
  const LinearHistogram::Description labels[] = {{0, "zero"}, {1, "one"}, {2, "two"}, {0, nullptr}};
  Histogram* h = KeepBucketed(LinearHistogram::GetOrCreate("Labelled", 1, 3, 4, 0, labels));
  std::string text;
  h->WriteText(&text);
  // Empty buckets with a label are left out, so only the unlabelled one at 3 appears. With no
  // samples the percentages must come out as 0.0 and not as the result of a division by zero.
  EXPECT_EQ(
      "Histogram: Labelled recorded 0 samples\n3 O" + std::string(72, ' ') + " (0 = 0.0%) {0.0%}\n",
      text);
  h->Add(1);
  text.clear();
  h->WriteText(&text);
  EXPECT_NE(std::string::npos, text.find("\none  " + std::string(72, '-') + "O (1 = 100.0%)"));
}

TEST(HistogramTest, HexFlagPrintsBoundsInHexAndHidesItselfInTheHeader) {
  // Bit 0x8000 selects hexadecimal bounds and is masked from the header, which shows 0x1. The
  // layout gives each value up to 1098 a bucket of its own, so 255 appears as 0xff.
  Histogram* h = KeepBucketed(LinearHistogram::GetOrCreate("Hex", 1, 1099, 1100, 0x8001));
  h->Add(255);
  std::string text;
  h->WriteText(&text);
  EXPECT_EQ(0u, text.find("Histogram: Hex recorded 1 samples, average = 255.0 (flags = 0x1)\n"));
  EXPECT_NE(std::string::npos, text.find("\n0xff  -"));
}

TEST(HistogramTest, ConsistencyBitsForBrokenRangesAndCountDeltas) {
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("Consistent", 1, 100, 10, 0));
  // One sample makes both counts 1. The redundant count then moves to 6, 7 and -5, differences of
  // 5, 6 and -6; only those beyond five either way are reported.
  h->Add(4);
  std::unique_ptr<HistogramSamples> snapshot = h->Snapshot();
  EXPECT_EQ(HistogramBase::NO_INCONSISTENCIES, h->CheckConsistency(*snapshot));
  snapshot->IncreaseRedundantCount(5);  // lock-free recording may drift by this much
  EXPECT_EQ(HistogramBase::NO_INCONSISTENCIES, h->CheckConsistency(*snapshot));
  snapshot->IncreaseRedundantCount(1);
  EXPECT_EQ(HistogramBase::COUNT_HIGH_ERROR, h->CheckConsistency(*snapshot));
  snapshot->IncreaseRedundantCount(-12);
  EXPECT_EQ(HistogramBase::COUNT_LOW_ERROR, h->CheckConsistency(*snapshot));

  Histogram* broken = KeepBucketed(Histogram::GetOrCreate("Broken", 1, 100, 10, 0));
  // The bounds become 0, 1, 2, 1, 5 and so on, which breaks the rising order. The checksum is
  // deliberately not reset, so that its error bit is set as well.
  const_cast<BucketRanges*>(broken->bucket_ranges())->set_range(3, 1);
  std::unique_ptr<HistogramSamples> empty = broken->Snapshot();
  EXPECT_EQ(HistogramBase::BUCKET_ORDER_ERROR | HistogramBase::RANGE_CHECKSUM_ERROR,
            broken->CheckConsistency(*empty));
}

TEST(HistogramTest, SamplesRoundTripThroughAPickleByteForByte) {
  Histogram* source = KeepBucketed(Histogram::GetOrCreate("Trip", 1, 1000000, 50, 0));
  // 5000000 lies above the declared maximum and goes to the last bucket, but still enters the sum
  // in full. Equal bytes therefore prove that sum, counts and bounds all survived.
  for (int32_t v : {0, 1, 7, 7, 500, 999999, 5000000}) source->Add(v);
  Pickle first;
  source->Snapshot()->Serialize(&first);
  Histogram* target = KeepBucketed(Histogram::GetOrCreate("Trip", 1, 1000000, 50, 0));
  PickleReader reader(first);
  ASSERT_TRUE(target->AddFromPickle(&reader));
  Pickle second;
  target->Snapshot()->Serialize(&second);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(0, memcmp(first.data(), second.data(), first.size()));

  // Its bounds end at 1000, so an entry such as the one from 759255 to 1000000 finds no matching
  // bucket.
  Histogram* narrower = KeepBucketed(Histogram::GetOrCreate("Trip", 1, 1000, 50, 0));
  PickleReader mismatched(first);
  EXPECT_FALSE(narrower->AddFromPickle(&mismatched));
}

TEST(HistogramTest, WriteInfoDescribesNameFlagsArgumentsAndChecksum) {
  Histogram* h = KeepBucketed(LinearHistogram::GetOrCreate("Info", 1, 3, 4, 1));
  Pickle pickle;
  ASSERT_TRUE(h->WriteInfo(&pickle));
  PickleReader reader(pickle);
  std::string name;
  int32_t flags, min, max;
  uint64_t count;
  uint32_t checksum;
  // The chained conditions read left to right, in the order in which the fields were written.
  ASSERT_TRUE(reader.ReadString(&name) && reader.ReadInt(&flags) && reader.ReadInt(&min) &&
              reader.ReadInt(&max) && reader.ReadUInt64(&count) && reader.ReadUInt32(&checksum));
  EXPECT_EQ("Info", name);
  EXPECT_EQ(1, flags);
  EXPECT_EQ(1, min);
  EXPECT_EQ(3, max);
  EXPECT_EQ(4u, count);
  EXPECT_EQ(h->bucket_ranges()->checksum(), checksum);
  // Nothing may follow the checksum. Reusing min here is harmless, as it was compared above.
  EXPECT_FALSE(reader.ReadInt(&min));
}

TEST(HistogramTest, ParametersAndBucketDataAsValues) {
  Histogram* h = KeepBucketed(LinearHistogram::GetOrCreate("Data", 1, 3, 4, 0));
  h->AddCount(2, 3);
  // 9 exceeds the maximum and lands in the last bucket, yet adds its full value: 2 * 3 + 9 = 15,
  // with 3 + 1 = 4 samples. Buckets without samples are not listed.
  h->Add(9);
  DictionaryValue params;
  h->DescribeParameters(&params);
  DictionaryValue expected_params;
  expected_params.SetStringDirect("type", "LINEAR_HISTOGRAM");
  expected_params.SetIntDirect("min", 1);
  expected_params.SetIntDirect("max", 3);
  expected_params.SetIntDirect("bucket_count", 4);
  EXPECT_TRUE(params.Equals(&expected_params));

  int32_t count = 0;
  int64_t sum = 0;
  ListValue buckets;
  h->GetBucketData(&count, &sum, &buckets);
  EXPECT_EQ(4, count);
  EXPECT_EQ(15, sum);
  ListValue expected;
  auto* two = new DictionaryValue();
  two->SetIntDirect("low", 2);
  two->SetIntDirect("high", 3);
  two->SetIntDirect("count", 3);
  // The list takes ownership of the appended dictionary, so it is not deleted here.
  expected.Append(two);
  auto* last = new DictionaryValue();  // the last bucket has no "high"
  last->SetIntDirect("low", 3);
  last->SetIntDirect("count", 1);
  expected.Append(last);
  EXPECT_TRUE(buckets.Equals(&expected));
}

TEST(HistogramTest, ConcurrentAddsLoseNoCount) {
  Histogram* h = KeepBucketed(Histogram::GetOrCreate("Threads", 1, 1000, 20, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([h, t] {
      // The largest value is 706, below the maximum of 1000. The snapshot is taken after the
      // joins, so both counts must be exactly 8 * 20000 = 160000, without any drift.
      for (int i = 0; i < 20000; ++i) h->Add(t * 100 + i % 7);
    });
  }
  for (auto& thread : threads) thread.join();
  std::unique_ptr<HistogramSamples> snapshot = h->Snapshot();
  EXPECT_EQ(160000, snapshot->TotalCount());
  EXPECT_EQ(160000, snapshot->redundant_count());
  EXPECT_EQ(HistogramBase::NO_INCONSISTENCIES, h->CheckConsistency(*snapshot));
}

// The name hash is made of the first eight bytes of the MD5 digest, with the first byte as the
// highest. A type number outside the known ones must still give a printable name.
TEST(HistogramTest, TypeNamesAndNameHash) {
  EXPECT_STREQ("CUSTOM_HISTOGRAM",
               HistogramBase::HistogramTypeToString(HistogramBase::CUSTOM_HISTOGRAM));
  EXPECT_STREQ("UNKNOWN",
               HistogramBase::HistogramTypeToString(static_cast<HistogramBase::HistogramType>(9)));
  // MD5("") = d41d8cd98f00b204...
  EXPECT_EQ(0xd41d8cd98f00b204u, HistogramBase::HashMetricName(""));
  EXPECT_EQ(HistogramBase::HashMetricName("Trip"),
            KeepBucketed(Histogram::GetOrCreate("Trip", 1, 10, 5, 0))->NameHash());
}

TEST(SparseHistogramTest, RecordsEveryValueUnchangedAndRendersFromTheLargestValue) {
  HistogramBase* h = Keep(SparseHistogram::GetOrCreate("Sparse", 1));
  h->Add(-3);
  h->Add(5);
  h->Add(5);
  // A zero count is ignored, so no line for 7 appears.
  h->AddCount(7, 0);
  std::string text;
  h->WriteText(&text);
  // With no buckets the bars follow the plain counts: two samples at 5 fill 72 columns and one at
  // -3 fills 36. The header leaves out the average.
  EXPECT_EQ(
      "Histogram: Sparse recorded 3 samples (flags = 0x1)\n"
      "-3 " +
          std::string(36, '-') + "O" + std::string(36, ' ') +
          " (1 = 33.3%)\n"
          "5  " +
          std::string(72, '-') + "O (2 = 66.7%)\n",
      text);
  // A sparse histogram has no declared range or bucket count to compare with.
  EXPECT_FALSE(h->MatchesArguments(1, 100, 10));
  EXPECT_EQ(HistogramBase::SPARSE_HISTOGRAM, h->GetHistogramType());
}

TEST(SparseHistogramTest, EmptyRendersTheHeaderOnlyAndDescribesNothing) {
  HistogramBase* h = Keep(SparseHistogram::GetOrCreate("SparseEmpty", 0));
  std::string html;
  h->WriteHtml(&html);
  EXPECT_EQ("<PRE>Histogram: SparseEmpty recorded 0 samples<br></PRE>", html);
  DictionaryValue params;
  h->DescribeParameters(&params);
  EXPECT_TRUE(params.empty());
  // The -1 values show that GetBucketData leaves its outputs untouched instead of writing zeros.
  int32_t count = -1;
  int64_t sum = -1;
  ListValue buckets;
  h->GetBucketData(&count, &sum, &buckets);
  EXPECT_EQ(-1, count);
  EXPECT_EQ(-1, sum);
  Pickle info;
  h->WriteInfo(&info);
  PickleReader reader(info);
  std::string name;
  int32_t flags = -1;
  EXPECT_TRUE(reader.ReadString(&name) && reader.ReadInt(&flags));
  EXPECT_EQ("SparseEmpty", name);
  EXPECT_EQ(0, flags);
}

TEST(SparseHistogramTest, ConcurrentAddsLoseNoCount) {
  HistogramBase* h = Keep(SparseHistogram::GetOrCreate("SparseThreads", 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([h] {
      // Thirteen values, -6 to 6, make the threads compete for the same few entries while these
      // are first being created.
      for (int i = 0; i < 20000; ++i) h->Add(i % 13 - 6);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(160000, h->Snapshot()->TotalCount());
}

TEST(SparseHistogramTest, MergesPickledSamplesAndOtherSamples) {
  HistogramBase* source = Keep(SparseHistogram::GetOrCreate("SparseSource", 0));
  source->Add(183);
  source->Add(-1);
  Pickle pickle;
  source->Snapshot()->Serialize(&pickle);
  HistogramBase* target = Keep(SparseHistogram::GetOrCreate("SparseTarget", 0));
  PickleReader reader(pickle);
  ASSERT_TRUE(target->AddFromPickle(&reader));
  // Brings in the same samples a second time by the direct route, so each value ends with a count
  // of 2 and the sum is 2 * (183 - 1) = 364.
  target->AddSamples(*source->Snapshot());
  std::unique_ptr<HistogramSamples> merged = target->Snapshot();
  EXPECT_EQ(2, merged->GetCount(183));
  EXPECT_EQ(2, merged->GetCount(-1));
  EXPECT_EQ(2 * 182, merged->sum());
}

}  // namespace
}  // namespace base
