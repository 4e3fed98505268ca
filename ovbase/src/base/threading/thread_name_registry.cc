/*
 * Finds a thread's name in two steps, id to handle and handle to name, with both maps and the
 * interned strings under one lock. A thread is registered first, may then be named, and is removed
 * when it ends. A thread that was never registered is served by the separate main-thread fields.
 */
#include "base/threading/thread_name_registry.h"

#include "base/at_exit.h"

namespace base {

ThreadNameRegistry* ThreadNameRegistry::GetInstance() {
  static LazyInstanceOf<ThreadNameRegistry> instance;
  return instance.Get();
}

ThreadNameRegistry::ThreadNameRegistry() {
  AutoLock hold(lock_);
  // Interned before any lookup, so every fallback has a string to return.
  default_name_ = Intern(std::string());
}

ThreadNameRegistry::~ThreadNameRegistry() {
  for (auto& entry : interned_names_) delete entry.second;
}

const std::string* ThreadNameRegistry::Intern(const std::string& name) {
  auto found = interned_names_.find(name);
  if (found != interned_names_.end()) return found->second;
  std::string* copy = new std::string(name);
  interned_names_[name] = copy;
  return copy;
}

void ThreadNameRegistry::RegisterThread(Handle handle, PlatformThreadId id) {
  AutoLock hold(lock_);
  id_to_handle_[id] = handle;
  handle_to_name_[handle] = default_name_;
}

void ThreadNameRegistry::SetName(PlatformThreadId id, const std::string& name) {
  AutoLock hold(lock_);
  const std::string* interned = Intern(name);
  auto found = id_to_handle_.find(id);
  if (found == id_to_handle_.end()) {
    // A later call from another unregistered thread replaces this pair.
    main_thread_name_ = interned;
    main_thread_id_ = id;
    return;
  }
  handle_to_name_[found->second] = interned;
}

const char* ThreadNameRegistry::GetName(PlatformThreadId id) {
  AutoLock hold(lock_);
  // Checked first because this id has no entry in the maps when it is named.
  if (id == main_thread_id_ && main_thread_name_) return main_thread_name_->c_str();
  auto handle = id_to_handle_.find(id);
  if (handle == id_to_handle_.end()) return default_name_->c_str();
  auto name = handle_to_name_.find(handle->second);
  return name == handle_to_name_.end() ? default_name_->c_str() : name->second->c_str();
}

void ThreadNameRegistry::RemoveName(Handle handle, PlatformThreadId id) {
  AutoLock hold(lock_);
  handle_to_name_.erase(handle);
  auto found = id_to_handle_.find(id);
  // The system reuses thread ids; an entry that maps to another handle belongs to a newer thread
  // and must stay.
  if (found != id_to_handle_.end() && found->second == handle) id_to_handle_.erase(found);
}

}  // namespace base
