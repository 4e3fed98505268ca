#pragma once

#include <vector>

namespace base {
namespace trace_event {

// Per thread, the names of the trace events the thread is inside, kept for heap profiling while
// capture is on.
class PseudoStack {
 public:
  static void SetCaptureEnabled(bool enabled);
  static bool IsCaptureEnabled();
  static void PushFrame(const char* name);
  // Drops the newest frame, whatever its name; nothing on an empty stack.
  static void PopFrame();
  // The calling thread's frames, oldest first.
  static std::vector<const char*> GetFramesForTesting();
};

}  // namespace trace_event
}  // namespace base
