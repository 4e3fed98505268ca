/*
 * Closes file descriptors through one process-wide verifier and, when checking is on, fails a
 * CHECK if a descriptor gets a second owner or is given up by a holder that does not own it.
 * ScopedHandle reports to whatever GetActiveVerifier returns: TrackHandle after taking a
 * descriptor, then UntrackHandle and CloseHandle, in that order, to let it go. The verifier is
 * chosen on first use and then kept. One lock guards both that choice and the built-in verifier's
 * map.
 */
#include "base/win/scoped_handle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/at_exit.h"
#include "base/debugger.h"
#include "base/hash.h"
#include "base/location.h"
#include "base/lock.h"
#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "base/win/pe_image.h"

namespace base {
namespace win {

namespace {

struct HandleInfo {
  const void* owner;
  const void* pc1;
  const void* pc2;
  PlatformThreadId thread_id;
};

struct HandleHash {
  size_t operator()(Handle handle) const {
    return base::Hash(reinterpret_cast<const char*>(&handle), sizeof(handle));
  }
};

LazyInstanceOf<Lock> g_verifier_lock;
// Goes from null to a verifier once and is not replaced after that: both writers hold
// g_verifier_lock and store only while it is still null.
std::atomic<HandleVerifierInterface*> g_active_verifier{nullptr};

// The library's own verifier: checks that each handle has one owner (when enabled) and closes
// handles.
class ActiveVerifier final : public HandleVerifierInterface {
 public:
  explicit ActiveVerifier(bool enabled)
      : enabled_(enabled), closing_(false), lock_(g_verifier_lock.Get()), map_(8) {
    map_.max_load_factor(1.0f);
  }

  bool CloseHandle(Handle handle) override {
    if (!enabled_) {
      CloseOrDie(handle);
      return true;
    }
    AutoLock hold(*lock_);
    closing_ = true;
    CloseOrDie(handle);
    closing_ = false;
    return true;
  }

  void TrackHandle(Handle handle, const void* owner, const void* pc1, const void* pc2) override {
    if (!enabled_) return;
    PlatformThreadId thread_id = PlatformThread::CurrentId();
    AutoLock hold(*lock_);
    HandleInfo info = {owner, pc1, pc2, thread_id};
    // insert leaves an existing entry alone, so a second owner for descriptor 7 gets the first
    // owner's record back, which is copied to the stack before the check fails.
    auto inserted = map_.insert({handle, info});
    if (!inserted.second) {
      HandleInfo other = inserted.first->second;
      Alias(&other);
      CHECK(false);
    }
  }

  void UntrackHandle(Handle handle, const void* owner, const void* /*pc1*/,
                     const void* /*pc2*/) override {
    if (!enabled_) return;
    AutoLock hold(*lock_);
    auto found = map_.find(handle);
    if (found == map_.end()) CHECK(false);
    if (found->second.owner != owner) {
      HandleInfo other = found->second;
      Alias(&other);
      CHECK(false);
    }
    map_.erase(found);
  }

  void Disable() override { enabled_ = false; }

  void CheckHandleClosing(Handle handle) override {
    if (!enabled_) return;
    AutoLock hold(*lock_);
    if (closing_) return;
    if (map_.find(handle) != map_.end()) CHECK(false);
  }

 private:
  static void CloseOrDie(Handle handle) {
    // On Linux a close interrupted by a signal has already released the descriptor, so EINTR
    // counts as success; a retry could close a number another thread has just been given.
    if (close(handle) != 0 && errno != EINTR) CHECK(false);
  }

  std::atomic<bool> enabled_;
  bool closing_;
  Lock* lock_;
  std::unordered_map<Handle, HandleInfo, HandleHash> map_;
};

using GetHandleVerifierFn = void* (*)();

// The host executable's "GetHandleVerifier" export. A library's export (this one's included) is
// never taken for the host's.
GetHandleVerifierFn FindHostExport() {
  void* symbol = dlsym(RTLD_DEFAULT, "GetHandleVerifier");
  if (symbol == nullptr || !IsInMainProgram(symbol)) return nullptr;
  return reinterpret_cast<GetHandleVerifierFn>(symbol);
}

// Takes ownership of `verifier`, which must be an ActiveVerifier: the interface's destructor is
// protected, so the unused one can only be deleted through its concrete type.
void InstallIfUnset(HandleVerifierInterface* verifier) {
  AutoLock hold(*g_verifier_lock.Get());
  HandleVerifierInterface* expected = nullptr;
  if (!g_active_verifier.compare_exchange_strong(expected, verifier)) {
    // Another thread installed one first; ours was never used.
    delete static_cast<ActiveVerifier*>(verifier);
  }
}

}  // namespace

HandleVerifierInterface* GetActiveVerifier() {
  HandleVerifierInterface* active = g_active_verifier.load(std::memory_order_acquire);
  if (active) return active;
  GetHandleVerifierFn host = FindHostExport();
  if (host) {
    // The host is called before the lock is taken, so its code does not run under it; the slot is
    // therefore tested again once the lock is held, and an earlier installation wins.
    void* host_verifier = host();
    AutoLock hold(*g_verifier_lock.Get());
    if (!g_active_verifier.load()) {
      g_active_verifier.store(host_verifier ? static_cast<HandleVerifierInterface*>(host_verifier)
                                            : new ActiveVerifier(true));
    }
  } else if (!g_active_verifier.load()) {
    InstallIfUnset(new ActiveVerifier(false));
  }
  return g_active_verifier.load(std::memory_order_acquire);
}

ScopedHandle::ScopedHandle() : handle_(kInvalidHandle) {}

ScopedHandle::ScopedHandle(Handle handle) : handle_(kInvalidHandle) { Set(handle); }

ScopedHandle::ScopedHandle(ScopedHandle&& other) noexcept : handle_(kInvalidHandle) {
  *this = std::move(other);
}

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept {
  // Without this test a self-move would close the very handle it should keep.
  if (this != &other) {
    Close();
    // The verifier knows the handle by its holder, so a move hands it over explicitly.
    Handle handle = other.handle_;
    if (IsValidHandle(handle)) {
      GetActiveVerifier()->UntrackHandle(handle, &other, nullptr, nullptr);
      other.handle_ = kInvalidHandle;
      handle_ = handle;
      GetActiveVerifier()->TrackHandle(handle, this, nullptr, GetProgramCounter());
    }
  }
  return *this;
}

ScopedHandle::~ScopedHandle() { Close(); }

__attribute__((noinline)) void ScopedHandle::Set(Handle handle) {
  if (handle == handle_) return;
  // Close and the verifier can change errno; with it restored, a caller can pass on the -1 of a
  // failed open and still read why it failed.
  int saved_errno = errno;
  Close();
  if (IsValidHandle(handle)) {
    handle_ = handle;
    GetActiveVerifier()->TrackHandle(handle, this, __builtin_return_address(0),
                                     GetProgramCounter());
  }
  errno = saved_errno;
}

__attribute__((noinline)) void ScopedHandle::Close() {
  if (!IsValidHandle(handle_)) return;
  HandleVerifierInterface* verifier = GetActiveVerifier();
  // Untracking comes first: once descriptor 7 is closed, another thread's open may return 7 again,
  // and its TrackHandle would fail on the stale entry.
  verifier->UntrackHandle(handle_, this, __builtin_return_address(0), GetProgramCounter());
  verifier->CloseHandle(handle_);
  handle_ = kInvalidHandle;
}

}  // namespace win
}  // namespace base

void* GetHandleVerifier() { return base::win::g_active_verifier.load(std::memory_order_acquire); }
