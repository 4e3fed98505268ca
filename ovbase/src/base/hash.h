#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

// SuperFastHash of the bytes: a fast hash for in-memory tables. 0 for no data.
uint32_t Hash(const char* data, size_t length);
uint32_t Hash(const std::string& str);

uint32_t SuperFastHash(const char* data, int length);

}  // namespace base
