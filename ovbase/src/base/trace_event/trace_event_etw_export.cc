/*
 * Forwards trace events to Event Tracing for Windows as one fixed event made of eight texts.
 * Creating the single instance loads the system functions and registers a provider; from then on
 * the system calls EnableCallback, which boils the controller's settings down to one enable bit.
 * Events are written only when the instance exists, its export flag is on and that bit is set.
 * Category filtering is a separate question, answered by IsCategoryGroupEnabled. Registration
 * state lives in globals, so the callback does not touch the instance.
 */
#include "base/trace_event/trace_event_etw_export.h"

#include <cstring>
#include <vector>

#include "base/at_exit.h"
#include "base/strings/string_piece.h"
#include "base/strings/string_split.h"
#include "base/trace_event/trace_event.h"
#include "platform/etw/event_provider.h"
#include "platform/etw/system_library.h"

namespace base {
namespace trace_event {

namespace {

namespace etw = platform::etw;

// {D2D578D9-2936-45B6-A09F-30E32715F42D}
const etw::GUID kProviderId = {
    0xD2D578D9, 0x2936, 0x45B6, {0xA0, 0x9F, 0x30, 0xE3, 0x27, 0x15, 0xF4, 0x2D}};

// The provider's one event.
constexpr uint8_t kEventLevel = 4;
constexpr uint64_t kEventKeyword = 1ull << 63;
const etw::EVENT_DESCRIPTOR kEventDescriptor = {1, 0, 8, kEventLevel, 0, 0, kEventKeyword};
constexpr uint32_t kEventEnableBit = 1;

// The event name and phase, then a name and a value for each of the three exported arguments: 2 +
// 3 * 2 = 8.
constexpr int kTextsPerEvent = 8;
constexpr int kMaxExportedArgs = 3;

// Each of these groups has its own on/off entry; a category without an entry is answered by one of
// the two catch-all names below.
const char* const kFilteredEventGroupNames[] = {
    "benchmark",
    "blink",
    "browser",
    "cc",
    "evdev",
    "gpu",
    "input",
    "netlog",
    "renderer.scheduler",
    "toplevel",
    "v8",
    "disabled-by-default-cc.debug",
    "disabled-by-default-cc.debug.picture",
    "disabled-by-default-toplevel.flow",
    "startup",
};
const char kOtherEventsGroupName[] = "__OTHER_EVENTS";
const char kDisabledOtherEventsGroupName[] = "__DISABLED_OTHER_EVENTS";
const char kDisabledByDefaultPrefix[] = "disabled-by-default";

// What the controller last said, written by its callback on the controller's thread.
struct ControllerState {
  std::atomic<uint32_t> enabled{0};
  std::atomic<uint8_t> level{0};
  std::atomic<uint64_t> match_any_keyword{0};
  std::atomic<uint64_t> match_all_keyword{0};
};

ControllerState g_controller_state;
std::atomic<uint32_t> g_enable_bits{0};
etw::REGHANDLE g_registration_handle = 0;
etw::EventRegisterFunction g_event_register = nullptr;
etw::EventWriteFunction g_event_write = nullptr;
etw::EventUnregisterFunction g_event_unregister = nullptr;

// Values above kBeingCreated are the address of the finished instance; Shutdown puts the word back
// to 0.
LazyInstance::StateWord g_etw_export_instance{0};
// Set by the first creation and not cleared again, so a call after Shutdown cannot build a second
// exporter.
std::atomic<bool> g_created_once{false};

void EnableCallback(const etw::GUID*, etw::ULONG control_code, uint8_t level,
                    uint64_t match_any_keyword, uint64_t match_all_keyword,
                    etw::EVENT_FILTER_DESCRIPTOR*, void* callback_context) {
  auto* state = static_cast<ControllerState*>(callback_context);
  if (!state) return;
  if (control_code == etw::EVENT_CONTROL_CODE_ENABLE_PROVIDER) {
    state->level.store(level, std::memory_order_relaxed);
    state->match_any_keyword.store(match_any_keyword, std::memory_order_relaxed);
    state->match_all_keyword.store(match_all_keyword, std::memory_order_relaxed);
    state->enabled.store(1, std::memory_order_relaxed);
    // A controller level of 0 asks for all levels. Level 5 with any-mask 1 << 63 and all-mask 0
    // turns the event on. Level 3 is below the event's level 4, and an all-mask of (1 << 63) | 1
    // fails because the event carries bit 63 alone.
    bool level_matches = kEventLevel <= level || level == 0;
    bool keyword_matches = (kEventKeyword & match_any_keyword) != 0 &&
                           (kEventKeyword & match_all_keyword) == match_all_keyword;
    if (level_matches && keyword_matches) {
      g_enable_bits.fetch_or(kEventEnableBit, std::memory_order_relaxed);
    } else {
      g_enable_bits.fetch_and(~kEventEnableBit, std::memory_order_relaxed);
    }
  } else if (control_code == etw::EVENT_CONTROL_CODE_DISABLE_PROVIDER) {
    state->enabled.store(0, std::memory_order_relaxed);
    state->level.store(0, std::memory_order_relaxed);
    state->match_any_keyword.store(0, std::memory_order_relaxed);
    state->match_all_keyword.store(0, std::memory_order_relaxed);
    g_enable_bits.store(0, std::memory_order_relaxed);
  }
}

// Relaxed order is enough because the bit guards no other data; an event close to a change may go
// either way.
bool EventEnabled() {
  return (g_enable_bits.load(std::memory_order_relaxed) & kEventEnableBit) != 0;
}

// The functions are looked up at run time, so a missing library or function leaves null pointers
// and the export stays silent. The library is not released here, which keeps the pointers usable.
void LoadAndRegisterProvider() {
  platform::LibraryHandle advapi = platform::LoadSystemLibrary(u"Advapi32.dll");
  if (!advapi) return;
  g_event_register = reinterpret_cast<etw::EventRegisterFunction>(
      platform::GetLibraryFunction(advapi, "EventRegister"));
  g_event_write =
      reinterpret_cast<etw::EventWriteFunction>(platform::GetLibraryFunction(advapi, "EventWrite"));
  g_event_unregister = reinterpret_cast<etw::EventUnregisterFunction>(
      platform::GetLibraryFunction(advapi, "EventUnregister"));
  if (g_registration_handle != 0 || !g_event_register) return;
  // Registration comes last because the system may run the callback before this call returns. The
  // context is a global, so it outlives the registration.
  g_event_register(&kProviderId, &EnableCallback, &g_controller_state, &g_registration_handle);
}

// Case matters: 'B' is a plain begin, 'b' a nestable async one. An unknown phase gives null, which
// AddEvent replaces with the character itself.
const char* PhaseText(char phase) {
  switch (phase) {
    case 'B':
      return "Begin";
    case 'E':
      return "End";
    case 'X':
      return "Complete";
    case 'I':
      return "Instant";
    case 'S':
      return "Async Begin";
    case 'T':
      return "Async Step Into";
    case 'p':
      return "Async Step Past";
    case 'F':
      return "Async End";
    case 'b':
      return "Nestable Async Begin";
    case 'e':
      return "Nestable Async End";
    case 'n':
      return "Nestable Async Instant";
    case 's':
      return "Phase Flow Begin";
    case 't':
      return "Phase Flow Step";
    case 'f':
      return "Phase Flow End";
    case 'M':
      return "Phase Metadata";
    case 'C':
      return "Phase Counter";
    case 'P':
      return "Phase Sample";
    case 'N':
      return "Phase Create Object";
    case 'O':
      return "Phase Snapshot Object";
    case 'D':
      return "Phase Delete Object";
    default:
      return nullptr;
  }
}

void WriteEvent(const char* const texts[kTextsPerEvent]) {
  if (!EventEnabled()) return;
  // The descriptors hold addresses, not copies, so the texts must live until the write returns.
  // Each size counts the terminator: "End" goes out as 4 bytes.
  etw::EVENT_DATA_DESCRIPTOR descriptors[kTextsPerEvent];
  for (int i = 0; i < kTextsPerEvent; ++i) {
    const char* text = texts[i] ? texts[i] : "NULL";
    descriptors[i] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)),
                      static_cast<uint32_t>(strlen(text) + 1), 0};
  }
  if (g_event_write) {
    g_event_write(g_registration_handle, &kEventDescriptor, kTextsPerEvent, descriptors);
  }
}

}  // namespace

TraceEventETWExport::TraceEventETWExport() {
  LoadAndRegisterProvider();
  for (const char* name : kFilteredEventGroupNames) categories_status_[name] = false;
  categories_status_[kOtherEventsGroupName] = false;
  categories_status_[kDisabledOtherEventsGroupName] = false;
}

TraceEventETWExport::~TraceEventETWExport() = default;

// static
TraceEventETWExport* TraceEventETWExport::GetInstance() {
  uintptr_t value = g_etw_export_instance.load(std::memory_order_acquire);
  if (value > LazyInstance::kBeingCreated) return reinterpret_cast<TraceEventETWExport*>(value);
  if (LazyInstance::NeedsInstance(&g_etw_export_instance)) {
    // The exchange returns false to the first creator only. Later ones get null, which callers
    // must check for.
    if (g_created_once.exchange(true)) {
      // The at-exit step has run: the exporter is not made again.
      g_etw_export_instance.store(0, std::memory_order_release);
      return nullptr;
    }
    auto* instance = new TraceEventETWExport;
    LazyInstance::Complete(&g_etw_export_instance, instance, &TraceEventETWExport::Shutdown);
    return instance;
  }
  return reinterpret_cast<TraceEventETWExport*>(WaitForLazyInstance(&g_etw_export_instance));
}

// static
void TraceEventETWExport::Shutdown(void*) {
  // The provider is unregistered and its handle cleared before the instance goes. With the word
  // back at 0, a later GetInstance takes the creation path and is stopped there by g_created_once.
  auto* instance =
      reinterpret_cast<TraceEventETWExport*>(g_etw_export_instance.load(std::memory_order_acquire));
  if (reinterpret_cast<uintptr_t>(instance) > LazyInstance::kBeingCreated) {
    if (g_registration_handle != 0 && g_event_unregister) {
      g_event_unregister(g_registration_handle);
    }
    g_registration_handle = 0;
    delete instance;
  }
  g_etw_export_instance.store(0, std::memory_order_release);
}

// With the initial entries, "gpu" is looked up directly, "foo" is answered by __OTHER_EVENTS and
// "disabled-by-default-foo" by __DISABLED_OTHER_EVENTS.
bool TraceEventETWExport::IsExported(const std::string& category) const {
  auto found = categories_status_.find(category);
  if (found == categories_status_.end()) {
    bool disabled_by_default =
        category.size() >= strlen(kDisabledByDefaultPrefix) &&
        category.compare(0, strlen(kDisabledByDefaultPrefix), kDisabledByDefaultPrefix) == 0;
    found = categories_status_.find(disabled_by_default ? kDisabledOtherEventsGroupName
                                                        : kOtherEventsGroupName);
  }
  return found != categories_status_.end() && found->second;
}

// static
bool TraceEventETWExport::IsCategoryGroupEnabled(const char* category_group_name) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance || !instance->etw_export_enabled_) return false;
  // One exported token is enough. Whitespace is kept, so "x, gpu" looks up " gpu", which is a
  // different name from "gpu".
  for (StringPiece token :
       SplitStringPiece(category_group_name, ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
    if (instance->IsExported(token.as_string())) return true;
  }
  return false;
}

// static
void TraceEventETWExport::AddEvent(char phase, const unsigned char*, const char* name, uint64_t,
                                   int num_args, const char* const* arg_names,
                                   const unsigned char* arg_types, const uint64_t* arg_values,
                                   ConvertableToTraceFormat* const*) {
  TraceEventETWExport* instance = GetInstance();
  // Checked before any text is built, so a disabled export skips the formatting cost.
  if (!instance || !instance->etw_export_enabled_ || !EventEnabled()) return;
  const char* phase_text = PhaseText(phase);
  const char phase_character[2] = {phase, '\0'};
  if (!phase_text) phase_text = phase_character;

  std::string values[kMaxExportedArgs];
  const char* names[kMaxExportedArgs] = {"", "", ""};
  // Arguments past the third are dropped. A convertable keeps its name but goes out with an empty
  // value.
  for (int i = 0; i < num_args && i < kMaxExportedArgs; ++i) {
    names[i] = arg_names[i];
    if (arg_types[i] != kTraceValueTypeConvertable) {
      TraceEvent::AppendValueAsJSON(arg_types[i], arg_values[i], &values[i]);
    }
  }
  // The pointers are taken only after all values are built, since appending could move a string's
  // text. A phase 'X' event "load" with one unsigned argument n = 5 gives load, Complete, n, 5 and
  // four empty texts.
  const char* texts[kTextsPerEvent] = {name,     phase_text,        names[0], values[0].c_str(),
                                       names[1], values[1].c_str(), names[2], values[2].c_str()};
  WriteEvent(texts);
}

// static
void TraceEventETWExport::AddCompleteEndEvent(const char* name) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance || !instance->etw_export_enabled_ || !EventEnabled()) return;
  // The argument texts are empty rather than null, because WriteEvent would send a null as "NULL".
  const char* texts[kTextsPerEvent] = {name, "Complete End", "", "", "", "", "", ""};
  WriteEvent(texts);
}

// static
void TraceEventETWExport::SetExportForTesting(bool enabled, const char* const* exported_categories,
                                              int count) {
  TraceEventETWExport* instance = GetInstance();
  if (!instance) return;
  instance->etw_export_enabled_ = enabled;
  // Clearing first leaves just the listed names exported. A listed name without an entry gets one,
  // and from then on it no longer falls back to a catch-all.
  for (auto& status : instance->categories_status_) status.second = false;
  for (int i = 0; i < count; ++i) instance->categories_status_[exported_categories[i]] = true;
}

// static
bool TraceEventETWExport::IsEventEnabledForTesting() { return EventEnabled(); }

}  // namespace trace_event
}  // namespace base
