// The file a user names on a command line for a program's output (a picture, say). It is taken
// only as a new name in an existing folder or as a regular file, and written whole or not at all:
// a device, a FIFO, a folder or a link in its place is refused before the program does its work,
// never written into, waited on or removed, and a failed write leaves an old file as it was.
#pragma once

#include <string>

namespace common {

// Whether `path` can take an output: nothing there yet in an existing folder, or a regular file
// (a link is not followed). False with `why` naming what is in the way: the system's reason ("No
// such file or directory" for a missing folder, "Is a directory"), else what the name is
// ("a FIFO, not a regular file").
bool CheckOutputFile(const std::string& path, std::string* why);

// Checks `path` as CheckOutputFile does and replaces it with `contents` through
// ReplaceFileAtomically: a regular file keeps its permission bits, a new one gets 0666 less the
// umask. False with `why` as above or the system's reason for the failed write ("No space left on
// device"); the old file, if any, is then as it was and the temp file is gone.
bool WriteOutputFile(const std::string& path, const std::string& contents, std::string* why);

}  // namespace common
