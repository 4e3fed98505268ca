/*
 * Keeps the process-wide entry threshold and record hook in two atomics, so either can be changed
 * while other threads are logging. Records sent here reach whichever hook is loaded at that
 * moment.
 */
#include "alog_record.h"

#include <atomic>

#include "alog_util.h"

namespace {

std::atomic<int32_t> g_entry_level{6};
std::atomic<ALogRecordWriter> g_writer{nullptr};

}  // namespace

void alog_set_level(int32_t level) { g_entry_level.store(level, std::memory_order_relaxed); }

int32_t alog_get_level() { return g_entry_level.load(std::memory_order_relaxed); }

bool alog_is_enabled_for(int32_t level) { return level >= alog_get_level(); }

ALogRecordWriter alog_set_writer(ALogRecordWriter writer) {
  return g_writer.exchange(writer, std::memory_order_acq_rel);
}

int32_t alog_write_record(ALogRecordInfo* record, const char* text) {
  // Loaded once, so the pointer tested for null is the one called, even if alog_set_writer swaps
  // it meanwhile.
  ALogRecordWriter writer = g_writer.load(std::memory_order_acquire);
  if (!writer || !record) return 0;
  if (record->pid == -1 && record->tid == -1 && record->maintid == -1) {
    record->pid = alog_pid();
    record->tid = alog_tid();
    record->maintid = alog_main_tid();
  }
  if (!text) {
    record->level = 5;
    text = "NULL == _log";
  }
  return writer(record, text);
}
