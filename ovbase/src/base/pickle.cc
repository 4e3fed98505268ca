/*
 * Packs values into one contiguous block and reads them back with bounds checks. Writes pass
 * through ClaimBytes, which grows the block and keeps the header's payload size current; reads
 * pass through Claim, which must step by the same padding. The reader keeps a raw pointer into the
 * block, so the pickle has to outlive it and stay unwritten while it is in use.
 */
#include "base/pickle.h"

#include <cstdlib>
#include <cstring>

#include "base/logging.h"

namespace base {

namespace {

// Rounds up to a multiple of the alignment: with 4, 5 becomes 8 while 0 and 8 stay as they are.
constexpr size_t AlignInt(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

PickleReader::PickleReader(const Pickle& pickle)
    : payload_(pickle.payload()),
      read_index_(0),
      end_index_(pickle.data() ? pickle.payload_size() : 0) {}

const char* PickleReader::Claim(size_t length) {
  // Comparing with the bytes that remain, instead of adding to the index, cannot overflow for a
  // huge length, since read_index_ never passes end_index_.
  if (payload_ == nullptr || length > end_index_ - read_index_) {
    read_index_ = end_index_;
    return nullptr;
  }
  const char* field = payload_ + read_index_;
  size_t aligned = AlignInt(length, sizeof(uint32_t));
  // The last field may lack its filler: with 5 bytes left, a 5-byte field aligns to 8 and the
  // index stops at the end.
  read_index_ = aligned > end_index_ - read_index_ ? end_index_ : read_index_ + aligned;
  return field;
}

template <typename T>
bool PickleReader::ReadFixed(T* result) {
  const char* field = Claim(sizeof(T));
  if (field == nullptr) return false;
  // Fields are aligned to 4 bytes only, so an 8-byte value has to be copied rather than read
  // through a cast pointer.
  memcpy(result, field, sizeof(T));
  return true;
}

bool PickleReader::ReadBool(bool* result) {
  const char* field = Claim(1);
  if (field == nullptr) return false;
  *result = *field != 0;
  return true;
}

bool PickleReader::ReadInt(int32_t* result) { return ReadFixed(result); }
bool PickleReader::ReadUInt32(uint32_t* result) { return ReadFixed(result); }
bool PickleReader::ReadInt64(int64_t* result) { return ReadFixed(result); }
bool PickleReader::ReadUInt64(uint64_t* result) { return ReadFixed(result); }
bool PickleReader::ReadDouble(double* result) { return ReadFixed(result); }

bool PickleReader::ReadBytes(const char** data, int32_t length) {
  // A damaged string prefix can yield a negative length; it ends the reading like any other
  // failure.
  if (length < 0) {
    read_index_ = end_index_;
    return false;
  }
  const char* field = Claim(static_cast<size_t>(length));
  if (field == nullptr) return false;
  *data = field;
  return true;
}

bool PickleReader::ReadString(std::string* result) {
  int32_t length;
  const char* bytes;
  if (!ReadInt(&length) || !ReadBytes(&bytes, length)) return false;
  result->assign(bytes, static_cast<size_t>(length));
  return true;
}

Pickle::Pickle() {
  // With header_ still null, realloc allocates a fresh, uninitialised block, so the payload size
  // has to be set afterwards.
  Resize(kPayloadUnit);
  header_->payload_size = 0;
}

Pickle::~Pickle() {
  if (capacity_after_header_ != kCapacityReadOnly) free(header_);
}

size_t Pickle::GetTotalAllocatedSize() const {
  if (capacity_after_header_ == kCapacityReadOnly) return 0;
  return header_size_ + capacity_after_header_;
}

size_t Pickle::payload_size() const { return header_ ? header_->payload_size : 0; }

const char* Pickle::payload() const {
  return header_ ? reinterpret_cast<const char*>(header_) + header_size_ : nullptr;
}

bool Pickle::WriteString(const std::string& value) {
  int32_t length = static_cast<int32_t>(value.size());
  return WriteInt(length) && WriteBytes(value.data(), length);
}

bool Pickle::WriteBytes(const void* data, int32_t length) {
  CHECK_GE(length, 0);
  char* field = ClaimBytes(static_cast<size_t>(length));
  if (length > 0) memcpy(field, data, static_cast<size_t>(length));
  return true;
}

char* Pickle::ClaimBytes(size_t length) {
  size_t aligned = AlignInt(length, sizeof(uint32_t));
  size_t needed = write_offset_ + aligned;
  if (needed > capacity_after_header_) {
    size_t grown = capacity_after_header_ * 2;
    // Doubling gives 64, 128 and so on up to 4096; the next step, 8192, becomes 8128, so that the
    // block with its header still fits within whole pages.
    if (grown > kPageSize) grown = AlignInt(grown, kPageSize) - kPayloadUnit;
    Resize(grown > needed ? grown : needed);
  }
  // Computed only after Resize, because realloc may have moved the block.
  char* field = reinterpret_cast<char*>(header_) + header_size_ + write_offset_;
  // Clears the filler so that no leftover heap bytes end up in the stored data.
  memset(field + length, 0, aligned - length);
  header_->payload_size = static_cast<uint32_t>(needed);
  write_offset_ = needed;
  return field;
}

void Pickle::Resize(size_t new_capacity) {
  CHECK(capacity_after_header_ != kCapacityReadOnly);
  new_capacity = AlignInt(new_capacity, kPayloadUnit);
  void* block = realloc(header_, header_size_ + new_capacity);
  CHECK(block != nullptr);
  header_ = static_cast<Header*>(block);
  capacity_after_header_ = new_capacity;
}

}  // namespace base
