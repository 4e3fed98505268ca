// Paths of a chosen length for tests of where a path is built, and the place a path would have
// been cut to: a fixture there shows that nothing is written at a shorter path.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ov_testing {

// `base` followed by folder names of at most 200 bytes, `length` bytes in all (at least
// base.size() + 2). Nothing is made on disk.
std::string PathOfLength(const std::string& base, size_t length);

// Where `path` would lead once cut to fit a buffer of `buffer_size` bytes with its NUL, as an
// unchecked snprintf or strncpy cuts it; empty when it fits, or when the cut one names a folder
// on its way (no file could be written over there).
std::string CutPath(const std::string& path, size_t buffer_size);

// Makes the folders up to `path` and writes a small fixture file there; its contents.
std::string PlaceFixture(const std::string& path);

// A fixture (PlaceFixture) at each place one of `paths` would be cut to for one of
// `buffer_sizes`; the fixtures' contents by their paths.
std::map<std::string, std::string> PlaceFixturesAtCuts(const std::vector<std::string>& paths,
                                                       const std::vector<size_t>& buffer_sizes);

// Expects each of `fixtures` (PlaceFixturesAtCuts) to hold what it held: nothing was written there.
void ExpectFixturesKept(const std::map<std::string, std::string>& fixtures);

}  // namespace ov_testing
