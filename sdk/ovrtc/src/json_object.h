// The media stand-in's one JSON reader, for what the host and the test fixtures hand it.
#pragma once

#include <json/json.h>

#include <cstddef>

namespace ovrtc {
namespace internal {

// Reads [text, text + size) as one JSON object, nested at most 256 levels (deeper texts are
// refused rather than read on the caller's stack). False, with `object` unspecified, otherwise.
bool ReadJsonObject(const char* text, size_t size, Json::Value* object);

}  // namespace internal
}  // namespace ovrtc
