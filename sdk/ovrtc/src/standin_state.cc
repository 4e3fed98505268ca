/*
 * Keeps the one state that engine calls write to and that the test controls read and script. State
 * builds it with the default devices on first use. RecordCall logs a call before choosing its
 * answer: the one-shot result, then the standing one, then 0.
 */
#include "standin_state.h"

#include <thread>

namespace ovrtc {
namespace internal {

std::vector<standin::DeviceFixture> DefaultDevices(standin::DeviceKind kind) {
  switch (kind) {
    case standin::DeviceKind::kRecord:
      // The two flags are unavailable and default, in that order, so the first device is the
      // default.
      return {{"ovrtc-mic-0", "Built-in Microphone", 1, false, true},
              {"ovrtc-mic-1", "USB Headset Microphone", 2, false, false}};
    case standin::DeviceKind::kPlayout:
      return {{"ovrtc-speaker-0", "Built-in Speakers", 1, false, true},
              {"ovrtc-speaker-1", "USB Headset", 2, false, false}};
    case standin::DeviceKind::kCapture:
      return {{"ovrtc-camera-0", "Test Pattern Camera", 0, false, true}};
  }
  return {};
}

StandinState& State() {
  // Never freed, so threads still running while the process exits do not find it destroyed.
  static StandinState* state = [] {
    auto* created = new StandinState;
    for (int kind = 0; kind < 3; ++kind)
      created->devices[kind] = DefaultDevices(static_cast<standin::DeviceKind>(kind));
    return created;
  }();
  return *state;
}

int RecordCall(const std::string& name, const std::string& args) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.calls.push_back({name, args, std::this_thread::get_id()});
  // A one-shot entry is erased as it is used, so the next call falls back to the standing result.
  auto next = state.next_results.find(name);
  if (next != state.next_results.end()) {
    int code = next->second;
    state.next_results.erase(next);
    return code;
  }
  auto sticky = state.sticky_results.find(name);
  return sticky == state.sticky_results.end() ? 0 : sticky->second;
}

std::string ArgText(const char* text) { return text ? text : "(null)"; }

}  // namespace internal
}  // namespace ovrtc
