// The library file a host program is told to load, checked before dlopen sees it: dlopen waits on
// a FIFO for a writer, and maps a library cut short by a broken copy or a full disk as its headers
// say, so that the first touch of a page past the file's end kills the host with SIGBUS, without a
// word.
#pragma once

#include <string>

namespace host_support {

// Whether the file at `path` may be handed to dlopen: a regular file (as common::CheckNamedFile
// asks) and, when it is a 64-bit ELF file, as long as its own headers say: its program header
// table, the file extent of each program header and its section header table inside the file.
// False with `why` naming what is wrong. Other files are left to dlopen, which refuses them with
// a message of its own.
bool CheckLibraryFile(const std::string& path, std::string* why);

}  // namespace host_support
