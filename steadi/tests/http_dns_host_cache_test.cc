/*
 * Drives HttpDNSHostCache with hand-picked clock values, so the borders between Fresh, Stale and
 * Missing can be checked to the millisecond without waiting. Entries come in by direct insert,
 * from a parsed query answer or from a stored file, and are read back through Lookup. The file
 * tests follow the round trip: one cache writes to a path, a JsonCacheStore opens that path, and a
 * second cache loads from the store at a chosen time.
 */
#include "http_agent/http_dns/http_dns_host_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <list>
#include <string>

#include "ov_base/json_cache_store.h"
#include "ov_base/json_text_limit.h"
#include "testing/temp_dir.h"

namespace ov_steadi {
namespace {

// A fixed time in milliseconds, so that stored texts can be compared literally: 1700000054000 in a
// file is kT + 54000.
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
  // With a ttl of 60000 the entry is Fresh for three quarters of it (45000) and then Stale up to
  // nine tenths (54000), where it counts as gone. Each border belongs to the later state, hence
  // the pairs one millisecond apart.
  cache.InsertHostEntry("svc.test", kT, 60000, {"10.0.0.1"}, {}, false);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT), Fresh);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 44999), Fresh);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 45000), Stale);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 53999), Stale);
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT + 54000), Missing);
  EXPECT_EQ(Lookup(cache, 0, "other.test", kT), Missing);

  // The last argument makes an entry due for refresh from the start: Fresh is skipped, while Stale
  // still lasts through 53999.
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
  // Counted from the first insert, 50000 would be past the 45000 border and Stale, so Fresh proves
  // that the times were renewed.
  EXPECT_EQ(Lookup(cache, 0, "h", kT + 50000, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.9", "[::3]"}));
  cache.InsertHostEntry("v4only", kT, 60000, {"10.0.0.1"}, {}, false);
  // The entry itself is still fresh, but having no address of the wanted family counts as Missing.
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
  HttpDNSHostCache cache;
  // One answer mixes a name in place of an address, a host nobody asked for, a ttl too large for
  // any integer and a negative one. The ttl is in seconds here but in milliseconds in the cache.
  const std::string answer =
      R"({"code": 200, "data": {"svc.test": {"ip": ["10.0.0.1", "evil.example/x#"],)"
      R"( "ipv6": ["::1"], "ttl": 60}, "unasked.test": {"ip": ["10.0.0.2"]},)"
      R"( "huge.test": {"ip": ["10.0.0.3"], "ttl": 1e300}, "neg.test": {"ip": ["10.0.0.4"], "ttl": -5}}})";
  ASSERT_TRUE(cache.ParseQueryResponse(answer, {"svc.test", "huge.test", "neg.test"}, path_, kT));
  std::list<std::string> out;
  EXPECT_EQ(Lookup(cache, 0, "svc.test", kT, &out), Fresh);
  EXPECT_EQ(out, (std::list<std::string>{"10.0.0.1", "[::1]"}));
  EXPECT_EQ(Lookup(cache, 0, "unasked.test", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "huge.test", kT + 86400000), Fresh);  // clamped, still long
  EXPECT_EQ(Lookup(cache, 0, "neg.test", kT), Missing);            // ttl 0
  // neg.test counts although a lookup no longer finds it: the entry is stored with ttl 0, not
  // rejected.
  EXPECT_EQ(cache.size(), 3u);
  // The stored end is kT plus nine tenths of the ttl, 54000, not kT + 60000. The host's value is
  // itself JSON text inside a string.
  EXPECT_NE(ov_testing::FileContents(path_).find(
                R"("svc.test": "{\"cache_expired_time\": 1700000054000, \"ipv4\": [\"10.0.0.1\"], )"
                R"(\"ipv6\": [\"[::1]\"], \"ttl\": 60000}")"),
            std::string::npos);

  // A restart takes what is left of each entry as its ttl.
  ov_base::JsonCacheStore reopened;
  reopened.Open(path_);
  HttpDNSHostCache loaded;
  // The stored end minus the load time is 54000 - 10000 = 44000. Three quarters of that is 33000,
  // where Stale begins below.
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
  // Unusable entries are loaded too and count towards the size; they only show as Missing on
  // lookup.
  EXPECT_EQ(cache.size(), 4u);
  // 600000 ms are left, but a loaded ttl is capped at 300000, so Fresh ends at 225000 and not at
  // 450000.
  EXPECT_EQ(Lookup(cache, 0, "far", kT + 224999), Fresh);  // ttl 300000
  EXPECT_EQ(Lookup(cache, 0, "far", kT + 225000), Stale);
  EXPECT_EQ(Lookup(cache, 0, "bad", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "names", kT), Missing);
  EXPECT_EQ(Lookup(cache, 0, "typed", kT), Missing);
}

TEST_F(HttpDNSHostCacheFileTest, AFailedAnswerChangesNothingAnEmptyDataRewritesTheFile) {
  HttpDNSHostCache cache;
  // None of these three answers may put anything in the file. A good code without a data member is
  // refused just like an error code.
  EXPECT_FALSE(cache.ParseQueryResponse(R"({"code": 500, "data": {}})", {}, path_, kT));
  EXPECT_FALSE(cache.ParseQueryResponse(R"({"code": 200})", {}, path_, kT));
  EXPECT_FALSE(cache.ParseQueryResponse("junk", {}, path_, kT));
  EXPECT_EQ(ov_testing::FileContents(path_), "");
  cache.InsertHostEntry("kept", kT, 1000, {"10.0.0.1"}, {}, false);
  EXPECT_TRUE(cache.ParseQueryResponse(R"({"code": 200, "data": {}})", {}, path_, kT));
  EXPECT_NE(ov_testing::FileContents(path_).find("\"kept\""), std::string::npos);
}

// Without a data folder nothing is written; a later save to a file still writes every entry,
// also those whose texts were dropped meanwhile.
TEST_F(HttpDNSHostCacheFileTest, AnEmptyPathWritesNothing) {
  HttpDNSHostCache cache;
  cache.InsertHostEntry("a.test", kT, 60000, {"10.0.0.1"}, {}, false);
  // Save reports that no file was written, while ParseQueryResponse below returns true with the
  // same empty path: its result speaks for the answer, not for the file.
  EXPECT_FALSE(cache.Save(""));
  cache.InsertHostEntry("b.test", kT, 60000, {"10.0.0.2"}, {}, false);
  EXPECT_TRUE(cache.ParseQueryResponse(R"({"code": 200, "data": {"c.test": {"ip": ["10.0.0.3"]}}})",
                                       {"c.test"}, "", kT));
  EXPECT_EQ(cache.size(), 3u);
  ASSERT_TRUE(cache.Save(path_));
  const std::string text = ov_testing::FileContents(path_);
  for (const char* host : {"\"a.test\"", "\"b.test\"", "\"c.test\""}) {
    EXPECT_NE(text.find(host), std::string::npos) << host;
  }
}

// Hosts nobody asked for are neither stored nor written; the asked ones are.
TEST_F(HttpDNSHostCacheFileTest, HostsNotAskedAreLeftOut) {
  std::string answer = R"({"code": 200, "data": {"asked.test": {"ip": ["10.0.0.1"]})";
  for (int i = 0; i < 1000; ++i) {
    answer += ", \"other" + std::to_string(i) + R"(.test": {"ip": ["10.0.0.2"]})";
  }
  answer += "}}";
  HttpDNSHostCache cache;
  ASSERT_TRUE(cache.ParseQueryResponse(answer, {"asked.test", "absent.test"}, path_, kT));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(Lookup(cache, 0, "asked.test", kT), Fresh);
  EXPECT_EQ(Lookup(cache, 0, "other7.test", kT), Missing);
  EXPECT_EQ(ov_testing::FileContents(path_).find("other"), std::string::npos);
}

std::string HostName(int i) {
  char name[40];
  std::snprintf(name, sizeof(name), "h%06d.svc.test", i);
  return name;
}

// The file is written from member texts kept between saves: after entries change, are added and
// hold text that needs escaping, it is byte for byte what the cache store writes for the same
// members, so older files and the store's reader stay compatible.
TEST_F(HttpDNSHostCacheFileTest, KeptMemberTextsWriteWhatTheStoreWrites) {
  HttpDNSHostCache cache;
  cache.InsertHostEntry("b.test", kT, 60000, {"10.0.0.1"}, {"[::1]"}, false);
  cache.InsertHostEntry("a.test", kT, 60000, {"10.0.0.2"}, {}, false);
  ASSERT_TRUE(cache.Save(path_));
  // Replaces an entry that the first save has already turned into text, so a kept text that was
  // not renewed would show up in the second file.
  cache.InsertHostEntry("a.test", kT + 5, 90000, {"10.0.0.3", "10.0.0.4"}, {}, true);
  cache.InsertHostEntry("odd.test", kT, 1000, {"not \"an\" address\\"}, {}, false);
  cache.InsertHostEntry("\"q\\\n\xe2\x80\xa8\x01", kT, 1000, {"10.0.0.5"}, {}, false);
  ASSERT_TRUE(cache.Save(path_));

  const std::string reference_path = path_ + ".reference";
  ov_base::JsonCacheStore reference;
  reference.Open(reference_path);
  ov_base::JsonCacheStore written;
  written.Open(path_);
  // Each decoded value goes through the store's own writer into a second file, so escaping that
  // reads back correctly but is spelled differently still shows as a byte difference.
  written.ForEach(
      [&reference](const std::string& key, const ov_base::JsonCacheStore::Entry& entry) {
        reference.Set(key, std::get<1>(entry), ov_base::SVT_STRING);
      });
  ASSERT_TRUE(reference.Save());
  EXPECT_EQ(ov_testing::FileContents(path_), ov_testing::FileContents(reference_path));
  // The end is kT + 5 + 81000, nine tenths of 90000. The flag for an immediate refresh leaves no
  // trace in the file.
  EXPECT_NE(ov_testing::FileContents(path_).find(
                R"("a.test": "{\"cache_expired_time\": 1700000081005, \"ipv4\": [\"10.0.0.3\", )"
                R"(\"10.0.0.4\"], \"ipv6\": [], \"ttl\": 90000}")"),
            std::string::npos);
}

// A cache of 100,000 hosts stays below the reader's size limit and comes back whole after a
// restart.
TEST_F(HttpDNSHostCacheFileTest, HundredThousandHostsSurviveARestart) {
  constexpr int kHosts = 100000;
  HttpDNSHostCache cache;
  for (int i = 0; i < kHosts; ++i) {
    cache.InsertHostEntry(HostName(i), kT, 600000, {"10.0.0.1", "10.0.0.2"}, {"[2001:db8::1]"},
                          false);
  }
  ASSERT_TRUE(cache.Save(path_));
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  // A file past this limit would not be read after a restart, so the size is checked before
  // loading.
  EXPECT_LT(static_cast<size_t>(info.st_size), ov_base::kMaxJsonTextBytes);

  ov_base::JsonCacheStore store;
  store.Open(path_);
  HttpDNSHostCache restarted;
  // 540000 - 1000 ms are left, capped at 300000 on load, so a lookup at the load time is Fresh.
  restarted.Load(store, kT + 1000);
  ASSERT_EQ(restarted.size(), static_cast<size_t>(kHosts));
  for (int i : {0, 1, 4242, 77777, kHosts - 1}) {
    std::list<std::string> out;
    EXPECT_EQ(Lookup(restarted, 0, HostName(i), kT + 1000, &out), Fresh) << i;
    EXPECT_EQ(out, (std::list<std::string>{"10.0.0.1", "10.0.0.2", "[2001:db8::1]"})) << i;
  }
}

}  // namespace
}  // namespace ov_steadi
