/*
 * Checks FilePath's rules on path strings alone, without creating files. Most tests are tables:
 * each row builds a path, applies one operation and compares the resulting text. The roots are the
 * recurring edge case: "/" and "//" are distinct roots that survive stripping, while three slashes
 * shrink to one.
 */
#include "base/files/file_path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

struct UnaryCase {
  const char* input;
  const char* expected;
};

// The length of 3 is passed explicitly because a std::string built from the bare literal would
// itself stop at the NUL. Append() cuts its argument in the same way.
TEST(FilePathTest, KeepsOnlyThePartBeforeANul) {
  EXPECT_EQ("a", FilePath(std::string("a\0b", 3)).value());
  EXPECT_EQ("x/a", FilePath("x").Append(std::string("a\0b", 3)).value());
}

// Trailing separators go first, then the last component and the separators before it: "/a/b/"
// becomes "/a/b" and then "/a". A path with one relative component gives ".", and a root gives
// itself.
TEST(FilePathTest, DirName) {
  const UnaryCase cases[] = {
      {"", "."},
      {"a", "."},
      {"a/", "."},
      {"/a/b/", "/a"},
      {"/a/b", "/a"},
      {"/a", "/"},
      {"/", "/"},
      {"//", "//"},
      {"///", "/"},
      {"//server", "//"},
      {"//server/x", "//server"},
      {"a/b", "a"},
      {"a//b", "a"},
      {"a/b//", "a"},
      {"./a", "."},
  };
  for (const UnaryCase& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).DirName().value()) << "input: " << c.input;
  }
}

// A path made of separators alone has no last component and returns its root instead of an empty
// string.
TEST(FilePathTest, BaseName) {
  const UnaryCase cases[] = {
      {"", ""},     {"a", "a"},   {"/a/b/", "b"}, {"/a/b", "b"},          {"/", "/"},
      {"//", "//"}, {"///", "/"}, {"a//", "a"},   {"//server", "server"},
  };
  for (const UnaryCase& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).BaseName().value()) << "input: " << c.input;
  }
}

// Stripping stops at a root, so an absolute path never turns into an empty one.
TEST(FilePathTest, StripTrailingSeparators) {
  const UnaryCase cases[] = {
      {"a//", "a"}, {"//", "//"}, {"///", "/"}, {"/", "/"}, {"/a/", "/a"}, {"a", "a"}, {"", ""},
  };
  for (const UnaryCase& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).StripTrailingSeparators().value())
        << "input: " << c.input;
  }
}

// A "." on the left is dropped instead of joined, so "." with "x" gives "x" and with "" gives "".
// Separators at the join shrink to one, and none is added after a root: "//" with "x" stays "//x".
TEST(FilePathTest, Append) {
  struct Case {
    const char* path;
    const char* component;
    const char* expected;
  } const cases[] = {
      {".", "x", "x"},    {".", "", ""},      {"/", "x", "/x"},
      {"a/", "b", "a/b"}, {"a", "", "a"},     {"a//", "b", "a/b"},
      {"", "x", "x"},     {"//", "x", "//x"}, {"a/b", "c", "a/b/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.path).Append(c.component).value())
        << c.path << " + " << c.component;
  }
}

TEST(FilePathTest, ComparesCaseSensitively) {
  EXPECT_TRUE(FilePath("/a/b") == FilePath("/a/b"));
  EXPECT_TRUE(FilePath("/a/B") != FilePath("/a/b"));
}

// The root counts as a component of its own, which keeps "/a/b" apart from "a/b". Repeated and
// trailing separators add no empty components.
TEST(FilePathTest, GetComponents) {
  struct Case {
    const char* input;
    std::vector<std::string> expected;
  } const cases[] = {
      {"", {}},
      {"/a/b", {"/", "a", "b"}},
      {"a/b", {"a", "b"}},
      {"//server/share", {"//", "server", "share"}},
      {"/a//b/", {"/", "a", "b"}},
      {"/", {"/"}},
      {".", {}},
  };
  for (const Case& c : cases) {
    // The old entry has to vanish, which shows that the output is replaced and not appended to,
    // even where the result is empty.
    std::vector<std::string> components = {"stale"};
    FilePath(c.input).GetComponents(&components);
    EXPECT_EQ(c.expected, components) << "input: " << c.input;
  }
}

// Appends to the result what the child has beyond the parent: "/a" against "/a/b/c" leaves b and
// c, so "/x" becomes "/x/b/c". The result may be null when just the answer is wanted.
TEST(FilePathTest, AppendRelativePath) {
  FilePath result("/x");
  EXPECT_TRUE(FilePath("/a").AppendRelativePath(FilePath("/a/b/c"), &result));
  EXPECT_EQ("/x/b/c", result.value());
  EXPECT_TRUE(FilePath("/a").AppendRelativePath(FilePath("/a/b"), nullptr));

  // One path serves all the refusals, so the last check shows that none of them changed it. "/ab"
  // shares letters with "/a" but not a whole component, and a path is not its own child.
  FilePath untouched("/y");
  EXPECT_FALSE(FilePath("/a").AppendRelativePath(FilePath("/ab"), &untouched));
  EXPECT_FALSE(FilePath("/a").AppendRelativePath(FilePath("/a"), &untouched));
  EXPECT_FALSE(FilePath("/a/b").AppendRelativePath(FilePath("/a"), &untouched));
  EXPECT_FALSE(FilePath("").AppendRelativePath(FilePath("/a"), &untouched));
  EXPECT_FALSE(FilePath("/A").AppendRelativePath(FilePath("/a/b"), &untouched));
  EXPECT_EQ("/y", untouched.value());
}

// Stricter than a search for "..": "..." and dots with a space or tab around them count too. A
// component with other characters next to the dots, such as "..b", does not, nor does a single
// dot.
TEST(FilePathTest, ReferencesParent) {
  struct Case {
    const char* input;
    bool expected;
  } const cases[] = {
      {"a/../b", true},   {"a/.../b", true}, {"a/ ../b", true}, {"..", true},    {"a/..\t/b", true},
      {"a/..b/c", false}, {"a/b..", false},  {"a/./b", false},  {"/a/b", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).ReferencesParent()) << "input: " << c.input;
  }
}

// An empty path stays empty, because a separator added to it would turn it into the root.
TEST(FilePathTest, AsEndingWithSeparator) {
  EXPECT_EQ("", FilePath().AsEndingWithSeparator().value());
  EXPECT_EQ("a/", FilePath("a").AsEndingWithSeparator().value());
  EXPECT_EQ("a/", FilePath("a/").AsEndingWithSeparator().value());
  EXPECT_EQ("/", FilePath("/").AsEndingWithSeparator().value());
}

// The bytes 0xff and 0xfe cannot occur in valid UTF-8, so any validation or conversion on the way
// in or out would change the string.
TEST(FilePathTest, UTF8KeepsBytesAsTheyAre) {
  const std::string invalid_utf8 = "/tmp/\xff\xfe-\xc3\xa9";
  EXPECT_EQ(invalid_utf8, FilePath::FromUTF8Unsafe(invalid_utf8).AsUTF8Unsafe());
}

// A backslash is an ordinary character in a name, so "a\\b" is a single component and its own base
// name.
TEST(FilePathTest, IsSeparatorIsSlashOnly) {
  EXPECT_TRUE(FilePath::IsSeparator('/'));
  EXPECT_FALSE(FilePath::IsSeparator('\\'));
  EXPECT_EQ("a\\b", FilePath("a\\b").BaseName().value());
}

}  // namespace
}  // namespace base
