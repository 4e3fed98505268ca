#pragma once

#include <pthread.h>

namespace base {

namespace internal {

// One system thread-local index holding one pointer per thread.
class PlatformThreadLocalStorage {
 public:
  using TLSKey = pthread_key_t;
  using Destructor = void (*)(void*);

  // Allocates an index whose non-null values get `destructor` at thread end.
  static bool AllocTLS(TLSKey* key, Destructor destructor);
  static void FreeTLS(TLSKey key);
  static void* GetTLSValue(TLSKey key);
  // A refused store stops the process ("Failed to TlsSetValue().").
  static void SetTLSValue(TLSKey key, void* value);
};

}  // namespace internal

// 256 per-thread values on top of one system index, each slot with a destructor that runs when a
// thread ends.
class ThreadLocalStorage {
 public:
  static constexpr int kThreadLocalStorageSize = 256;
  using TLSDestructorFunc = void (*)(void* value);

  class Slot {
   public:
    Slot() = default;
    explicit Slot(TLSDestructorFunc destructor) { Initialize(destructor); }

    // Takes the next slot number (the first is 1); the 256th slot is a fatal check.
    void Initialize(TLSDestructorFunc destructor);
    bool initialized() const { return initialized_; }
    int slot_number() const { return slot_; }
    void* Get() const;
    void Set(void* value);

   private:
    bool initialized_ = false;
    int slot_ = 0;
  };

  // Runs the ending thread's slot destructors: passes from the last used slot down to 1 while a
  // pass called a destructor, at most 256 passes.
  static void OnThreadExit();
};

}  // namespace base
