/*
 * Checks the HTTP DNS protocol helpers and the stored server list. Table tests cover URL building,
 * acceptance of answers and parsing of server objects. The cache tests then follow a list through
 * its file: WriteBuiltIn fills in a first list, StoreResponse merges a server's answer into it,
 * and another cache opened on the same path must read the values back. The stored end time links
 * the two halves, since ServerListStartDelay turns such a text into a delay.
 */
#include "http_agent/http_dns/http_dns_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "environment/built_in_endpoints.h"
#include "http_agent/http_dns/http_dns_server_cache.h"
#include "ov_base/json_cache_store.h"
#include "ov_base/string_utils.h"
#include "steadi_test_support.h"
#include "testing/temp_dir.h"

namespace ov_steadi {
namespace {

TEST(HttpDNSProtocolTest, URLsAndAuthorities) {
  // Port 0 means the scheme's default, 80 or 443, which is written out for address hosts. A host
  // that is a name gets no port at all, not even the given 8443.
  struct Case {
    HttpDNSServer server;
    std::string list_url;
  } cases[] = {
      {{false, 0, "10.0.0.1"}, "http://10.0.0.1:80/httpdns/v2/s"},
      {{true, 0, "10.0.0.1"}, "https://10.0.0.1:443/httpdns/v2/s"},
      {{true, 8443, "dns.test"}, "https://dns.test/httpdns/v2/s"},
      {{false, 18080, "127.0.0.1"}, "http://127.0.0.1:18080/httpdns/v2/s"},
      {{true, 0, "[::1]"}, "https://[::1]:443/httpdns/v2/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpDNSServerListURL(c.server), c.list_url);
  EXPECT_EQ(HttpDNSDomainQuery({"h1", "h2"}), "domain=h1,h2");
  EXPECT_EQ(HttpDNSDomainQuery({}), "domain=");
  EXPECT_EQ(HttpDNSDomainURL({false, 0, "10.0.0.1"}, "domain=a"),
            "http://10.0.0.1:80/httpdns/v2/d?domain=a");
}

TEST(HttpDNSProtocolTest, HeadersFromTheConfiguration) {
  auto config = MakeTestConfig("/data");
  EXPECT_EQ(HttpDNSRequestHeaders(config),
            (std::vector<std::string>{"X-CIRROX-BUSINESS:im_test", "X-CIRROX-SDKVER:1.2.3_3_1",
                                      "X-CIRROX-APPKEY:key-1"}));
  EXPECT_TRUE(HttpDNSRequestHeaders(nullptr).empty());
}

TEST(HttpDNSProtocolTest, ServerListCheck) {
  // An accepted answer needs HTTP status 200 and a JSON object with host, ttl and at least one of
  // ipv4 and ipv6; empty lists are enough. The array case holds the right names, but as elements,
  // not as keys.
  struct Case {
    int code;
    std::string body;
    bool good;
  } cases[] = {
      {200, R"({"host": "h", "ipv4": [], "ttl": 1})", true},
      {200, R"({"host": "h", "ipv6": [], "ttl": 1})", true},
      {200, R"({"host": "h", "ipv4": []})", false},  // no ttl
      {200, R"({"ipv4": [], "ttl": 1})", false},
      {200, "not json", false},
      {200, R"(["host", "ipv4", "ttl"])", false},
      {500, R"({"host": "h", "ipv4": [], "ttl": 1})", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    bool need_statistic = !c.good;
    EXPECT_EQ(CheckServerListResponse(0, c.code, c.body, need_statistic), c.good) << c.body;
    EXPECT_EQ(need_statistic, !c.good);
  }
}

TEST(HttpDNSProtocolTest, DomainCheck) {
  // Two codes must be right, the HTTP status and the number inside the body; a string does not
  // count. data is not required at this step, though the host cache's ParseQueryResponse refuses
  // an answer without it.
  struct Case {
    int code;
    std::string body;
    bool good;
  } cases[] = {
      {200, R"({"code": 200, "data": {}})", true},
      {200, R"({"code": 200})", true},
      {200, R"({"code": 500, "data": {}})", false},
      {200, R"({"code": "200"})", false},
      {200, "<html>", false},
      {404, R"({"code": 200})", false},
  };
  for (const Case& c : cases) {
    // Starts as false, so a rejected answer has to set it.
    bool need_statistic = false;
    EXPECT_EQ(CheckDomainResponse(0, c.code, c.body, need_statistic), c.good) << c.body;
    EXPECT_EQ(need_statistic, !c.good);
  }
}

TEST(HttpDNSProtocolTest, ServerObjectsTakeTheirDefaultsAndBrackets) {
  const auto servers = ParseHttpDNSServers(
      nlohmann::json::parse(R"([{"host": "::1", "port": 80, "https": false}, {}, 5,
                                {"host": "[::2]", "port": "x", "https": 1}])"),
      true);
  // Of the four elements, the number 5 is no object and is skipped, while the empty object still
  // yields a server.
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].host, "[::1]");
  EXPECT_EQ(servers[0].port, 80);
  EXPECT_FALSE(servers[0].https);
  EXPECT_EQ(servers[1].host, "[]");
  EXPECT_EQ(servers[1].port, 0);
  // A missing https means true, but a value of the wrong type, the 1 in the last element, means
  // false. For port, both cases give 0.
  EXPECT_TRUE(servers[1].https);
  EXPECT_EQ(servers[2].host, "[::2]");
  EXPECT_EQ(servers[2].port, 0);
  EXPECT_FALSE(servers[2].https);
  // Only the bracket that is lacking gets added.
  EXPECT_EQ(BracketIPv6("[::1"), "[::1]");
  EXPECT_TRUE(ParseHttpDNSServers(nlohmann::json::object(), false).empty());
}

TEST(HttpDNSProtocolTest, StartDelayOfTheStoredList) {
  EXPECT_EQ(ServerListStartDelay("0", 100000), 0);
  EXPECT_EQ(ServerListStartDelay("", 100000), 0);
  EXPECT_EQ(ServerListStartDelay("abc", 100000), 0);
  // The delay is what remains until the stored end, but 2000 ms or less count as due: 102000 -
  // 100000 gives 0, one more gives 2001. Text that is no number or does not fit 64 bits also gives
  // 0.
  EXPECT_EQ(ServerListStartDelay("102000", 100000), 0);
  EXPECT_EQ(ServerListStartDelay("102001", 100000), 2001);
  EXPECT_EQ(ServerListStartDelay("99999999999999999999", 100000), 0);
}

class HttpDNSServerCacheTest : public ::testing::Test {
 protected:
  ov_testing::TempDir dir_;
  std::shared_ptr<_EnvironmentConfig> config_ = MakeTestConfig(dir_.path());
  // Members are initialised in declaration order: the path needs config_, which needs dir_.
  // Computing the path also creates its folder, so tests can write there directly.
  std::string path_ = HttpDNSCacheFilePath(config_, "http_server_cache.data");
};

TEST_F(HttpDNSServerCacheTest, FilePathLiesInTheDataFolder) {
  EXPECT_EQ(path_, dir_.path() + "/steadi_comp/" + ov_base::MD5Hex("im_test") +
                       "/http_dns/http_server_cache.data");
  struct stat info;
  EXPECT_EQ(
      ::stat((dir_.path() + "/steadi_comp/" + ov_base::MD5Hex("im_test") + "/http_dns").c_str(),
             &info),
      0);
  // No data folder: no file at all, least of all at the root.
  EXPECT_EQ(HttpDNSCacheFilePath(MakeTestConfig(""), "x"), "");
  EXPECT_EQ(HttpDNSCacheFilePath(nullptr, "x"), "");
}

TEST_F(HttpDNSServerCacheTest, BuiltInListIsDueAtOnce) {
  HttpDNSServerCache cache;
  cache.Open(path_);
  EXPECT_FALSE(cache.IsUsable());
  cache.WriteBuiltIn(1700000000000);
  EXPECT_TRUE(cache.IsUsable());
  EXPECT_EQ(cache.Host(), BuiltInHttpDNSDomain());
  ASSERT_EQ(cache.IPv4Servers().size(), 6u);
  EXPECT_EQ(cache.IPv4Servers()[0].host, "127.0.0.11");
  EXPECT_EQ(cache.IPv6Servers()[0].host, "[::1]");
  // The end time equals the write time, not an hour later, so ServerListStartDelay would give 0 at
  // that moment despite the stored ttl of 3600.
  EXPECT_EQ(cache.ExpiredTime(), "1700000000000");
  // The lists are stored as JSON text inside strings, and the top-level numbers are strings as
  // well.
  EXPECT_EQ(ov_testing::FileContents(path_),
            R"({"expired_time": "1700000000000", "host": "localhost", )"
            R"("ipv4": "[{\"host\": \"127.0.0.11\", \"https\": true, \"port\": 443}, )"
            R"({\"host\": \"127.0.0.12\", \"https\": true, \"port\": 443}, )"
            R"({\"host\": \"127.0.0.13\", \"https\": true, \"port\": 443}, )"
            R"({\"host\": \"127.0.0.14\", \"https\": true, \"port\": 443}, )"
            R"({\"host\": \"127.0.0.15\", \"https\": true, \"port\": 443}, )"
            R"({\"host\": \"127.0.0.16\", \"https\": true, \"port\": 443}]", )"
            R"("ipv6": "[{\"host\": \"[::1]\", \"https\": true, \"port\": 443}]", )"
            R"("ttl": "3600", "updated_at": "1700000000000"})");
}

TEST_F(HttpDNSServerCacheTest, AnAnswerReplacesOnlyTheListsItCarries) {
  HttpDNSServerCache cache;
  cache.Open(path_);
  cache.WriteBuiltIn(1000);
  cache.StoreResponse(R"({"host": "dns.test", "ipv6": [{"host": "::5", "port": 80}], "ttl": 2})",
                      5000);
  EXPECT_EQ(cache.Host(), "dns.test");
  // The ttl arrives in seconds and is handed out in milliseconds; the end time is 5000 + 2000.
  EXPECT_EQ(cache.TtlMs(), 2000);
  EXPECT_EQ(cache.ExpiredTime(), "7000");
  EXPECT_EQ(cache.IPv4Servers().size(), 6u);  // no "ipv4": kept
  ASSERT_EQ(cache.IPv6Servers().size(), 1u);
  EXPECT_EQ(cache.IPv6Servers()[0].host, "[::5]");
  // Survives a restart through its file; the file keeps the answer's own objects.
  HttpDNSServerCache reopened;
  reopened.Open(path_);
  EXPECT_EQ(reopened.Host(), "dns.test");
  EXPECT_NE(ov_testing::FileContents(path_).find(R"(\"host\": \"::5\")"), std::string::npos);
}

TEST_F(HttpDNSServerCacheTest, ANameThatIsNotUtf8InAnAnswerKeepsItsBytes) {
  HttpDNSServerCache cache;
  cache.Open(path_);
  // Neither 0xE9 nor 0xFF is valid UTF-8 here, and nlohmann's parser refuses such text by default.
  // The bytes must survive parsing, writing and reading back.
  cache.StoreResponse(
      "{\"host\": \"caf\xE9.test\", \"ipv4\": [{\"host\": \"10.0.0.\xFF\"}], "
      "\"ttl\": 60}",
      0);
  HttpDNSServerCache reopened;
  reopened.Open(path_);
  EXPECT_EQ(reopened.Host(), "caf\xE9.test");
  ASSERT_EQ(reopened.IPv4Servers().size(), 1u);
  EXPECT_EQ(reopened.IPv4Servers()[0].host, "10.0.0.\xFF");
  EXPECT_EQ(reopened.TtlMs(), 60000);
}

TEST_F(HttpDNSServerCacheTest, DamagedOrForeignFilesAreNotUsable) {
  const std::string cases[] = {
      "",
      "{\"host\": \"h\", \"ipv4\": ",  // truncated
      R"({"host": 5, "ipv4": ["x"]})",
      R"(["host", "ipv4"])",
      R"({"host": "h", "ipv4": "[]"})",  // made huge below
  };
  for (const std::string& text : cases) {
    ASSERT_TRUE(ov_testing::WriteFile(path_, text));
    // Comparing addresses picks out the last case; this works because the loop variable is a
    // reference and not a copy.
    if (&text == &cases[4]) {
      // Blanks in front of a usable text, past the size rule: not read.
      std::ofstream file(path_, std::ios::binary | std::ios::trunc);
      const std::string blanks(1 << 20, ' ');
      // Writes blocks of 1 MiB until the limit is reached; the text after them then takes the file
      // past it.
      for (size_t written = 0; written < ov_base::kMaxJsonTextBytes; written += blanks.size()) {
        file << blanks;
      }
      file << text;
    }
    HttpDNSServerCache cache;
    cache.Open(path_);
    EXPECT_FALSE(cache.IsUsable()) << text.substr(0, 40);
  }
  // A link in the file's place is not followed, and rebuilding replaces the link itself.
  const std::string target = dir_.Child("elsewhere");
  // The target's text would be usable in a regular file, so only the link can be the reason for
  // the refusal.
  ASSERT_TRUE(ov_testing::WriteFile(target, R"({"host": "h", "ipv4": "[]"})"));
  ::unlink(path_.c_str());
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  HttpDNSServerCache cache;
  cache.Open(path_);
  EXPECT_FALSE(cache.IsUsable());
  cache.WriteBuiltIn(0);
  EXPECT_EQ(ov_testing::FileContents(target), R"({"host": "h", "ipv4": "[]"})");
  struct stat info;
  // lstat looks at the path itself; stat would follow a remaining link and report a regular file
  // as well.
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

}  // namespace
}  // namespace ov_steadi
