#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/lock.h"
#include "base/threading/platform_thread.h"

namespace base {

// Remembers the name of every thread by id. Names are interned and never freed, so a returned
// name stays valid for the life of the process.
class ThreadNameRegistry {
 public:
  using Handle = uintptr_t;

  static ThreadNameRegistry* GetInstance();

  // Maps the id to the handle and gives the handle the default (empty) name.
  void RegisterThread(Handle handle, PlatformThreadId id);
  // Names a registered id's handle; an id that was never registered becomes the main thread.
  void SetName(PlatformThreadId id, const std::string& name);
  // Never null: "" for an unknown id.
  const char* GetName(PlatformThreadId id);
  // Removes the handle's name, and the id's entry while it still maps to this handle.
  void RemoveName(Handle handle, PlatformThreadId id);

  ThreadNameRegistry();
  // The process's registry is never destroyed; a registry of its own (tests) frees its names.
  ~ThreadNameRegistry();
  ThreadNameRegistry(const ThreadNameRegistry&) = delete;
  ThreadNameRegistry& operator=(const ThreadNameRegistry&) = delete;

 private:
  // Caller holds lock_.
  const std::string* Intern(const std::string& name);

  Lock lock_;
  std::map<std::string, std::string*> interned_names_;
  std::map<PlatformThreadId, Handle> id_to_handle_;
  std::map<Handle, const std::string*> handle_to_name_;
  const std::string* main_thread_name_ = nullptr;
  PlatformThreadId main_thread_id_ = 0;
  const std::string* default_name_;
};

}  // namespace base
