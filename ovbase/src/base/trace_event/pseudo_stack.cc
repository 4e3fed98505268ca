/*
 * Keeps a vector of name pointers in thread-local storage, made when a thread first touches its
 * stack and deleted through the slot's destructor. Pushing and popping do not look at the capture
 * flag; callers can ask for it. The names are stored as pointers, so they must outlive their
 * frames.
 */
#include "base/trace_event/pseudo_stack.h"

#include <atomic>

#include "base/threading/thread_local_storage.h"

namespace base {
namespace trace_event {

namespace {

using FrameNames = std::vector<const char*>;

std::atomic<bool> g_capture_enabled{false};

void DeleteFrames(void* frames) { delete static_cast<FrameNames*>(frames); }

ThreadLocalStorage::Slot& FramesSlot() {
  // Allocated once and not deleted, so the slot stays usable during static destruction.
  static ThreadLocalStorage::Slot* const slot = new ThreadLocalStorage::Slot(&DeleteFrames);
  return *slot;
}

FrameNames* CurrentFrames() {
  auto* frames = static_cast<FrameNames*>(FramesSlot().Get());
  if (!frames) {
    frames = new FrameNames;
    FramesSlot().Set(frames);
  }
  return frames;
}

}  // namespace

void PseudoStack::SetCaptureEnabled(bool enabled) {
  // Makes the slot before the flag goes up.
  if (enabled) FramesSlot();
  g_capture_enabled.store(enabled, std::memory_order_relaxed);
}

bool PseudoStack::IsCaptureEnabled() { return g_capture_enabled.load(std::memory_order_relaxed); }

void PseudoStack::PushFrame(const char* name) { CurrentFrames()->push_back(name); }

void PseudoStack::PopFrame() {
  FrameNames* frames = CurrentFrames();
  if (!frames->empty()) frames->pop_back();
}

std::vector<const char*> PseudoStack::GetFramesForTesting() { return *CurrentFrames(); }

}  // namespace trace_event
}  // namespace base
