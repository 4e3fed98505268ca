// The stand-in's process-wide state: the call record, scripted results, device lists and the
// live engine that injected events go to.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovrtc/ovrtc_testing.h"

namespace ovrtc {
namespace internal {

class Engine;

struct StandinState {
  std::mutex mutex;
  std::vector<standin::Call> calls;
  std::map<std::string, int> sticky_results;
  std::map<std::string, int> next_results;
  int join_event_result = 0;
  std::vector<standin::DeviceFixture> devices[3];
  Engine* live_engine = nullptr;
  int live_engines = 0;
  std::string parameters = "null";
  bool has_context = false;
  RtcEngineContext context = {};
  std::string app_key;
  std::string log_dir;
};

StandinState& State();
std::vector<standin::DeviceFixture> DefaultDevices(standin::DeviceKind kind);

// Records the call and returns its scripted result.
int RecordCall(const std::string& name, const std::string& args);

// A C-string argument as the call record shows it: "(null)" for a null pointer.
std::string ArgText(const char* text);

}  // namespace internal
}  // namespace ovrtc
