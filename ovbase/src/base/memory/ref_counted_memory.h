#pragma once

#include <cstddef>
#include <string>

#include "base/memory/ref_counted.h"

namespace base {

// Bytes shared by reference count across threads.
class RefCountedMemory : public RefCountedThreadSafe<RefCountedMemory> {
 public:
  // The first byte; null when there are none.
  virtual const unsigned char* front() const = 0;
  virtual size_t size() const = 0;

 protected:
  friend class RefCountedThreadSafe<RefCountedMemory>;
  RefCountedMemory() = default;
  virtual ~RefCountedMemory() = default;
};

// Shared bytes held in one string, which starts empty.
class RefCountedString : public RefCountedMemory {
 public:
  RefCountedString() = default;

  const unsigned char* front() const override;
  size_t size() const override { return data_.size(); }

  std::string& data() { return data_; }
  const std::string& data() const { return data_; }

 private:
  ~RefCountedString() override = default;

  std::string data_;
};

}  // namespace base
