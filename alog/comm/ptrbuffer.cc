/*
 * Keeps a position and a length over memory it neither allocates nor frees. Values out of range
 * are clamped after the checks, so position <= length <= maximum holds when a method returns.
 */
#include "ptrbuffer.h"

#include <cstring>

#include "alog/alog_assert.h"

namespace {
constexpr const char* kPtrBufferSource = "alog/comm/ptrbuffer";
}  // namespace

void PtrBuffer::Attach(void* memory, size_t length, size_t max_length) {
  buffer_ = static_cast<char*>(memory);
  max_length_ = max_length;
  ALOG_CHECK(kPtrBufferSource, 39, length <= max_length, "length_ <= max_length_");
  length_ = length <= max_length ? length : max_length;
  pos_ = 0;
}

// The whole area counts as filled; an owner that wants to append from the start sets Length(0, 0)
// next.
void PtrBuffer::Attach(void* memory, size_t size) { Attach(memory, size, size); }

void PtrBuffer::Reset() {
  buffer_ = nullptr;
  pos_ = 0;
  length_ = 0;
  max_length_ = 0;
}

void PtrBuffer::Length(int64_t pos, size_t length) {
  ALOG_CHECK(kPtrBufferSource, 115, 0 <= pos, "0 <= _nPos");
  ALOG_CHECK(kPtrBufferSource, 116, static_cast<size_t>(pos < 0 ? 0 : pos) <= length,
             "(size_t)_nPos <= _nLenght");
  ALOG_CHECK(kPtrBufferSource, 117, length <= MaxLength(), "_nLenght <= MaxLength()");
  length_ = length <= max_length_ ? length : max_length_;
  if (pos < 0) pos = 0;
  pos_ = static_cast<size_t>(pos) <= length_ ? static_cast<size_t>(pos) : length_;
}

void PtrBuffer::Write(const void* data, size_t count) {
  ALOG_CHECK(kPtrBufferSource, 63, nullptr != buffer_, "NULL != _pBuffer");
  ALOG_CHECK(kPtrBufferSource, 65, pos_ <= Length(), "(unsigned int)_nPos <= Length()");
  Write(data, count, pos_);
  // With a maximum of 100, position 95 and 10 bytes, 5 are copied; the position goes to 105 and is
  // brought back to the length, 100.
  pos_ += count;
  if (pos_ > length_) pos_ = length_;
}

void PtrBuffer::Write(const void* data, size_t count, size_t pos) {
  if (!buffer_ || !data || pos > max_length_) return;
  // Compares with the room left instead of adding pos and count, a sum that could overflow.
  const size_t copied = count <= max_length_ - pos ? count : max_length_ - pos;
  if (copied > 0) std::memcpy(buffer_ + pos, data, copied);
  if (length_ < pos + copied) length_ = pos + copied;
}
