#pragma once

#include <string>
#include <vector>

namespace ovsmoke {

// Names of the functions a shared object exports: defined, global or weak, default visibility,
// read from its dynamic symbol table. Returns false with `error` set when the file is unreadable.
bool ReadExportedFunctions(const std::string& path, std::vector<std::string>* names,
                           std::string* error);

}  // namespace ovsmoke
