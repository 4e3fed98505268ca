#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base {
namespace trace_event {

// Which category groups the trace log records, and how. Only the default config and the cleared
// config are ever built; both record until the buffer is full.
class TraceConfig {
 public:
  // A periodic memory dump of one level of detail (0 light, 1 detailed).
  struct MemoryDumpTrigger {
    uint32_t periodic_interval_ms;
    uint32_t level_of_detail;
  };
  using MemoryDumpTriggers = std::vector<MemoryDumpTrigger>;
  using StringList = std::vector<std::string>;

  // Excludes the categories "*Debug" and "*Test".
  TraceConfig();
  TraceConfig(const TraceConfig& other) = default;
  TraceConfig& operator=(const TraceConfig& other) = default;
  ~TraceConfig();

  // Empties every list and turns every switch off.
  void Clear();

  // One category name against the disabled and included patterns.
  bool IsCategoryEnabled(const char* category_name) const;
  // A comma-separated group: enabled when one of its categories is, or when nothing excludes it
  // and it holds a category that is on by default.
  bool IsCategoryGroupEnabled(const char* category_group_name) const;

  int32_t record_mode() const { return record_mode_; }
  bool enable_sampling() const { return (switches_ & kEnableSampling) != 0; }
  bool enable_systrace() const { return (switches_ & kEnableSystrace) != 0; }
  bool enable_argument_filter() const { return (switches_ & kEnableArgumentFilter) != 0; }
  const MemoryDumpTriggers& memory_dump_config() const { return memory_dump_config_; }
  const StringList& included_categories() const { return included_categories_; }
  const StringList& disabled_categories() const { return disabled_categories_; }
  const StringList& excluded_categories() const { return excluded_categories_; }
  const StringList& synthetic_delays() const { return synthetic_delays_; }

  // Installs memory-dump triggers and names disabled-by-default categories to record, for tests of
  // the recording paths.
  void SetMemoryDumpTriggersForTesting(const MemoryDumpTriggers& triggers);
  void SetDisabledCategoriesForTesting(const StringList& patterns);

 private:
  static constexpr uint8_t kEnableSampling = 1;
  static constexpr uint8_t kEnableSystrace = 2;
  static constexpr uint8_t kEnableArgumentFilter = 4;

  int32_t record_mode_ = 0;
  uint8_t switches_ = 0;
  MemoryDumpTriggers memory_dump_config_;
  StringList included_categories_;
  StringList disabled_categories_;
  StringList excluded_categories_;
  StringList synthetic_delays_;
};

}  // namespace trace_event
}  // namespace base
