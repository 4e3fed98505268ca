// In-process control of the beauty-filter SDK stand-in for unit tests.
#pragma once

#include <chrono>
#include <string>

namespace nama_standin {

// What a bundle file starts with; anything else is refused as no bundle.
constexpr char kBundleHeader[] = "OVNAMA-BUNDLE 1\n";

// Back to a fresh library: no items, counters zero, no injected behaviour.
void Reset();
// Successful renders since the last Reset.
int RenderCount();
// Items alive now.
int LiveItems();
// A parameter of a live item; false for an unknown item or name.
bool ItemParam(int item, const std::string& name, double* value);
// Every successful render takes at least this long (a slow GPU).
void SetRenderDelay(std::chrono::milliseconds delay);
// The next fuCreateItemFromPackage fails as for a damaged bundle.
void RefuseNextItem();

}  // namespace nama_standin
