/*
 * Keeps an object alive while scoped_refptr handles point at it. The count sits inside the object
 * and starts at zero, so the first scoped_refptr brings it to one. Each non-null handle pairs one
 * AddRef with one Release, unless release() hands that duty to the caller.
 */
#pragma once

#include <cstddef>
#include <utility>

#include "base/atomic_ref_count.h"

namespace base {

// A reference count shared between threads; the last Release deletes the object.
template <typename T>
class RefCountedThreadSafe {
 public:
  void AddRef() const { AtomicRefCountInc(&ref_count_); }
  void Release() const {
    // Deleting as T runs T's destructor without a virtual one here; a T that hides its destructor
    // must befriend this class.
    if (AtomicRefCountDec(&ref_count_)) delete static_cast<const T*>(this);
  }
  bool HasOneRef() const { return AtomicRefCountIsOne(&ref_count_); }

 protected:
  RefCountedThreadSafe() = default;
  ~RefCountedThreadSafe() = default;

 private:
  mutable AtomicRefCount ref_count_{0};
};

// A counted reference to a reference-counted object.
template <typename T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(std::nullptr_t) {}  // NOLINT
  scoped_refptr(T* p) : ptr_(p) {   // NOLINT
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.ptr_) {}
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}  // NOLINT
  scoped_refptr(scoped_refptr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <typename U>
  scoped_refptr(scoped_refptr<U>&& other) noexcept : ptr_(other.release()) {}  // NOLINT
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  // Taking the argument by value adds the new reference before the swap; the old pointer is
  // released when `other` dies, so self-assignment cannot drop the last reference.
  scoped_refptr& operator=(scoped_refptr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(const scoped_refptr& other) const { return ptr_ == other.ptr_; }
  bool operator!=(const scoped_refptr& other) const { return ptr_ != other.ptr_; }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return ptr_ != nullptr; }

  // Gives up the reference without releasing it.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace base
