/*
 * Holds histogram boundaries with a stored checksum that set_range does not update, so code that
 * fills the ranges must call ResetChecksum when done. Equals compares the stored checksums first
 * and the full lists only when those agree.
 */
#include "base/metrics/bucket_ranges.h"

#include <array>

#include "base/logging.h"

namespace base {

namespace {

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    table[i] = crc;
  }
  return table;
}

uint32_t Crc32(uint32_t crc, BucketRanges::Value value) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t bits = static_cast<uint32_t>(value);
  for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
    crc = table[(crc ^ bits) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

}  // namespace

// Entries start at 0, so bucket 0 begins at 0 without being set.
BucketRanges::BucketRanges(size_t num_ranges) : ranges_(num_ranges, 0) {}

void BucketRanges::set_range(size_t i, Value value) {
  CHECK_GE(value, 0);
  ranges_[i] = value;
}

uint32_t BucketRanges::CalculateChecksum() const {
  // Seeding with the size makes the length count as well as the values.
  uint32_t checksum = static_cast<uint32_t>(ranges_.size());
  for (Value value : ranges_) checksum = Crc32(checksum, value);
  return checksum;
}

bool BucketRanges::Equals(const BucketRanges* other) const {
  return checksum_ == other->checksum_ && ranges_ == other->ranges_;
}

}  // namespace base
