#pragma once

// A small shared library standing in for a library that holds handles: the host variants load it
// and drive its holders.
extern "C" {
// Takes `fd` into two holders that are kept (never closed).
__attribute__((visibility("default"))) void ProbeTakeTwice(int fd);
// Takes `fd` into two holders and closes both.
__attribute__((visibility("default"))) void ProbeTakeTwiceAndCloseBoth(int fd);
__attribute__((visibility("default"))) void ProbeHoldAndClose(int fd);
__attribute__((visibility("default"))) void ProbeSetToSameHandle(int fd);
__attribute__((visibility("default"))) int ProbeSetInvalidKeepsErrno(int saved);
__attribute__((visibility("default"))) void* ProbeLibraryVerifier();
}
