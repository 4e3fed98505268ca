/*
 * Each test writes a server.config text into a temporary folder, has ReadServerConfigFile read it
 * and checks four outputs: the parse result, the SDK settings, the engine addresses and the server
 * URL. Everything goes through Read, which returns a ReadResult filled from a fresh start, so an
 * output the reader left alone still shows its starting value. The inputs range from a missing
 * file and broken or very deep JSON to wrongly typed fields and a file over the size limit.
 */
#include "services/server_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "testing/temp_dir.h"
#include "vok/vok_sdk.h"

namespace ovroom {
namespace {

// Preset in the URL before the read, so a test that gets it back knows that the reader did not
// replace the caller's URL.
constexpr char kDefaultUrl[] = "https://default.invalid/";

struct ReadResult {
  bool parsed = false;
  vok::SDKConfig im;
  RtcPrivateServerAddresses rtc;
  std::string url = kDefaultUrl;
};

// Reads `contents` as server.config (null: no file at all).
ReadResult Read(const char* contents) {
  ov_testing::TempDir folder;
  const std::string path = folder.Child("server.config");
  if (contents) {
    EXPECT_TRUE(ov_testing::WriteFile(path, contents));
  }
  ReadResult result;
  result.parsed = ReadServerConfigFile(path, &result.im, &result.rtc, &result.url);
  return result;
}

TEST(ServerConfigTest, UrlRulesAndFileStates) {
  // The brackets balance, so the text is well-formed JSON and only its depth of 100000 can get it
  // refused.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A valid serverUrl comes before the deep part, yet the default is expected: a refused file must
  // not leave half of its values behind.
  const std::string deep_inside =
      R"({"rovoriv":{"serverUrl":"https://d.example/","x":)" + deep + "}}";
  const struct {
    const char* name;
    // Two rows point into deep and deep_inside, so those strings must outlive the table.
    const char* contents;
    bool parsed;
    // Follows the file's presence, not its validity: false for the missing file only, true even
    // where parsed is false.
    bool private_switch;
    // A URL without a final slash gains one, so ".../api" becomes ".../api/", but an empty one
    // stays empty.
    std::string url;
  } cases[] = {
      {"missing file", nullptr, false, false, kDefaultUrl},
      {"not JSON", "{ this is not json", false, true, kDefaultUrl},
      {"a JSON array", "[1,2]", false, true, kDefaultUrl},
      {"nested deep", deep.c_str(), false, true, kDefaultUrl},
      {"nested deep inside the object", deep_inside.c_str(), false, true, kDefaultUrl},
      {"no rovoriv", R"({"lbs":"x"})", true, true, kDefaultUrl},
      {"no serverUrl", R"({"rovoriv":{}})", true, true, kDefaultUrl},
      {"slash added", R"({"rovoriv":{"serverUrl":"https://m.example/api"}})", true, true,
       "https://m.example/api/"},
      {"slash kept", R"({"rovoriv":{"serverUrl":"https://m.example/"}})", true, true,
       "https://m.example/"},
      {"empty url", R"({"rovoriv":{"serverUrl":""}})", true, true, ""},
      {"url of the wrong type", R"({"rovoriv":{"serverUrl":42}})", true, true, kDefaultUrl},
      {"rovoriv of the wrong type", R"({"rovoriv":"https://x/"})", true, true, kDefaultUrl},
      {"byte order mark", "\xEF\xBB\xBF{\"rovoriv\":{\"serverUrl\":\"https://bom.example\"}}", true,
       true, "https://bom.example/"},
      {"comments", "// private\n{\"rovoriv\":{/* m */\"serverUrl\":\"https://c.example/\"}}", true,
       true, "https://c.example/"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const ReadResult result = Read(entry.contents);
    EXPECT_EQ(result.parsed, entry.parsed);
    EXPECT_EQ(result.im.use_private_server, entry.private_switch);
    EXPECT_EQ(result.url, entry.url);
  }
}

TEST(ServerConfigTest, ImFieldsAreCopiedAndWrongTypesAreSkipped) {
  // Good and badly typed fields share one object, to show that a bad one costs only itself and not
  // the parse.
  const ReadResult result = Read(R"({
    "hand_shake_type": 1, "nego_key_neca": 2, "comm_enca": "three",
    "lbs": "https://lbs.example", "lbs.backup": ["b1", 7, "b2", "b3"],
    "link": "link.example:8080", "version": 5, "module": ["not", "a", "text"],
    "nego_key_enca_key_parta": "pa", "nego_key_enca_key_version": 9,
    "httpdns_server_interface": "not an array", "probe_ipv6_url": "p6"
  })");
  ASSERT_TRUE(result.parsed);
  EXPECT_EQ(result.im.hand_shake_type, 1);
  EXPECT_EQ(result.im.nego_key_neca, 2);
  EXPECT_EQ(result.im.comm_enca, 0);
  EXPECT_EQ(result.im.lbs, "https://lbs.example");
  // The 7 in the array is dropped, and the three texts around it keep their order.
  EXPECT_EQ(result.im.lbs_backup, (std::list<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(result.im.link, "link.example:8080");
  EXPECT_EQ(result.im.version, 5);
  EXPECT_EQ(result.im.module, "");
  EXPECT_EQ(result.im.nego_key_enca_key_parta, "pa");
  EXPECT_EQ(result.im.nego_key_enca_key_version, 9);
  EXPECT_TRUE(result.im.httpdns_server_interface.empty());
  EXPECT_EQ(result.im.probe_ipv6_url, "p6");
}

// Read whole, however long: the engine's start refuses one that does not fit its field.
TEST(ServerConfigTest, EngineAddressesAreReadWholeAndWrongTypesAreSkipped) {
  const std::string long_text(300, 'a');
  // Two "ovrtc" objects give different roomServer values; expecting "room.example" proves that the
  // one inside "rovoriv" counts.
  const std::string config = R"({"ovrtc":{"roomServer":"top-level is ignored"},
    "rovoriv":{"ovrtc":{"channelServer":")" +
                             long_text + R"(",
    "roomServer":"room.example","statisticsServer":12,"useIPv6":true}}})";
  const ReadResult result = Read(config.c_str());
  ASSERT_TRUE(result.parsed);
  EXPECT_EQ(result.rtc.channelServer, long_text);
  EXPECT_EQ(result.rtc.roomServer, "room.example");
  EXPECT_EQ(result.rtc.statisticsServer, "");
  EXPECT_TRUE(result.rtc.useIPv6);
}

TEST(ServerConfigTest, HugeTextsAreReadAndAnOversizedFileIsRefused) {
  const std::string big_url(200000, 'u');
  const std::string config = R"({"rovoriv":{"serverUrl":")" + big_url + R"("}})";
  const ReadResult big = Read(config.c_str());
  EXPECT_TRUE(big.parsed);
  EXPECT_EQ(big.url, big_url + "/");

  // The value alone fills the limit, and the 10 bytes of JSON around it push the file over.
  const std::string oversized = R"({"lbs":")" + std::string(kMaxServerConfigBytes, 'x') + "\"}";
  const ReadResult refused = Read(oversized.c_str());
  EXPECT_FALSE(refused.parsed);
  EXPECT_EQ(refused.url, kDefaultUrl);
  EXPECT_EQ(refused.im.lbs, "");
}

}  // namespace
}  // namespace ovroom
