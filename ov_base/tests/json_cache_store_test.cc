#include "ov_base/json_cache_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ov_base/file_access.h"
#include "ov_base/json11_format.h"
#include "testing/temp_dir.h"

namespace ov_base {
namespace {

std::string Contents(const std::string& path) {
  std::string text;
  ov_testing::ReadFile(path, &text);
  return text;
}

TEST(Json11DumpTest, WritesJson11Text) {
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
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Json11Parse(nested(kMaxJson11Nesting), value));
  EXPECT_EQ(Json11Dump(value).size(), 2u * kMaxJson11Nesting);
  EXPECT_FALSE(Json11Parse(nested(kMaxJson11Nesting + 1), value));
  EXPECT_TRUE(value.is_discarded());
  EXPECT_FALSE(Json11Parse("{\"k\":" + nested(100000) + "}", value));
}

class JsonCacheStoreTest : public ::testing::Test {
 protected:
  ov_testing::TempDir dir_;
  std::string path_ = dir_.Child("cache.data");
};

TEST_F(JsonCacheStoreTest, SavesSortedStringMembers) {
  JsonCacheStore store;
  EXPECT_TRUE(store.Open(path_));
  store.Set("b", std::string("y"), SVT_STRING);
  store.Set("a", std::string("x\n"), SVT_STRING);
  store.Save();
  EXPECT_EQ(Contents(path_), R"({"a": "x\n", "b": "y"})");
  JsonCacheStore reloaded;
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

  ASSERT_TRUE(ov_testing::WriteFile(path_, R"(["a", "b"])"));
  store.Load();
  EXPECT_EQ(store.GetString("s"), "");
  store.ForEach([&](const std::string&, const JsonCacheStore::Entry&) { ADD_FAILURE(); });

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
  store.Set("b", 42, SVT_STRING);
  EXPECT_THROW(store.Save(), BadOVAnyCast);
  EXPECT_EQ(store.GetString("b"), "");
  EXPECT_EQ(Contents(path_), R"({"a": "old"})");
}

TEST_F(JsonCacheStoreTest, ReadsBackTextThatIsNotUtf8) {
  JsonCacheStore store;
  store.Open(path_);
  store.Set("good", std::string("ok"), SVT_STRING);
  store.Set("latin1", std::string("caf\xE9"), SVT_STRING);
  store.Set("cut\xE4\xB8", std::string("a\xE4\xB8"), SVT_STRING);
  store.Save();
  JsonCacheStore reloaded;
  reloaded.Open(path_);
  EXPECT_EQ(reloaded.GetString("good"), "ok");
  EXPECT_EQ(reloaded.GetString("latin1"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(reloaded.GetString("cut\xEF\xBF\xBD"), "a\xEF\xBF\xBD");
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
      {"raw bytes", "{\"bad\": \"\xFF\xE9\", \"good\": \"ok\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},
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
  unwritable.Open(dir_.Child("missing/cache.data"));
  unwritable.Set("k", std::string("v"), SVT_STRING);
  EXPECT_FALSE(unwritable.Save());
  EXPECT_EQ(unwritable.GetString("k"), "v");
}

TEST(FileAccessTest, ReadAndWriteWholeFiles) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("f.txt");
  EXPECT_EQ(WriteStringToFile(path, "hello", "w+"), 1);
  EXPECT_EQ(WriteStringToFile(path, "", "w+"), 0);
  EXPECT_EQ(WriteStringToFile(dir.Child("no/such/f"), "x", "w+"), -1);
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
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string out;
  EXPECT_FALSE(ReadFileToString(path, out));
}

}  // namespace
}  // namespace ov_base
