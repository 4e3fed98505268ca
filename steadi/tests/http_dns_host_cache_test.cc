#include "http_agent/http_dns/http_dns_host_cache.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "ov_base/json_cache_store.h"
#include "testing/temp_dir.h"

namespace ov_steadi {
namespace {

constexpr int64_t kT = 1700000000000;

HostLookupResult Lookup(HttpDNSHostCache& cache, int family, const std::string& host, int64_t now,
                        std::list<std::string>* out = nullptr) {
  std::list<std::string> addresses;
  const HostLookupResult result = cache.LookupHost(family, host, addresses, now);
  if (out) *out = addresses;
  return result;
}

TEST(HttpDNSHostCacheTest, FreshStaleAndMissingBoundaries) {
  HttpDNSHostCache cache;
  cache.InsertHostEntry("svc.test", kT, 60000, {"10.0.0.1"}, {}, false);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT), Fresh);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 44999), Fresh);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 45000), Stale);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 53999), Stale);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 54000), Missing);
  EXPECT_EQ(Lookup(cache, 0, "other.test", kT), Missing);

  cache.InsertHostEntry("now.test", kT, 60000, {"10.0.0.2"}, {}, true);
  EXPECT_EQ(Lookup(cache, 0, "now.test", kT), Stale);
  EXPECT_EQ(Lookup(cache, 0, "now.test", kT + 53999), Stale);
  cache.InsertHostEntry("zero.test", kT, 0, {"10.0.0.3"}, {}, false);
  EXPECT_EQ(Lookup(cache, 0, "zero.test", kT), Missing);
}

TEST(HttpDNSHostCacheTest, FamiliesAndKeptLists) {
  HttpDNSHostCache cache;
  cache.InsertHostEntry("h", kT, 60000, {"10.0.0.1", "10.0.0.2"}, {"[::3]"}, false);
  std::list<std::string> out;
  EXPECT_EQ(Lookup(cache, 0, "h", kT, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.1", "10.0.0.2", "[::3]"}));
  EXPECT_EQ(Lookup(cache, 2, "h", kT, &out), Fresh);
  EXPECT_EQ(out, std::list<std::string>{"[::3]"});
  // A second insert with an empty IPv6 list keeps the old one and renews the times.
  cache.InsertHostEntry("h", kT + 50000, 60000, {"10.0.0.9"}, {}, false);
  EXPECT_EQ(Lookup(cache, 0, "h", kT + 50000, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.9", "[::3]"}));
  cache.InsertHostEntry("v4only", kT, 60000, {"10.0.0.1"}, {}, false);
  EXPECT_EQ(Lookup(cache, 2, "v4only", kT), Missing);
}

TEST(HttpDNSHostCacheTest, OnlyAddressLiteralsOfTheRightFamilyAreTaken) {
  struct Case {
    std::string text;
    int family;
    std::string canonical;
  } cases[] = {
      {"10.0.0.1", 1, "10.0.0.1"},
      {"evil.example/x#", 1, ""},
      {"127.1", 1, ""},
      {"0x7f.0.0.1", 1, ""},
      {"010.0.0.1", 1, ""},
      {"::1", 1, ""},
      {"::1", 2, "[::1]"},
      {"[2001:DB8::1]", 2, "[2001:db8::1]"},
      {"10.0.0.1", 2, ""},
      {"[::1]/x", 2, ""},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalAddress(c.text, c.family), c.canonical) << c.text << " " << c.family;
  }
}

class HttpDNSHostCacheFileTest : public ::testing::Test {
 protected:
  ov_testing::TempDir dir_;
  std::string path_ = dir_.Child("http_dns_cache.data");
};

TEST_F(HttpDNSHostCacheFileTest, AnswersAreStoredAndSurviveARestart) {
  ov_base::JsonCacheStore store;
  store.Open(path_);
  HttpDNSHostCache cache;
  const std::string answer =
      R"({"code": 200, "data": {"svc.test": {"ip": ["10.0.0.1", "evil.example/x#"],)"
      R"( "ipv6": ["::1"], "ttl": 60}, "unasked.test": {"ip": ["10.0.0.2"]},)"
      R"( "huge.test": {"ip": ["10.0.0.3"], "ttl": 1e300}, "neg.test": {"ip": ["10.0.0.4"], "ttl": -5}}})";
  ASSERT_TRUE(cache.ParseQueryResponse(answer, {"svc.test", "huge.test", "neg.test"}, store, kT));
  std::list<std::string> out;
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.1", "[::1]"}));
  EXPECT_EQ(Lookup(cache, 0, "unasked.test", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "huge.test", kT + 86400000), Fresh);  // clamped, still long
  EXPECT_EQ(Lookup(cache, 0, "neg.test", kT), Missing);            // ttl 0
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_NE(ov_testing::FileContents(path_).find(
                R"("svc.test": "{\"cache_expired_time\": 1700000054000, \"ipv4\": [\"10.0.0.1\"], )"
                R"(\"ipv6\": [\"[::1]\"], \"ttl\": 60000}")"),
            std::string::npos);

  // A restart takes what is left of each entry as its ttl.
  ov_base::JsonCacheStore reopened;
  reopened.Open(path_);
  HttpDNSHostCache loaded;
  loaded.Load(reopened, kT + 10000);  // 44 s left: ttl 44000
  EXPECT_EQ(Lookup(loaded, 0, "svc.test", kT + 10000, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.1", "[::1]"}));
  EXPECT_EQ(Lookup(loaded, 0, "svc.test", kT + 10000 + 33000), Stale);
  HttpDNSHostCache late;
  late.Load(reopened, kT + 53000);  // 1 s left: 3000 and due at once
  EXPECT_EQ(Lookup(late, 0, "svc.test", kT + 53000), Stale);
}

TEST_F(HttpDNSHostCacheFileTest, LoadClampsAndFiltersWhatTheFileHolds) {
  ASSERT_TRUE(ov_testing::WriteFile(
      path_,
      R"({"far": "{\"cache_expired_time\": 1700000600000, \"ipv4\": [\"10.0.0.1\"]}", )"
      R"("bad": "not json", "names": "{\"ipv4\": [\"a.example\", 7], \"ipv6\": [\"10.0.0.1\"]}", )"
      R"("typed": "{\"cache_expired_time\": \"soon\", \"ipv4\": \"10.0.0.1\"}"})"));
  ov_base::JsonCacheStore store;
  store.Open(path_);
  HttpDNSHostCache cache;
  cache.Load(store, kT);
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_EQ(Lookup(cache, 0, "far", kT + 224999), Fresh);  // ttl 300000
  EXPECT_EQ(Lookup(cache, 0, "far", kT + 225000), Stale);
  EXPECT_EQ(Lookup(cache, 0, "bad", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "names", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "typed", kT), Missing);
}

TEST_F(HttpDNSHostCacheFileTest, AFailedAnswerChangesNothingAnEmptyDataRewritesTheFile) {
  ov_base::JsonCacheStore store;
  store.Open(path_);
  HttpDNSHostCache cache;
  EXPECT_FALSE(cache.ParseQueryResponse(R"({"code": 500, "data": {}})", {}, store, kT));
  EXPECT_FALSE(cache.ParseQueryResponse(R"({"code": 200})", {}, store, kT));
  EXPECT_FALSE(cache.ParseQueryResponse("junk", {}, store, kT));
  EXPECT_EQ(ov_testing::FileContents(path_), "");
  cache.InsertHostEntry("kept", kT, 1000, {"10.0.0.1"}, {}, false);
  EXPECT_TRUE(cache.ParseQueryResponse(R"({"code": 200, "data": {}})", {}, store, kT));
  EXPECT_NE(ov_testing::FileContents(path_).find("\"kept\""), std::string::npos);
}

}  // namespace
}  // namespace ov_steadi
