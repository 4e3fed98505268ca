/*
 * Stores samples sparsely, in an ordered map from value to count, and presents each value as a
 * bucket one wide. Counts wrap on overflow. The map is changed without a lock, so callers must
 * keep other threads out while recording or merging.
 */
#include "base/metrics/sample_map.h"

#include "base/numerics/wrapping_arithmetic.h"

namespace base {

SampleMap::SampleMap(uint64_t id) : HistogramSamples(id) {}

SampleMap::~SampleMap() = default;

void SampleMap::Record(Sample value, Count count) {
  Count& entry = sample_counts_[value];
  entry = WrappingAdd(entry, count);
  RecordMetadata(value, count);
}

HistogramSamples::Count SampleMap::GetCount(Sample value) const {
  auto found = sample_counts_.find(value);
  // Uses find, as indexing would insert an entry for a value that was merely asked about.
  return found == sample_counts_.end() ? 0 : found->second;
}

HistogramSamples::Count SampleMap::TotalCount() const {
  Count total = 0;
  for (const auto& entry : sample_counts_) total = WrappingAdd(total, entry.second);
  return total;
}

std::unique_ptr<SampleCountIterator> SampleMap::Iterator() const {
  return std::make_unique<SampleMapIterator>(sample_counts_);
}

bool SampleMap::AddSubtract(SampleCountIterator* iter, Operation op) {
  for (; !iter->Done(); iter->Next()) {
    Sample min, max;
    Count count;
    iter->Get(&min, &max, &count);
    // An entry (5, 6) fits, (5, 8) does not and stops the merge, with earlier entries kept. The
    // wrapping addition lets the largest value match the wrapped bound that SampleMapIterator
    // gives it.
    if (WrappingAdd(min, 1) != max) return false;
    Count& entry = sample_counts_[min];
    entry = op == ADD ? WrappingAdd(entry, count) : WrappingSubtract(entry, count);
  }
  return true;
}

SampleMapIterator::SampleMapIterator(const SampleToCountMap& sample_counts)
    : iter_(sample_counts.begin()), end_(sample_counts.end()) {
  // The first entry may be at 0, so skipping has to happen before the first Get as well as after
  // each step.
  SkipEmptyEntries();
}

bool SampleMapIterator::Done() const { return iter_ == end_; }

void SampleMapIterator::Next() {
  ++iter_;
  SkipEmptyEntries();
}

void SampleMapIterator::Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
                            HistogramSamples::Count* count) const {
  if (min) *min = iter_->first;
  // The exclusive bound of the largest value wraps, as a 32-bit bound would.
  if (max) *max = WrappingAdd(iter_->first, 1);
  if (count) *count = iter_->second;
}

void SampleMapIterator::SkipEmptyEntries() {
  while (iter_ != end_ && iter_->second == 0) ++iter_;
}

}  // namespace base
