// A registry of per-thread values that releases the values of threads that have ended.
#pragma once

using ALogReleaseFunction = void (*)(void* value);

// Records `value` for the calling thread under `slot`; every 30 minutes (by the tick count) it
// also releases the values of threads that no longer exist.
void alog_register_thread_value(const void* slot, ALogReleaseFunction release, void* value);
// Forgets the calling thread's value under `slot` without releasing it (its owner did).
void alog_unregister_thread_value(const void* slot);
