/*
 * Builds paths of an exact length, works out where a fixed-size buffer would cut them, and puts
 * files at those places. A test places the fixtures first, runs the code under test, then checks
 * that they are unchanged.
 */
#include "testing/long_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "testing/temp_dir.h"

namespace ov_testing {

std::string PathOfLength(const std::string& base, size_t length) {
  if (length < base.size() + 2) throw std::invalid_argument("no room below " + base);
  std::string path = base;
  for (char letter = 'a'; path.size() < length; letter = letter == 'z' ? 'a' : letter + 1) {
    const size_t room = length - path.size() - 1;  // after the "/"
    // Never one byte left over: a "/" with no name after it.
    const size_t name = room <= 200 ? room : room - 200 >= 2 ? 200 : 150;
    path += "/" + std::string(name, letter);
  }
  return path;
}

std::string CutPath(const std::string& path, size_t buffer_size) {
  if (path.size() < buffer_size) return "";
  const std::string cut = path.substr(0, buffer_size - 1);
  // A cut next to a "/" ends at a whole folder name, where a file would block the real path.
  if (cut.back() == '/' || path[cut.size()] == '/') return "";
  return cut;
}

std::string PlaceFixture(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string contents = "a fixture of " + std::to_string(path.size()) + " bytes\n";
  if (!WriteFile(path, contents)) throw std::runtime_error("cannot write " + path);
  return contents;
}

std::map<std::string, std::string> PlaceFixturesAtCuts(const std::vector<std::string>& paths,
                                                       const std::vector<size_t>& buffer_sizes) {
  std::map<std::string, std::string> fixtures;
  for (const std::string& path : paths) {
    for (const size_t buffer : buffer_sizes) {
      const std::string cut = CutPath(path, buffer);
      // Keyed by the cut path, so paths that share a cut share one fixture.
      if (!cut.empty()) fixtures[cut] = PlaceFixture(cut);
    }
  }
  return fixtures;
}

void ExpectFixturesKept(const std::map<std::string, std::string>& fixtures) {
  for (const auto& [path, contents] : fixtures) {
    const std::string now = FileContents(path);
    EXPECT_TRUE(now == contents) << path << " now holds " << now.size() << " bytes";
  }
}

}  // namespace ov_testing
