#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_base.h"

namespace base {

class SampleVector;

// A histogram with exponentially growing buckets. Recording takes no lock: counters are atomics.
class Histogram : public HistogramBase {
 public:
  // The largest bucket count allowed, exclusive.
  static constexpr size_t kBucketCount_MAX = 16384;

  // The histogram of that name; null when the name is taken by a histogram of other arguments or
  // kind, or when the arguments cannot describe buckets (fewer than 3, or no span).
  static HistogramBase* GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);
  static HistogramBase* GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);

  // Fills `ranges` with exponentially growing bounds from `minimum` to `maximum`.
  static void InitializeBucketRanges(Sample minimum, Sample maximum, BucketRanges* ranges);

  ~Histogram() override;

  uint64_t NameHash() const override;
  HistogramType GetHistogramType() const override;
  bool MatchesArguments(Sample expected_minimum, Sample expected_maximum,
                        size_t expected_bucket_count) const override;
  void AddCount(Sample value, Count count) override;
  void AddSamples(const HistogramSamples& samples) override;
  bool AddFromPickle(PickleReader* reader) override;
  int32_t CheckConsistency(const HistogramSamples& samples) const override;
  std::unique_ptr<HistogramSamples> Snapshot() const override;
  void WriteHtml(std::string* output) const override;
  void WriteText(std::string* output) const override;
  bool WriteInfo(Pickle* pickle) const override;
  void DescribeParameters(DictionaryValue* params) const override;
  void GetBucketData(Count* count, int64_t* sum, ListValue* buckets) const override;

  virtual Sample ranges(size_t i) const;
  virtual size_t bucket_count() const;

  Sample declared_min() const { return declared_min_; }
  Sample declared_max() const { return declared_max_; }
  const BucketRanges* bucket_ranges() const { return bucket_ranges_; }

 protected:
  Histogram(const std::string& name, Sample minimum, Sample maximum, const BucketRanges* ranges);

  // Clamps the factory arguments to what buckets can hold; false when they describe no buckets.
  static bool InspectConstructionArguments(Sample* minimum, Sample* maximum, size_t* bucket_count);

  virtual bool ShowEmptyBucket(size_t i) const;
  virtual double BucketDensity(Count current, size_t i) const;
  virtual std::string BucketLabel(size_t i) const;

 private:
  std::unique_ptr<SampleVector> SnapshotSampleVector() const;
  void WriteAsciiImpl(const std::string& newline, std::string* output) const;
  void WriteAsciiHeader(const SampleVector& samples, Count sample_count, std::string* output) const;
  void WriteAsciiBucketContext(int64_t past, Count current, int64_t remaining, size_t i,
                               std::string* output) const;

  const BucketRanges* const bucket_ranges_;
  const Sample declared_min_;
  const Sample declared_max_;
  std::unique_ptr<SampleVector> samples_;
};

// A histogram with equal-width buckets and optional text labels.
class LinearHistogram : public Histogram {
 public:
  // A label for one sample; a table of them ends with an entry whose text is null.
  struct Description {
    Sample sample;
    const char* description;
  };

  static HistogramBase* GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags,
                                    const Description* descriptions);
  static HistogramBase* GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);

  // Fills `ranges` with equal-width bounds from `minimum` to `maximum`.
  static void InitializeBucketRanges(Sample minimum, Sample maximum, BucketRanges* ranges);

  ~LinearHistogram() override;

  HistogramType GetHistogramType() const override;

 protected:
  bool ShowEmptyBucket(size_t i) const override;
  double BucketDensity(Count current, size_t i) const override;
  std::string BucketLabel(size_t i) const override;

 private:
  LinearHistogram(const std::string& name, Sample minimum, Sample maximum,
                  const BucketRanges* ranges);

  std::map<Sample, std::string> bucket_description_;
};

}  // namespace base
