/*
 * Counts samples per bucket, with the bounds held in a BucketRanges that this code points to but
 * does not own, so it must outlive the vector and its iterators. Record finds the bucket by binary
 * search and bumps its atomic counter, then updates the totals. Merging matches entries to buckets
 * by their exact bounds.
 */
#include "base/metrics/sample_vector.h"

#include "base/logging.h"
#include "base/numerics/wrapping_arithmetic.h"

namespace base {

namespace {

// Runs inside the initializer list, so an empty range set is caught before the counters are
// allocated.
size_t CheckedBucketCount(const BucketRanges* bucket_ranges) {
  CHECK_GE(bucket_ranges->bucket_count(), 1u);
  return bucket_ranges->bucket_count();
}

}  // namespace

SampleVector::SampleVector(uint64_t id, const BucketRanges* bucket_ranges)
    : HistogramSamples(id),
      counts_(CheckedBucketCount(bucket_ranges)),
      bucket_ranges_(bucket_ranges) {}

SampleVector::~SampleVector() = default;

void SampleVector::Record(Sample value, Count count) {
  counts_[BucketIndex(value)].fetch_add(count, std::memory_order_relaxed);
  RecordMetadata(value, count);
}

HistogramSamples::Count SampleVector::GetCount(Sample value) const {
  return GetCountAtIndex(BucketIndex(value));
}

HistogramSamples::Count SampleVector::TotalCount() const {
  Count total = 0;
  for (const auto& count : counts_)
    total = WrappingAdd(total, count.load(std::memory_order_relaxed));
  return total;
}

HistogramSamples::Count SampleVector::GetCountAtIndex(size_t bucket_index) const {
  return counts_[bucket_index].load(std::memory_order_relaxed);
}

std::unique_ptr<SampleCountIterator> SampleVector::Iterator() const {
  return std::make_unique<SampleVectorIterator>(&counts_, bucket_ranges_);
}

// Walks entries and buckets side by side, so entries must come in ascending order. With bounds 0,
// 1, 3, 7 the entry (1, 3) skips bucket 0 and lands in bucket 1; (2, 3) passes bucket 1, finds
// bucket 2 starting beyond it, and fails.
bool SampleVector::AddSubtract(SampleCountIterator* iter, Operation op) {
  size_t index = 0;
  while (index < counts_.size() && !iter->Done()) {
    Sample min, max;
    Count count;
    iter->Get(&min, &max, &count);
    if (min == bucket_ranges_->range(index) && max == bucket_ranges_->range(index + 1)) {
      if (op == ADD) {
        counts_[index].fetch_add(count, std::memory_order_relaxed);
      } else {
        counts_[index].fetch_sub(count, std::memory_order_relaxed);
      }
      iter->Next();
    } else if (min > bucket_ranges_->range(index)) {
      ++index;
    } else {
      return false;
    }
  }
  // Entries left over once the buckets run out also mean failure.
  return iter->Done();
}

size_t SampleVector::BucketIndex(Sample value) const {
  size_t bucket_count = bucket_ranges_->bucket_count();
  CHECK_GE(bucket_count, 1u);
  // A value outside the bounds ends the process here, so callers must clamp first.
  CHECK_GE(value, bucket_ranges_->range(0));
  CHECK_LT(value, bucket_ranges_->range(bucket_count));
  size_t under = 0;
  size_t over = bucket_count;
  size_t mid;
  for (;;) {
    mid = under + (over - under) / 2;
    // Throughout, range(under) <= value < range(over); the search ends when the two are
    // neighbours. For value 4 in bounds 0, 1, 3, 7, under goes 0, 1, 2, and bucket 2 (3 to 6) is
    // returned.
    if (mid == under) break;
    if (bucket_ranges_->range(mid) <= value) {
      under = mid;
    } else {
      over = mid;
    }
  }
  CHECK_GT(bucket_ranges_->range(mid + 1), value);
  return mid;
}

SampleVectorIterator::SampleVectorIterator(const SampleVector::Counters* counts,
                                           const BucketRanges* bucket_ranges)
    : counts_(counts), bucket_ranges_(bucket_ranges) {
  // Get reads the bound after the current bucket, so the ranges must cover every counter.
  CHECK_GE(bucket_ranges_->bucket_count(), counts_->size());
  SkipEmptyBuckets();
}

bool SampleVectorIterator::Done() const { return index_ >= counts_->size(); }

void SampleVectorIterator::Next() {
  ++index_;
  SkipEmptyBuckets();
}

void SampleVectorIterator::Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
                               HistogramSamples::Count* count) const {
  if (min) *min = bucket_ranges_->range(index_);
  if (max) *max = bucket_ranges_->range(index_ + 1);
  // Loaded anew, so under concurrent recording it may differ from the nonzero count that stopped
  // the skip.
  if (count) *count = (*counts_)[index_].load(std::memory_order_relaxed);
}

bool SampleVectorIterator::GetBucketIndex(size_t* index) const {
  if (index) *index = index_;
  return true;
}

void SampleVectorIterator::SkipEmptyBuckets() {
  while (index_ < counts_->size() && (*counts_)[index_].load(std::memory_order_relaxed) == 0) {
    ++index_;
  }
}

}  // namespace base
