/*
 * Spreads many per-thread values over one pthread key. The first use of a slot creates the key and
 * publishes it in g_key; each thread then gets, on its first access, a heap vector of kSize
 * pointers stored under that key, and slots are plain indexes into it. When a thread ends, pthread
 * hands its vector to ThreadExitHook, which runs the slot destructors; the thread that calls
 * exit() goes through OnThreadExit instead. Slot numbers and destructors are shared by the whole
 * process and are not given back.
 */
#include "base/threading/thread_local_storage.h"

#include <atomic>
#include <cstring>

#include "base/logging.h"

namespace base {

namespace internal {

bool PlatformThreadLocalStorage::AllocTLS(TLSKey* key, Destructor destructor) {
  return pthread_key_create(key, destructor) == 0;
}

void PlatformThreadLocalStorage::FreeTLS(TLSKey key) { pthread_key_delete(key); }

void* PlatformThreadLocalStorage::GetTLSValue(TLSKey key) { return pthread_getspecific(key); }

void PlatformThreadLocalStorage::SetTLSValue(TLSKey key, void* value) {
  if (pthread_setspecific(key, value) != 0) LOG(FATAL) << "Failed to TlsSetValue().";
}

}  // namespace internal

namespace {

using internal::PlatformThreadLocalStorage;

constexpr int kSize = ThreadLocalStorage::kThreadLocalStorageSize;
constexpr int kMaxDestructorPasses = kSize;

// The process key, published once; "unset" until the first slot use.
constexpr uintptr_t kKeyUnset = ~static_cast<uintptr_t>(0);
// 0 is a key pthread may hand out, so the unset mark is all ones instead.
std::atomic<uintptr_t> g_key{kKeyUnset};
// The last slot number handed out. Numbering starts at 1, so 0 means no slot was taken yet.
std::atomic<int> g_last_used_slot{0};
std::atomic<ThreadLocalStorage::TLSDestructorFunc> g_destructors[kSize];

void ThreadExitHook(void* value);

PlatformThreadLocalStorage::TLSKey CurrentKeyOrCreate() {
  uintptr_t key = g_key.load(std::memory_order_acquire);
  if (key != kKeyUnset) return static_cast<PlatformThreadLocalStorage::TLSKey>(key);
  PlatformThreadLocalStorage::TLSKey tls_key;
  CHECK(PlatformThreadLocalStorage::AllocTLS(&tls_key, &ThreadExitHook));
  uintptr_t expected = kKeyUnset;
  // Racing first callers each allocate a key, but one is published. A loser frees its own and
  // takes the winner's, which the failed exchange wrote into `expected`; with two keys in use,
  // values would go missing.
  if (!g_key.compare_exchange_strong(expected, tls_key, std::memory_order_acq_rel)) {
    PlatformThreadLocalStorage::FreeTLS(tls_key);
    return static_cast<PlatformThreadLocalStorage::TLSKey>(expected);
  }
  return tls_key;
}

// Gives the calling thread its zeroed value vector.
void** ConstructVector() {
  PlatformThreadLocalStorage::TLSKey key = CurrentKeyOrCreate();
  // A second vector would leak the first and lose the values in it.
  CHECK(!PlatformThreadLocalStorage::GetTLSValue(key));
  void** vector = new void*[kSize];
  std::memset(vector, 0, sizeof(void*) * kSize);
  PlatformThreadLocalStorage::SetTLSValue(key, vector);
  return vector;
}

// Without `create`, a thread that never touched a slot gets null, so its exit allocates nothing.
void** CurrentVector(bool create) {
  uintptr_t key = g_key.load(std::memory_order_acquire);
  void** vector = nullptr;
  if (key != kKeyUnset) {
    vector = static_cast<void**>(PlatformThreadLocalStorage::GetTLSValue(
        static_cast<PlatformThreadLocalStorage::TLSKey>(key)));
  }
  if (!vector && create) vector = ConstructVector();
  return vector;
}

void RunDestructors(void** heap_vector) {
  PlatformThreadLocalStorage::TLSKey key =
      static_cast<PlatformThreadLocalStorage::TLSKey>(g_key.load(std::memory_order_acquire));
  // Destructors that touch slots change this stack copy.
  void* stack_vector[kSize];
  std::memcpy(stack_vector, heap_vector, sizeof(stack_vector));
  PlatformThreadLocalStorage::SetTLSValue(key, stack_vector);
  // The key already points at the stack copy, so a destructor that calls Get or Set reaches the
  // copy and never this freed memory.
  delete[] heap_vector;

  // A destructor may fill a slot that this pass has already gone by: if slot 2's sets slot 5, the
  // next pass finds it. The bound ends destructors that keep refilling slots.
  for (int pass = 0; pass < kMaxDestructorPasses; ++pass) {
    bool called = false;
    for (int slot = g_last_used_slot.load(); slot > 0; --slot) {
      // Initialize counts a slot before it checks the limit, so the counter can reach kSize.
      if (slot >= kSize) continue;
      void* value = stack_vector[slot];
      ThreadLocalStorage::TLSDestructorFunc destructor = g_destructors[slot].load();
      if (value == nullptr || destructor == nullptr) continue;
      // Cleared before the call, so the value is destroyed once and anything the destructor stores
      // here is kept for the next pass.
      stack_vector[slot] = nullptr;
      destructor(value);
      called = true;
    }
    if (!called) break;
  }
  // The stack copy is about to vanish; a value left under the key would make pthread call the hook
  // again with a dangling pointer.
  PlatformThreadLocalStorage::SetTLSValue(key, nullptr);
}

// The system calls this at thread end with the thread's (non-null) vector, after clearing the
// thread's value.
void ThreadExitHook(void* value) {
  uintptr_t key = g_key.load(std::memory_order_acquire);
  // Put the vector back so RunDestructors finds the thread's state as a running thread would.
  PlatformThreadLocalStorage::SetTLSValue(static_cast<PlatformThreadLocalStorage::TLSKey>(key),
                                          value);
  RunDestructors(static_cast<void**>(value));
}

// POSIX runs no key destructors for the thread that calls exit(): run the main thread's at unload.
__attribute__((destructor)) void RunMainThreadDestructorsAtUnload() {
  ThreadLocalStorage::OnThreadExit();
}

}  // namespace

void ThreadLocalStorage::Slot::Initialize(TLSDestructorFunc destructor) {
  CurrentVector(true);
  slot_ = g_last_used_slot.fetch_add(1) + 1;
  CHECK_LT(slot_, kThreadLocalStorageSize);
  g_destructors[slot_].store(destructor);
  initialized_ = true;
}

void* ThreadLocalStorage::Slot::Get() const {
  void** vector = CurrentVector(true);
  return vector[slot_];
}

void ThreadLocalStorage::Slot::Set(void* value) {
  void** vector = CurrentVector(true);
  vector[slot_] = value;
}

void ThreadLocalStorage::OnThreadExit() {
  void** vector = CurrentVector(false);
  if (!vector) return;
  RunDestructors(vector);
}

}  // namespace base
