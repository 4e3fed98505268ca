#pragma once

#include <string>

namespace ov_base {

// The whole file into `out`; false when it cannot be opened or it grew while being read.
bool ReadFileToString(const std::string& path, std::string& out);

// Writes the text as one item with the given fopen mode: -1 when the file cannot be opened,
// else the number of items written (0 for an empty text or a failed write).
int WriteStringToFile(const std::string& path, const std::string& text, const std::string& mode);

// Replaces the file through a temporary file in the same folder, flushed and renamed over it, so
// a crash or a full disk never leaves it half written.
bool WriteStringToFileAtomically(const std::string& path, const std::string& text);

}  // namespace ov_base
