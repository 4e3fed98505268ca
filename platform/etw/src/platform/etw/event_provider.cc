/*
 * Keeps a process-wide table of event providers and passes the events they write to a replaceable
 * sink, or to a USDT probe when no sink is set. A provider starts disabled when registered, and
 * its writes are dropped until a control call for its id enables it. One mutex guards the table
 * and the sink, but callbacks, sinks and the probe run after it is released, so they may call back
 * into these functions.
 */
#include "platform/etw/event_provider.h"

#include <sys/sdt.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace etw {

namespace {

struct Provider {
  GUID id;
  PENABLECALLBACK callback;
  void* context;
  bool enabled;
};

struct ProviderTable {
  std::mutex mutex;
  std::map<REGHANDLE, Provider> providers;
  // Counts up and is never reused, so a stale handle cannot reach a later provider; the first
  // handle is 1.
  REGHANDLE next_handle = 1;
  EventSink sink;
};

ProviderTable& Table() {
  // Never deleted, so providers may still write or unregister while static objects are being
  // destroyed.
  static ProviderTable* const table = new ProviderTable;
  return *table;
}

constexpr ULONG kProbeArguments = 8;

// The default sink: one USDT probe "convena:etw_event" with up to eight data blocks as texts.
void FireProbe(const WrittenEvent& event) {
  // Slots without a data block stay null: with three blocks, texts[3] to texts[7] are null, and a
  // ninth block is not passed on.
  const char* texts[kProbeArguments] = {};
  for (ULONG i = 0; i < kProbeArguments && i < event.data.size(); ++i) {
    texts[i] = event.data[i].c_str();
  }
  DTRACE_PROBE8(convena, etw_event, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                texts[6], texts[7]);
}

// Calls the callbacks of every provider of that id from a controller thread, as the system does.
void Control(const GUID& provider_id, ULONG control_code, uint8_t level, uint64_t match_any,
             uint64_t match_all) {
  std::thread controller([&] {
    std::vector<Provider> targets;
    {
      std::lock_guard<std::mutex> hold(Table().mutex);
      for (auto& entry : Table().providers) {
        if (!(entry.second.id == provider_id)) continue;
        entry.second.enabled = control_code == EVENT_CONTROL_CODE_ENABLE_PROVIDER;
        // Copied so that the callbacks run without the mutex, which is not recursive; the flag is
        // already set by then, so an enable callback can write events at once.
        targets.push_back(entry.second);
      }
    }
    for (const Provider& provider : targets) {
      if (provider.callback) {
        provider.callback(&provider.id, control_code, level, match_any, match_all, nullptr,
                          provider.context);
      }
    }
  });
  // The callbacks have returned once this does, so a caller holding a lock that a callback takes
  // would deadlock.
  controller.join();
}

}  // namespace

bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

ULONG EventRegister(const GUID* provider_id, PENABLECALLBACK enable_callback,
                    void* callback_context, REGHANDLE* reg_handle) {
  std::lock_guard<std::mutex> hold(Table().mutex);
  REGHANDLE handle = Table().next_handle++;
  Table().providers[handle] = Provider{*provider_id, enable_callback, callback_context, false};
  *reg_handle = handle;
  return 0;
}

ULONG EventWrite(REGHANDLE reg_handle, const EVENT_DESCRIPTOR* event_descriptor,
                 ULONG user_data_count, EVENT_DATA_DESCRIPTOR* user_data) {
  WrittenEvent event;
  EventSink sink;
  {
    std::lock_guard<std::mutex> hold(Table().mutex);
    auto found = Table().providers.find(reg_handle);
    // An unknown handle and a disabled provider both return 0, just as a delivered event does.
    if (found == Table().providers.end() || !found->second.enabled) return 0;
    event.provider_id = found->second.id;
    sink = Table().sink;
  }
  event.descriptor = *event_descriptor;
  for (ULONG i = 0; i < user_data_count; ++i) {
    const char* bytes = reinterpret_cast<const char*>(static_cast<uintptr_t>(user_data[i].Ptr));
    // Copied by size, not up to a NUL, so binary blocks reach the sink whole.
    event.data.emplace_back(bytes, user_data[i].Size);
  }
  if (sink) {
    sink(event);
  } else {
    FireProbe(event);
  }
  return 0;
}

ULONG EventUnregister(REGHANDLE reg_handle) {
  std::lock_guard<std::mutex> hold(Table().mutex);
  Table().providers.erase(reg_handle);
  return 0;
}

void EnableProviderForTesting(const GUID& provider_id, uint8_t level, uint64_t match_any_keyword,
                              uint64_t match_all_keyword) {
  Control(provider_id, EVENT_CONTROL_CODE_ENABLE_PROVIDER, level, match_any_keyword,
          match_all_keyword);
}

void DisableProviderForTesting(const GUID& provider_id) {
  Control(provider_id, EVENT_CONTROL_CODE_DISABLE_PROVIDER, 0, 0, 0);
}

void SetEventSinkForTesting(EventSink sink) {
  std::lock_guard<std::mutex> hold(Table().mutex);
  // An empty sink brings the probe back.
  Table().sink = std::move(sink);
}

int RegisteredProviderCountForTesting() {
  std::lock_guard<std::mutex> hold(Table().mutex);
  return static_cast<int>(Table().providers.size());
}

}  // namespace etw
}  // namespace platform
