#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_samples.h"

namespace base {

// One counter per bucket of a bucketed histogram. Counters are relaxed atomics, so threads that
// record concurrently lose no count and readers on other threads see whole values.
class SampleVector : public HistogramSamples {
 public:
  using Counters = std::vector<std::atomic<Count>>;

  SampleVector(uint64_t id, const BucketRanges* bucket_ranges);
  ~SampleVector() override;

  void Record(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

  Count GetCountAtIndex(size_t bucket_index) const;
  const BucketRanges* bucket_ranges() const { return bucket_ranges_; }

 protected:
  bool AddSubtract(SampleCountIterator* iter, Operation op) override;
  // The bucket holding `value`; the value must lie within the ranges.
  virtual size_t BucketIndex(Sample value) const;

 private:
  Counters counts_;
  const BucketRanges* const bucket_ranges_;
};

class SampleVectorIterator : public SampleCountIterator {
 public:
  SampleVectorIterator(const SampleVector::Counters* counts, const BucketRanges* bucket_ranges);

  bool Done() const override;
  void Next() override;
  void Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
           HistogramSamples::Count* count) const override;
  bool GetBucketIndex(size_t* index) const override;

 private:
  void SkipEmptyBuckets();

  const SampleVector::Counters* counts_;
  const BucketRanges* bucket_ranges_;
  size_t index_ = 0;
};

}  // namespace base
