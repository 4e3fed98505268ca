#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

// The bucket boundaries of a histogram: entry i is the inclusive lower bound of bucket i and
// entry i + 1 its exclusive upper bound. Histograms with equal boundaries may share one object.
class BucketRanges {
 public:
  using Value = int32_t;

  explicit BucketRanges(size_t num_ranges);
  BucketRanges(const BucketRanges&) = delete;
  BucketRanges& operator=(const BucketRanges&) = delete;

  Value range(size_t i) const { return ranges_[i]; }
  void set_range(size_t i, Value value);
  size_t size() const { return ranges_.size(); }
  size_t bucket_count() const { return ranges_.size() - 1; }

  uint32_t checksum() const { return checksum_; }
  void set_checksum(uint32_t checksum) { checksum_ = checksum; }
  // A CRC-32 (reflected 0xEDB88320, no inversions) of every entry's little-endian bytes, seeded
  // with the number of entries.
  uint32_t CalculateChecksum() const;
  bool HasValidChecksum() const { return CalculateChecksum() == checksum_; }
  void ResetChecksum() { checksum_ = CalculateChecksum(); }

  bool Equals(const BucketRanges* other) const;

 private:
  std::vector<Value> ranges_;
  uint32_t checksum_ = 0;
};

}  // namespace base
