// The names of a folder held open, read on its descriptor.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace platform {

// Calls `each` with the name of every entry of the folder open (for reading) at `folder` but "."
// and "..", from its start, by plain system calls: it takes no memory, so a child with a user's
// rights may list. An entry removed meanwhile may or may not come; every other comes once. False
// (errno set) when the folder could not be read to its end.
template <typename Each>
bool ForEachNameIn(int folder, const Each& each) {
  // The entries as getdents64 writes them.
  struct Entry {
    ino64_t inode;
    off64_t next;
    unsigned short size;
    unsigned char type;
    char name[1];
  };
  if (lseek(folder, 0, SEEK_SET) != 0) return false;
  alignas(Entry) char buffer[2048];
  for (;;) {
    const long got = syscall(SYS_getdents64, folder, buffer, sizeof(buffer));
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->size;
      if (strcmp(entry->name, ".") != 0 && strcmp(entry->name, "..") != 0) each(entry->name);
    }
  }
}

}  // namespace platform
