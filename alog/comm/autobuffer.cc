/*
 * Keeps a growing heap block with a write position and a length. Both Write forms and AllocWrite
 * get their room from FitSize, the one place that reallocates. It returns nothing, so its callers
 * compare the capacity with the end they need before touching memory. After a failed allocation
 * the buffer is empty and can be used again.
 */
#include "autobuffer.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "alog/alog_assert.h"

namespace {
constexpr const char* kAutoBufferSource = "alog/comm/autobuffer";
constexpr size_t kWarnSize = 50 * 1024 * 1024;
}  // namespace

// A unit of 0 becomes 128, since FitSize divides by it.
AutoBuffer::AutoBuffer(size_t malloc_unit) : malloc_unit_(malloc_unit ? malloc_unit : 128) {}

AutoBuffer::~AutoBuffer() { Reset(); }

// The pointer goes stale once a write grows the block, because realloc may move it.
void* AutoBuffer::Ptr(size_t offset) const { return buffer_ ? buffer_ + offset : nullptr; }

void* AutoBuffer::PosPtr() const { return buffer_ ? buffer_ + pos_ : nullptr; }

void AutoBuffer::Seek(int64_t pos) {
  if (pos < 0) pos = 0;
  if (static_cast<size_t>(pos) > length_) pos = static_cast<int64_t>(length_);
  pos_ = pos;
}

void AutoBuffer::FitSize(size_t len) {
  if (len > kWarnSize) {
    __ASSERT_PRINTF(kAutoBufferSource, 314, __func__, "_len <= 50 * 1024 * 1024", "%zu", len);
  }
  if (capacity_ >= len) return;
  // Rounds up to whole units: with a unit of 128, 130 bytes give (130 + 127) / 128 = 2 units, so
  // 256.
  const size_t new_capacity = ((len + malloc_unit_ - 1) / malloc_unit_) * malloc_unit_;
  void* p = std::realloc(buffer_, new_capacity);
  if (!p) {
    __ASSERT_PRINTF(kAutoBufferSource, 304, __func__, "p",
                    "_len=%" PRId64 ", m_nMallocUnitSize=%" PRId64 ", nMallocSize=%" PRId64
                    ", m_nCapacity=%" PRId64,
                    static_cast<int64_t>(len), static_cast<int64_t>(malloc_unit_),
                    static_cast<int64_t>(new_capacity), static_cast<int64_t>(capacity_));
    // A failed realloc leaves the old block allocated; Reset frees it, and the bytes held so far
    // are lost.
    Reset();
    return;
  }
  buffer_ = static_cast<char*>(p);
  // realloc leaves the added bytes undefined; zeroing starts at the old capacity to keep the
  // earlier content.
  std::memset(buffer_ + capacity_, 0, new_capacity - capacity_);
  capacity_ = new_capacity;
}

void AutoBuffer::AllocWrite(size_t count, bool extend_length) {
  const size_t end = static_cast<size_t>(pos_) + count;
  FitSize(end);
  if (capacity_ < end) return;
  if (extend_length && length_ < end) length_ = end;
}

void AutoBuffer::Write(const void* data, size_t count) {
  if (pos_ < 0) pos_ = 0;
  Write(pos_, data, count);
  // After a failed growth the length is 0, so the position stays at 0 and does not run past the
  // data.
  if (static_cast<size_t>(pos_) + count <= length_) pos_ += static_cast<int64_t>(count);
}

void AutoBuffer::Write(int64_t pos, const void* data, size_t count) {
  ALOG_CHECK(kAutoBufferSource, 101, nullptr != data || 0 == count,
             "NULL != _pbuffer || 0 == _len");
  ALOG_CHECK(kAutoBufferSource, 102, 0 <= pos, "0 <= _pos");
  ALOG_CHECK(kAutoBufferSource, 103, static_cast<size_t>(pos < 0 ? 0 : pos) <= Length(),
             "(size_t)_pos <= Length()");
  if (pos < 0 || (!data && count > 0)) return;
  const size_t end = static_cast<size_t>(pos) + count;
  FitSize(end);
  if (capacity_ < end) return;
  if (count > 0) std::memcpy(buffer_ + pos, data, count);
  if (length_ < end) length_ = end;
}

void AutoBuffer::Reset() {
  std::free(buffer_);
  buffer_ = nullptr;
  pos_ = 0;
  length_ = 0;
  capacity_ = 0;
}
