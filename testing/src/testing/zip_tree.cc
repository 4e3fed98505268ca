/*
 * Builds a folder tree on disk and has the command-line zip tool pack it, the names collected by
 * Add deciding what goes in and in which order.
 */
#include "testing/zip_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov_testing {

void ZipTree::Add(const std::string& name, const std::string& contents) {
  const std::string path = temp_.Child("tree/" + name);
  // For `a/b.txt` the part before the last slash ends in `tree/a`.
  const std::string command = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(WriteFile(path, contents)) << path;
  names_ += " '" + name + "'";
}

std::string ZipTree::Pack(const std::string& options) {
  const std::string archive = temp_.Child("out.zip");
  // Running zip inside `tree` keeps the entry names relative.
  const std::string command =
      "cd '" + temp_.Child("tree") + "' && zip -q -X " + options + " '" + archive + "'" + names_;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string bytes;
  if (!ReadFile(archive, &bytes)) return std::string();
  return bytes;
}

}  // namespace ov_testing
