#pragma once

#include <cstddef>

namespace base {
namespace win {

// Kernel handles are file descriptors here; -1 stands for both the null and the invalid handle.
using Handle = int;
constexpr Handle kInvalidHandle = -1;

inline bool IsValidHandle(Handle handle) { return handle >= 0; }

// The handle verifier's operations, in this order. A verifier shared by the host executable is
// used only through this layout, so the interface has no virtual destructor.
class HandleVerifierInterface {
 public:
  virtual bool CloseHandle(Handle handle) = 0;
  virtual void TrackHandle(Handle handle, const void* owner, const void* pc1, const void* pc2) = 0;
  virtual void UntrackHandle(Handle handle, const void* owner, const void* pc1,
                             const void* pc2) = 0;
  virtual void Disable() = 0;
  virtual void CheckHandleClosing(Handle handle) = 0;

 protected:
  ~HandleVerifierInterface() = default;
};

// The process-wide verifier, installed on first use: the host executable's when it exports
// "GetHandleVerifier" and that returns one; this library's own, checking, when the export returns
// null; this library's own, disabled, when the host has no such export.
HandleVerifierInterface* GetActiveVerifier();

// Owns one handle; reports taking and closing it to the active verifier.
class ScopedHandle {
 public:
  ScopedHandle();
  explicit ScopedHandle(Handle handle);
  ScopedHandle(ScopedHandle&& other) noexcept;
  ScopedHandle& operator=(ScopedHandle&& other) noexcept;
  ~ScopedHandle();
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool IsValid() const { return IsValidHandle(handle_); }
  Handle Get() const { return handle_; }
  // Closes the held handle and takes `handle` (nothing happens when it is the held one). The
  // caller's errno is kept.
  void Set(Handle handle);
  void Close();

 private:
  Handle handle_;
};

}  // namespace win
}  // namespace base

// The active verifier as an untyped pointer; null while no handle has been handled yet.
extern "C" __attribute__((visibility("default"))) void* GetHandleVerifier();
