#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The event-tracing provider calls of the system library, with their Windows types and calling
// shapes. A provider registers with an enable callback, which a controller calls (on a thread of
// its own) to enable or disable it; writes of an enabled provider reach the event sink.
namespace platform {
namespace etw {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

struct EVENT_DESCRIPTOR {
  uint16_t Id;
  uint8_t Version;
  uint8_t Channel;
  uint8_t Level;
  uint8_t Opcode;
  uint16_t Task;
  uint64_t Keyword;
};

struct EVENT_DATA_DESCRIPTOR {
  uint64_t Ptr;
  uint32_t Size;
  uint32_t Reserved;
};

struct EVENT_FILTER_DESCRIPTOR {
  uint64_t Ptr;
  uint32_t Size;
  uint32_t Type;
};

using REGHANDLE = uint64_t;
using ULONG = uint32_t;

constexpr ULONG EVENT_CONTROL_CODE_DISABLE_PROVIDER = 0;
constexpr ULONG EVENT_CONTROL_CODE_ENABLE_PROVIDER = 1;

using PENABLECALLBACK = void (*)(const GUID* source_id, ULONG control_code, uint8_t level,
                                 uint64_t match_any_keyword, uint64_t match_all_keyword,
                                 EVENT_FILTER_DESCRIPTOR* filter_data, void* callback_context);

// Registers a provider; the handle is non-zero. Returns 0.
ULONG EventRegister(const GUID* provider_id, PENABLECALLBACK enable_callback,
                    void* callback_context, REGHANDLE* reg_handle);
// Hands the event to the sink while a controller has the provider enabled. Returns 0.
ULONG EventWrite(REGHANDLE reg_handle, const EVENT_DESCRIPTOR* event_descriptor,
                 ULONG user_data_count, EVENT_DATA_DESCRIPTOR* user_data);
ULONG EventUnregister(REGHANDLE reg_handle);

using EventRegisterFunction = decltype(&EventRegister);
using EventWriteFunction = decltype(&EventWrite);
using EventUnregisterFunction = decltype(&EventUnregister);

// One written event as the sink sees it: the descriptor and each data block's bytes.
struct WrittenEvent {
  GUID provider_id;
  EVENT_DESCRIPTOR descriptor;
  std::vector<std::string> data;
};
using EventSink = std::function<void(const WrittenEvent& event)>;

// The controller of the tests: enables or disables every registered provider of that id through
// its callback, called on a thread of the controller's own; returns after the callbacks ran.
void EnableProviderForTesting(const GUID& provider_id, uint8_t level, uint64_t match_any_keyword,
                              uint64_t match_all_keyword);
void DisableProviderForTesting(const GUID& provider_id);
// Replaces the sink (a USDT probe by default); an empty sink restores the probe.
void SetEventSinkForTesting(EventSink sink);
// How many providers are registered now.
int RegisteredProviderCountForTesting();

bool operator==(const GUID& a, const GUID& b);

}  // namespace etw
}  // namespace platform
