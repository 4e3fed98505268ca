// A view over caller-owned memory with a position, a length and a maximum length.
#pragma once

#include <cstddef>
#include <cstdint>

class PtrBuffer {
 public:
  PtrBuffer() = default;
  PtrBuffer(void* memory, size_t length, size_t max_length) { Attach(memory, length, max_length); }

  void Attach(void* memory, size_t length, size_t max_length);
  void Attach(void* memory, size_t size);
  void Reset();

  // Sets both, the length cut to the maximum and the position cut to the length.
  void Length(int64_t pos, size_t length);
  // Copies what fits at the position; the position advances by count, cut to the length.
  void Write(const void* data, size_t count);
  // Copies what fits at `pos`; the position is left unchanged.
  void Write(const void* data, size_t count, size_t pos);

  void* Ptr() const { return buffer_; }
  void* PosPtr() const { return buffer_ ? buffer_ + pos_ : nullptr; }
  size_t Pos() const { return pos_; }
  size_t Length() const { return length_; }
  size_t MaxLength() const { return max_length_; }

 private:
  char* buffer_ = nullptr;
  size_t pos_ = 0;
  size_t length_ = 0;
  size_t max_length_ = 0;
};
