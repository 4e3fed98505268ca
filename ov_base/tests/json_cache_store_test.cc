/*
 * Exercises a string store that lives on disk as one JSON object, together with the JSON writer,
 * the parser and the file helpers under it. Data makes a full circle: Set fills entries in memory,
 * Save dumps them sorted by key to the path bound by Open, and a second store reads them back. The
 * parser tests mostly judge a parse by dumping its result, so they lean on the dump tests above
 * them. Store tests share a fixture that gives each one a fresh temporary folder.
 */
#include "ov_base/json_cache_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ov_base/file_access.h"
#include "ov_base/json11_format.h"
#include "testing/temp_dir.h"

namespace ov_base {
namespace {

// The result of ReadFile is dropped here; callers notice a failed read because they compare
// against non-empty text.
std::string Contents(const std::string& path) {
  std::string text;
  ov_testing::ReadFile(path, &text);
  return text;
}

TEST(Json11DumpTest, WritesJson11Text) {
  // A braced list of string-first pairs becomes an object, given here with b before a to show that
  // the dump sorts its keys.
  nlohmann::json value = {{"b", "y"}, {"a", "x"}};
  EXPECT_EQ(Json11Dump(value), R"({"a": "x", "b": "y"})");
  nlohmann::json mixed = nlohmann::json::object();
  mixed["timestamp"] = int64_t{1700000000123};
  mixed["list"] = nlohmann::json::array({1, true, nullptr, 0.5});
  mixed["empty_array"] = nlohmann::json::array();
  mixed["empty_object"] = nlohmann::json::object();
  mixed["negative"] = -3;
  EXPECT_EQ(Json11Dump(mixed),
            R"({"empty_array": [], "empty_object": {}, "list": [1, true, null, 0.5], )"
            R"("negative": -3, "timestamp": 1700000000123})");
  // Doubles are written with up to 17 significant digits, so 0.1 shows its binary rounding while
  // 0.5, which is exact, stays short. Infinity has no JSON form and becomes null.
  EXPECT_EQ(Json11Dump(0.1), "0.10000000000000001");
  EXPECT_EQ(Json11Dump(std::numeric_limits<double>::infinity()), "null");
}

TEST(Json11DumpTest, EscapesLikeJson11) {
  const std::string text =
      std::string("q\"b\\/\b\f\n\r\t\x01\x1f") + "\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9";
  EXPECT_EQ(Json11Dump(text), "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\\u2028\\u2029\xC3\xA9\"");
  // Keys sort by bytes: upper case before lower case, bytes above 0x7f last.
  nlohmann::json keys = {{"b", "1"}, {"B", "2"}, {"\xC3\xA9", "3"}, {"a", "4"}};
  EXPECT_EQ(Json11Dump(keys), "{\"B\": \"2\", \"a\": \"4\", \"b\": \"1\", \"\xC3\xA9\": \"3\"}");
}

TEST(Json11ParseTest, RefusesNestingDeeperThanTheLimit) {
  nlohmann::json value;
  // nested(2) gives "[[]]". Empty arrays dump without spaces, so a depth of n comes back as
  // exactly 2n characters.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Json11Parse(nested(kMaxJson11Nesting), value));
  EXPECT_EQ(Json11Dump(value).size(), 2u * kMaxJson11Nesting);
  // One level more is refused, and the value left by the earlier successful parse is replaced by a
  // discarded one.
  EXPECT_FALSE(Json11Parse(nested(kMaxJson11Nesting + 1), value));
  EXPECT_TRUE(value.is_discarded());
  EXPECT_FALSE(Json11Parse("{\"k\":" + nested(100000) + "}", value));
}

TEST(Json11ParseTest, ReadsWhatJson11Reads) {
  // Some accepted texts do not come back as written: -0 turns into 0, and 18446744073709551616,
  // one past the largest unsigned 64-bit integer, turns into a double. A high surrogate with no
  // partner becomes U+FFFD, and the \n escape after it must still be read as its own character.
  struct Case {
    const char* name;
    std::string text;
    std::string dumped;  // empty: refused
  } cases[] = {
      {"scalars", R"( [1, -2, 0.5, -0, true, false, null, "x"] )",
       R"([1, -2, 0.5, 0, true, false, null, "x"])"},
      {"exponents", "[1e2, 1E-2, -2.5e+3]", "[100, 0.01, -2500]"},
      {"64-bit integers", "[18446744073709551615, -9223372036854775808]",
       "[18446744073709551615, -9223372036854775808]"},
      {"past 64 bits", "[18446744073709551616]", "[1.8446744073709552e+19]"},
      {"escapes", R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0041")",
       "\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x98\x80"
       "A\""},
      {"high surrogate before another escape", R"("\ud800\n")", "\"\xEF\xBF\xBD\\n\""},
      {"repeated name: the last", R"({"a": 1, "a": 2})", R"({"a": 2})"},
      {"unsorted names", R"({"b": {}, "a": []})", R"({"a": [], "b": {}})"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "{}"},
      {"empty", "", ""},
      {"blank", " \n", ""},
      {"unclosed object", "{", ""},
      {"unclosed string", "\"abc", ""},
      {"trailing comma in an array", "[1,]", ""},
      {"trailing comma in an object", R"({"a": 1,})", ""},
      {"name not a string", "{1: 2}", ""},
      {"missing colon", R"({"a" 1})", ""},
      {"leading zero", "01", ""},
      {"bare point", "1.", ""},
      {"point first", ".5", ""},
      {"plus sign", "+1", ""},
      {"lone minus", "-", ""},
      {"empty exponent", "1e", ""},
      {"raw control character", "\"a\x01\"", ""},
      {"unknown escape", R"("\x41")", ""},
      {"short unicode escape", R"("\u12")", ""},
      {"cut literal", "tru", ""},
      {"text after the value", "[1] x", ""},
      {"two values", "1 2", ""},
      {"single quotes", "'a'", ""},
      {"NaN", "NaN", ""},
  };
  const auto drop_x = [](int, const std::string& name) { return name != "x"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json value;
    const bool read = Json11Parse(c.text, value);
    // An empty string can stand for refusal because any value that was read dumps to at least one
    // character.
    EXPECT_EQ(read, !c.dumped.empty());
    if (read) {
      EXPECT_EQ(Json11Dump(value), c.dumped);
    } else {
      EXPECT_TRUE(value.is_discarded());
    }
    // The same value in a member left out is checked alike, and nothing of it is kept.
    if (c.text.compare(0, 3, "\xEF\xBB\xBF") == 0) continue;  // a mark only leads a text
    nlohmann::json outer;
    // Wraps the case as a member the filter rejects. For "{" the added brace closes the inner
    // object but leaves the outer one open, so the text is still refused.
    const bool outer_read = Json11Parse(R"({"k": 1, "x": )" + c.text + "}", outer, drop_x);
    EXPECT_EQ(outer_read, read);
    if (outer_read) {
      EXPECT_EQ(Json11Dump(outer), R"({"k": 1})");
    }
  }
  nlohmann::json numbers;
  ASSERT_TRUE(Json11Parse("[7, -7, 7.0]", numbers));
  // is_number_integer is also true for unsigned values, so only is_number_unsigned shows that 7
  // was stored as unsigned.
  EXPECT_TRUE(numbers[0].is_number_unsigned());
  EXPECT_TRUE(numbers[1].is_number_integer());
  EXPECT_TRUE(numbers[2].is_number_float());
}

TEST(Json11ParseTest, AFilterSeesEachMemberWithItsDepthAndKeepsWhatItTakes) {
  std::vector<std::string> seen;
  const auto keep = [&seen](int depth, const std::string& name) {
    // Depth and name are joined into one string, so "3c" is member c at depth 3. Arrays count as
    // levels too: a is at 0, b at 1, the array's elements at 2, and the members of the object in
    // it at 3.
    seen.push_back(std::to_string(depth) + name);
    return name[0] != 'x';
  };
  nlohmann::json value;
  ASSERT_TRUE(
      Json11Parse(R"({"a": {"b": [{"c": 1, "x1": {"d": 2}}]}, "x2": {"e": [{"f": 3}]}, "g": "x3"})",
                  value, keep));
  // The string "x3" survives because the filter judges member names, not values.
  EXPECT_EQ(Json11Dump(value), R"({"a": {"b": [{"c": 1}]}, "g": "x3"})");
  // Nothing inside a member left out is offered.
  EXPECT_EQ(seen, (std::vector<std::string>{"0a", "1b", "3c", "3x1", "0x2", "0g"}));
  // The nesting limit holds in a member left out as well.
  const std::string deep =
      std::string(kMaxJson11Nesting, '[') + std::string(kMaxJson11Nesting, ']');
  // The arrays alone reach exactly the limit and would be accepted; the enclosing object adds the
  // level that breaks it.
  EXPECT_FALSE(Json11Parse(R"({"x": )" + deep + "}", value, keep));
}

class JsonCacheStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before path_, whose initializer calls it; members are initialized in
  // declaration order.
  ov_testing::TempDir dir_;
  std::string path_ = dir_.Child("cache.data");
};

TEST_F(JsonCacheStoreTest, SavesSortedStringMembers) {
  JsonCacheStore store;
  // Open succeeds although the file does not exist yet.
  EXPECT_TRUE(store.Open(path_));
  store.Set("b", std::string("y"), SVT_STRING);
  store.Set("a", std::string("x\n"), SVT_STRING);
  store.Save();
  EXPECT_EQ(Contents(path_), R"({"a": "x\n", "b": "y"})");
  JsonCacheStore reloaded;
  // Open also loads the file, so no separate Load is needed before reading.
  reloaded.Open(path_);
  EXPECT_EQ(reloaded.GetString("a"), "x\n");
  EXPECT_EQ(reloaded.GetString("b"), "y");
  EXPECT_EQ(reloaded.GetString("missing"), "");
  // Round trip byte for byte.
  reloaded.Save();
  EXPECT_EQ(Contents(path_), R"({"a": "x\n", "b": "y"})");
}

TEST_F(JsonCacheStoreTest, LoadRules) {
  JsonCacheStore store;
  store.Open(path_);
  store.Set("kept", std::string("1"), SVT_STRING);
  store.Load();  // missing file: entries stay
  EXPECT_EQ(store.GetString("kept"), "1");

  ASSERT_TRUE(ov_testing::WriteFile(path_, R"({"n": 5, "s": "t", "o": {"x": 1}})"));
  // A successful load replaces the entries instead of merging them, so "kept" disappears. Members
  // that are not strings keep their key but hold an empty string.
  store.Load();
  EXPECT_EQ(store.GetString("kept"), "");
  EXPECT_EQ(store.GetString("s"), "t");
  int count = 0;
  store.ForEach([&](const std::string& key, const JsonCacheStore::Entry& entry) {
    ++count;
    EXPECT_EQ(std::get<0>(entry), SVT_STRING);
    if (key == "n" || key == "o") {
      EXPECT_EQ(OVAnyCast<std::string>(std::get<1>(entry)), "");
    }
  });
  EXPECT_EQ(count, 3);

  // Valid JSON that is not an object empties the store.
  ASSERT_TRUE(ov_testing::WriteFile(path_, R"(["a", "b"])"));
  store.Load();
  EXPECT_EQ(store.GetString("s"), "");
  store.ForEach([&](const std::string&, const JsonCacheStore::Entry&) { ADD_FAILURE(); });

  // Refills the store so that the next check proves unparsable text clears it too.
  store.Set("s", std::string("again"), SVT_STRING);
  ASSERT_TRUE(ov_testing::WriteFile(path_, "not json {"));
  store.Load();
  EXPECT_EQ(store.GetString("s"), "");
}

TEST_F(JsonCacheStoreTest, SaveWithoutPathOrWithABadValue) {
  JsonCacheStore unbound;
  unbound.Set("a", std::string("x"), SVT_STRING);
  EXPECT_FALSE(unbound.Save());

  JsonCacheStore store;
  store.Open(path_);
  store.Set("a", std::string("old"), SVT_STRING);
  store.Save();
  // Set accepts an int tagged as a string; the mismatch surfaces only in Save, which throws before
  // the old file is changed. GetString hides it by returning an empty string.
  store.Set("b", 42, SVT_STRING);
  EXPECT_THROW(store.Save(), BadOVAnyCast);
  EXPECT_EQ(store.GetString("b"), "");
  EXPECT_EQ(Contents(path_), R"({"a": "old"})");
}

TEST_F(JsonCacheStoreTest, TextThatIsNotUtf8KeepsItsBytes) {
  JsonCacheStore store;
  store.Open(path_);
  store.Set("good", std::string("ok"), SVT_STRING);
  store.Set("latin1", std::string("caf\xE9"), SVT_STRING);
  // 0xE4 opens a three-byte UTF-8 sequence, so this key and value each stop one byte short. In the
  // file the closing quote follows directly and must still end the string.
  store.Set("cut\xE4\xB8", std::string("a\xE4\xB8"), SVT_STRING);
  store.Save();
  const std::string saved = Contents(path_);
  EXPECT_EQ(saved, "{\"cut\xE4\xB8\": \"a\xE4\xB8\", \"good\": \"ok\", \"latin1\": \"caf\xE9\"}");
  JsonCacheStore reloaded;
  reloaded.Open(path_);
  EXPECT_EQ(reloaded.GetString("good"), "ok");
  EXPECT_EQ(reloaded.GetString("latin1"), "caf\xE9");
  EXPECT_EQ(reloaded.GetString("cut\xE4\xB8"), "a\xE4\xB8");
  reloaded.Save();
  EXPECT_EQ(Contents(path_), saved);
}

TEST_F(JsonCacheStoreTest, AForeignFileWithOneBadValueKeepsItsOtherKeys) {
  struct Case {
    const char* name;
    std::string file;
    std::string bad_value;
  } cases[] = {
      {"lone high surrogate", R"({"bad": "x\ud800y", "good": "ok"})", "x\xEF\xBF\xBDy"},
      {"lone low surrogate", R"({"bad": "\udc00", "good": "ok"})", "\xEF\xBF\xBD"},
      {"high at the end", R"({"good": "ok", "bad": "\ud800"})", "\xEF\xBF\xBD"},
      {"escaped backslash", R"({"bad": "\\ud800", "good": "ok"})", "\\ud800"},
      {"pair", R"({"bad": "\ud83d\ude00", "good": "ok"})", "\xF0\x9F\x98\x80"},
      {"raw bytes", "{\"bad\": \"\xFF\xE9\", \"good\": \"ok\"}", "\xFF\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ov_testing::WriteFile(path_, c.file));
    JsonCacheStore store;
    store.Open(path_);
    EXPECT_EQ(store.GetString("good"), "ok");
    EXPECT_EQ(store.GetString("bad"), c.bad_value);
  }
}

TEST_F(JsonCacheStoreTest, SaveReplacesTheFileWhole) {
  JsonCacheStore store;
  store.Open(path_);
  // The first text is much longer than the second, so any tail left by overwriting in place would
  // show up in the comparison.
  store.Set("a", std::string(10000, 'x'), SVT_STRING);
  store.Save();
  store.Set("a", std::string("short"), SVT_STRING);
  store.Save();
  EXPECT_EQ(Contents(path_), R"({"a": "short"})");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
  // A folder that cannot be written leaves the store's entries.
  JsonCacheStore unwritable;
  // The parent folder does not exist and Save does not create it.
  unwritable.Open(dir_.Child("missing/cache.data"));
  unwritable.Set("k", std::string("v"), SVT_STRING);
  EXPECT_FALSE(unwritable.Save());
  EXPECT_EQ(unwritable.GetString("k"), "v");
}

TEST_F(JsonCacheStoreTest, AFileAboveTheSizeLimitIsNeitherWrittenNorRead) {
  const std::string fits = R"({"k": "12345"})";
  // The limit is inclusive: the text is 14 bytes long and is still written, while one more digit
  // makes 15 and is refused.
  JsonCacheStore store(fits.size());
  store.Open(path_);
  store.Set("k", std::string("12345"), SVT_STRING);
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(Contents(path_), fits);
  store.Set("k", std::string("123456"), SVT_STRING);
  EXPECT_FALSE(store.Save());  // it would not be read back: the file stays as it was
  EXPECT_EQ(Contents(path_), fits);
  EXPECT_EQ(store.GetString("k"), "123456");

  ASSERT_TRUE(ov_testing::WriteFile(path_, R"({"k": "123456"})"));
  JsonCacheStore reader(fits.size());
  // Set before Open to show that an oversized file leaves existing entries alone, as a missing
  // file does, whereas unparsable text clears them.
  reader.Set("kept", std::string("1"), SVT_STRING);
  reader.Open(path_);
  EXPECT_EQ(reader.GetString("k"), "");
  EXPECT_EQ(reader.GetString("kept"), "1");
}

TEST(FileAccessTest, ReadAndWriteWholeFiles) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("f.txt");
  // The result is not a byte count: five bytes give 1, an empty text gives 0, and a path that
  // cannot be opened gives -1.
  EXPECT_EQ(WriteStringToFile(path, "hello", "w+"), 1);
  EXPECT_EQ(WriteStringToFile(path, "", "w+"), 0);
  EXPECT_EQ(WriteStringToFile(dir.Child("no/such/f"), "x", "w+"), -1);
  // Starts non-empty so that reading the now empty file proves the output is overwritten.
  std::string out = "stale";
  EXPECT_TRUE(ReadFileToString(path, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ReadFileToString(dir.Child("absent"), out));
  const std::string big(200000, 'q');
  ASSERT_TRUE(WriteStringToFileAtomically(path, big));
  EXPECT_TRUE(ReadFileToString(path, out));
  EXPECT_EQ(out, big);
}

TEST(FileAccessTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test. Mode 0600 keeps permissions from being the cause of the
  // refusal.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string out;
  EXPECT_FALSE(ReadFileToString(path, out));
}

}  // namespace
}  // namespace ov_base
