/*
 * Declares samples storage for histograms without fixed buckets, along with the iterator that
 * walks it. The iterator reads the live map rather than a copy, so the SampleMap must outlive it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/metrics/histogram_samples.h"

namespace base {

// One counter per distinct value; an entry stays (possibly at 0) once created.
class SampleMap : public HistogramSamples {
 public:
  explicit SampleMap(uint64_t id);
  ~SampleMap() override;

  void Record(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

 protected:
  // Only single-value entries (max = min + 1) fit.
  bool AddSubtract(SampleCountIterator* iter, Operation op) override;

 private:
  // Key order is what gives the iterator its ascending walk, which merging into a bucketed
  // SampleVector relies on.
  std::map<Sample, Count> sample_counts_;
};

class SampleMapIterator : public SampleCountIterator {
 public:
  using SampleToCountMap = std::map<HistogramSamples::Sample, HistogramSamples::Count>;

  explicit SampleMapIterator(const SampleToCountMap& sample_counts);

  bool Done() const override;
  void Next() override;
  void Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
           HistogramSamples::Count* count) const override;

 private:
  // Moves on to the next entry with a nonzero count, or to the end.
  void SkipEmptyEntries();

  SampleToCountMap::const_iterator iter_;
  const SampleToCountMap::const_iterator end_;
};

}  // namespace base
