#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

class Pickle;

// Reads the fields of a pickle back in the order they were written. A failed read moves the
// reader to the end, so every later read fails too and no partial value is ever returned.
class PickleReader {
 public:
  explicit PickleReader(const Pickle& pickle);

  bool ReadBool(bool* result);
  bool ReadInt(int32_t* result);
  bool ReadUInt32(uint32_t* result);
  bool ReadInt64(int64_t* result);
  bool ReadUInt64(uint64_t* result);
  bool ReadDouble(double* result);
  bool ReadString(std::string* result);
  // Points `data` into the payload; valid until the pickle is written to or destroyed.
  bool ReadBytes(const char** data, int32_t length);

 private:
  template <typename T>
  bool ReadFixed(T* result);
  // The field of `length` bytes at the read index, advancing past it (and its filler); null when
  // fewer bytes remain.
  const char* Claim(size_t length);

  const char* payload_;
  size_t read_index_;
  size_t end_index_;
};

// A growable buffer of typed fields: a 32-bit payload-size header, then every field padded with
// zero bytes to a multiple of 4. Nothing names the field types; reader and writer agree on the
// order.
class Pickle {
 public:
  static constexpr size_t kCapacityReadOnly = static_cast<size_t>(-1);

  Pickle();
  virtual ~Pickle();
  Pickle(const Pickle&) = delete;
  Pickle& operator=(const Pickle&) = delete;

  // One byte, read back by ReadBool.
  bool WriteBool(bool value) {
    const char byte = value ? 1 : 0;
    return WriteBytes(&byte, 1);
  }
  bool WriteInt(int32_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteUInt32(uint32_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteInt64(int64_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteUInt64(uint64_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteDouble(double value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteString(const std::string& value);
  bool WriteBytes(const void* data, int32_t length);

  // The header plus the payload capacity; 0 for a pickle that does not own its block.
  size_t GetTotalAllocatedSize() const;
  size_t payload_size() const;
  size_t capacity_after_header() const { return capacity_after_header_; }
  const char* payload() const;
  // The header and the payload, as they would be stored or sent.
  const void* data() const { return header_; }
  size_t size() const { return header_size_ + payload_size(); }

 private:
  static constexpr size_t kPayloadUnit = 64;
  static constexpr size_t kPageSize = 4096;

  // Makes room for `length` bytes (plus filler) at the write offset and returns where they go.
  char* ClaimBytes(size_t length);
  void Resize(size_t new_capacity);

  struct Header {
    uint32_t payload_size;
  };

  Header* header_ = nullptr;
  size_t header_size_ = sizeof(Header);
  size_t capacity_after_header_ = 0;
  size_t write_offset_ = 0;
};

}  // namespace base
