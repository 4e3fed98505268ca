#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;

// Mirrors trace events into the system's event tracing as events of one provider. The provider is
// registered when the exporter is first created (by the first category registration) and
// unregistered at exit. The export switch starts off, and nothing but tests turns it on, so no
// category is exported and no event written.
class TraceEventETWExport {
 public:
  // The exporter, created on first use; null once the at-exit step has run.
  static TraceEventETWExport* GetInstance();
  // Whether any category of the comma-separated group is exported.
  static bool IsCategoryGroupEnabled(const char* category_group_name);
  // Writes one event as eight texts: name, phase text, then three (argument name, value) pairs.
  static void AddEvent(char phase, const unsigned char* category_group_enabled, const char* name,
                       uint64_t id, int num_args, const char* const* arg_names,
                       const unsigned char* arg_types, const uint64_t* arg_values,
                       ConvertableToTraceFormat* const* convertable_values);
  // Writes the end mark of a complete event: name, "Complete End" and six empty texts.
  static void AddCompleteEndEvent(const char* name);

  // Turns the export switch on or off and makes exactly these categories exported, before
  // categories are registered or their flags recomputed.
  static void SetExportForTesting(bool enabled, const char* const* exported_categories, int count);
  // Whether the controller has enabled the provider's one event.
  static bool IsEventEnabledForTesting();

  // The at-exit step: unregisters the provider and drops the exporter.
  static void Shutdown(void* unused);

 private:
  TraceEventETWExport();
  ~TraceEventETWExport();

  bool IsExported(const std::string& category) const;

  std::atomic<bool> etw_export_enabled_{false};
  std::map<std::string, bool> categories_status_;
};

}  // namespace trace_event
}  // namespace base
