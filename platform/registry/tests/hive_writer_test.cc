// What the store writes reads back as the same document, and what could not is not written.
#include "platform/registry/hive_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/hive_reader.h"

namespace platform {
namespace {

// Nested `depth` deep in all: an array holding arrays down to the innermost.
HiveJson NestedArrays(int depth) {
  // Depth 1 is the empty outer array itself, so the loop adds depth - 1 more. The pointer to the
  // innermost array stays valid because an array gets no further element once the walk has stepped
  // into it.
  HiveJson document = HiveJson::array();
  HiveJson* innermost = &document;
  for (int i = 1; i < depth; ++i) {
    innermost->push_back(HiveJson::array());
    innermost = &innermost->back();
  }
  return document;
}

TEST(HiveWriterTest, WritesWhatReadsBackAndNothingElse) {
  HiveJson keys = {{"keys", HiveJson::object()}, {"values", HiveJson::object()}};
  keys["values"]["name"] = {{"type", "sz"}, {"data", "Orvale会议 \"quoted\"\n"}};
  HiveJson deepest = keys;
  // The root object is level 1 and the arrays fill levels 2 to 2048, exactly kMaxHiveNesting; one
  // array more makes 2049.
  deepest["extra"] = NestedArrays(kMaxHiveNesting - 1);
  HiveJson too_deep = keys;
  too_deep["extra"] = NestedArrays(kMaxHiveNesting);
  HiveJson far_too_deep = keys;
  far_too_deep["extra"] = NestedArrays(200000);
  HiveJson not_utf8 = keys;
  not_utf8["values"]["\xED\xA0\x80"] = {{"type", "dword"}, {"data", 1}};
  HiveJson too_long = keys;
  // The string alone fills the limit, so the quotes and the members around it push the text past
  // it.
  too_long["values"]["name"]["data"] = std::string(kMaxHiveBytes, 'x');

  const struct Case {
    const char* what;
    const HiveJson* document;
    bool written;
  } cases[] = {
      {"a hive", &keys, true},
      {"nested as deep as the reader takes", &deepest, true},
      {"one level deeper", &too_deep, false},
      {"far deeper", &far_too_deep, false},
      {"a name that is not UTF-8", &not_utf8, false},
      {"longer than the reader takes", &too_long, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    ASSERT_EQ(FormatHiveText(*c.document, &text), c.written);
    if (!c.written) continue;
    EXPECT_LE(text.size(), kMaxHiveBytes);
    // The line break inside the value is written as an escape, so the one raw line break is the
    // terminator.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    HiveJson again;
    ASSERT_TRUE(ReadHiveText(text, &again));
    // Objects of this document type compare as sequences, so a changed member order would fail
    // here too.
    EXPECT_TRUE(again == *c.document);
  }
}

}  // namespace
}  // namespace platform
