// Plain helpers of the log writer: bounded formatting, UTF-8 file opening, process and thread
// identifiers and the millisecond tick count.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "alog_record.h"

// Always terminated; returns the bytes written (at most size - 1).
size_t alog_snprintf(char* buffer, size_t size, const char* pattern, ...)
    __attribute__((format(printf, 3, 4)));
size_t alog_vsnprintf(char* buffer, size_t size, const char* pattern, va_list args);

// Paths are UTF-8 already on Linux.
FILE* alog_fopen_utf8(const char* path, const char* mode);

int64_t alog_pid();       // cached on first use
int64_t alog_tid();       // the calling thread
int64_t alog_main_tid();  // the thread that loaded the library

// Monotonic milliseconds, 64-bit so they never wrap.
uint64_t alog_tick_count();

// Test seams: replace the wall clock and the tick clock (null restores the real ones).
using ALogWallClock = ALogWallTime (*)();
using ALogTickClock = uint64_t (*)();
void alog_set_clocks_for_testing(ALogWallClock wall, ALogTickClock tick);
