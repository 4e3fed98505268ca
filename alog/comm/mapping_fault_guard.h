// Keeps a fault in a shared mapping of a file from ending the process with SIGBUS.
//
// A page of a MAP_SHARED view raises SIGBUS once another program truncates the file under it, or
// when the file system cannot back the page (a full copy-on-write disk). While a range is guarded,
// such a fault inside it replaces the whole range with anonymous zeroed memory and raises the
// range's flag; the faulting copy then completes into that memory and the owner, seeing the flag,
// maps the file again or gives it up. Faults anywhere else go to the handler that was installed
// before. The handler is installed with the first guarded range and put back with the last.
#pragma once

#include <atomic>
#include <cstddef>

namespace alog_internal {

// Guards [begin, begin + length), which must be a whole mapping made by mmap; `faulted` is set
// (and must outlive the guard) when a fault was absorbed. False when every slot is taken or the
// handler cannot be installed: the mapping is then unguarded and must not be used.
bool GuardMapping(void* begin, size_t length, std::atomic<bool>* faulted);
// Stops guarding the range that starts at `begin`. The owner must not touch the range meanwhile.
void UnguardMapping(void* begin);

}  // namespace alog_internal
