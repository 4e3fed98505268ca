// A growable byte buffer; capacity grows in multiples of a unit and new room is zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

class AutoBuffer {
 public:
  explicit AutoBuffer(size_t malloc_unit = 128);
  ~AutoBuffer();
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  void* Ptr(size_t offset = 0) const;
  void* PosPtr() const;
  size_t Length() const { return length_; }
  size_t Capacity() const { return capacity_; }
  int64_t Pos() const { return pos_; }
  void Seek(int64_t pos);

  // Makes room for position + count bytes; raises the length to it when asked.
  void AllocWrite(size_t count, bool extend_length = true);
  // Copies at the position and advances it.
  void Write(const void* data, size_t count);
  // Copies at `pos`; the position is left unchanged.
  void Write(int64_t pos, const void* data, size_t count);
  // Frees the memory and zeroes the fields.
  void Reset();

 private:
  void FitSize(size_t len);

  char* buffer_ = nullptr;
  int64_t pos_ = 0;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t malloc_unit_;
};
