/*
 * Checks the data side of the LBS code: which fields of a host's settings record are taken over,
 * which answers count as valid, and how an answer is stored and matched with the settings when it
 * is read again. Import turns the fixed-size record into LBSSettingsInUse, BuildDefault makes an
 * answer from those settings and stores it, and CheckCache decides whether a stored answer still
 * belongs to them. The cache tests share a temporary data folder through the config, so a second
 * LBSResponse can read what the first one wrote.
 */
#include "business/steadi_lbs/lbs_response.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "business/steadi_lbs/lbs_settings_in_use.h"
#include "business/steadi_lbs/msg_stat_info.h"
#include "environment/built_in_endpoints.h"
#include "steadi_test_support.h"
#include "testing/temp_dir.h"

namespace ov_steadi {
namespace {

// Zero bytes make each text field an empty string, so a test sets only the fields it is about. The
// tests then change ip_version: 1 is IPv4, 2 is IPv6 and 0 is both.
LBSSettings Record() {
  LBSSettings record;
  std::memset(&record, 0, sizeof(record));
  record.use_custom = true;
  record.ip_version = 1;
  return record;
}

TEST(LBSSettingsTest, ImportRules) {
  LBSSettings record = Record();
  // With use_custom off the URL in the record is ignored and the built-in addresses are used.
  record.use_custom = false;
  std::strcpy(record.root_lbs_url, "http://ignored/lbs/conf.jsp");
  LBSSettingsInUse settings;
  settings.Import(record);
  EXPECT_EQ(settings.root_lbs_url, BuiltInRootLBSURL());
  EXPECT_EQ(settings.backup_lbs_urls, BuiltInBackupLBSURLs());
  EXPECT_EQ(settings.ip_version, 1);

  record = Record();
  record.ip_version = 3;  // out of range: the stored one stays
  std::strcpy(record.root_lbs_url, "https://lbs.test/lbs/conf.jsp");
  // Slot 0 stays empty and is skipped, so a gap does not end the list. Of the three filled slots
  // only the https one is taken: plain http is refused next to an https root, and file is no
  // scheme for a server.
  std::strcpy(record.backup_lbs_urls[1], "https://b1.test/lbs/conf.jsp");
  std::strcpy(record.backup_lbs_urls[2], "http://downgrade.test/lbs/conf.jsp");
  std::strcpy(record.backup_lbs_urls[3], "file:///etc/passwd");
  std::strcpy(record.default_link, "10.0.0.1:80");
  // The last link may sit behind empty slots too; the imported list closes the gaps.
  std::strcpy(record.links[4], "10.0.0.2:80");
  LBSSettingsInUse custom;
  custom.Import(record);
  EXPECT_EQ(custom.root_lbs_url, "https://lbs.test/lbs/conf.jsp");
  EXPECT_EQ(custom.backup_lbs_urls, std::vector<std::string>{"https://b1.test/lbs/conf.jsp"});
  EXPECT_EQ(custom.ip_version, 1);
  EXPECT_EQ(custom.default_link, "10.0.0.1:80");
  EXPECT_EQ(custom.links, std::vector<std::string>{"10.0.0.2:80"});

  // No links, IPv6 only: the IPv6 default (here the built-in one) is the one link.
  record = Record();
  record.ip_version = 2;
  LBSSettingsInUse v6;
  v6.Import(record);
  EXPECT_EQ(v6.links, std::vector<std::string>{BuiltInDefaultLink()});
  // With both families wanted and no links given, the list gets both defaults, the IPv4 one first.
  record.ip_version = 0;
  std::strcpy(record.ipv6_default_link, "[::1]:80");
  LBSSettingsInUse both;
  both.Import(record);
  EXPECT_EQ(both.links, (std::vector<std::string>{BuiltInDefaultLink(), "[::1]:80"}));

  // A text ends inside its field or is not used: one cut there would name another server.
  for (const size_t length : {127, 128}) {
    SCOPED_TRACE(length);
    record = Record();
    std::memset(record.default_link, 'a', sizeof(record.default_link));
    // At length 127 the port takes bytes 124 to 126 and the NUL byte 127, so 124 letters remain in
    // front of it. At 128 the port takes bytes 125 to 127 and the field has no end.
    std::memcpy(record.default_link + length - 3, ":80", 3);
    if (length < sizeof(record.default_link)) record.default_link[length] = '\0';
    std::memset(record.backup_lbs_urls[0], 'u', sizeof(record.backup_lbs_urls[0]));
    // The URL field is tested the same way: 8 characters of scheme and 503 letters make 511, with
    // the NUL in byte 511. Without that NUL the URL is left out, and no shortened one takes its
    // place.
    std::memcpy(record.backup_lbs_urls[0], "https://", 8);
    if (length == 127) record.backup_lbs_urls[0][511] = '\0';
    LBSSettingsInUse in_use;
    in_use.Import(record);
    if (length == 127) {
      EXPECT_EQ(in_use.default_link, std::string(124, 'a') + ":80");
      EXPECT_EQ(in_use.backup_lbs_urls,
                std::vector<std::string>{"https://" + std::string(503, 'u')});
    } else {
      EXPECT_EQ(in_use.default_link, BuiltInDefaultLink());
      EXPECT_TRUE(in_use.backup_lbs_urls.empty());
    }
  }
}

// A valid answer needs "link" and "link.default" as arrays with at least one usable entry each,
// and "lbs" as a string. Unusable entries such as "" or 5 are tolerated next to a good one, as the
// second case shows, but an array holding nothing else fails.
TEST(LBSResponseTest, ValidateRules) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"common": {"link": ["a:1"], "link.default": ["b:1"], "lbs": "http://x/l"}})", true},
      {R"({"common": {"link": ["", "a:1"], "link.default": [5, "b:1"], "lbs": "u"}})", true},
      {R"({"common": {"link": ["a:1"], "link.default": [], "lbs": "u"}})", false},
      {R"({"common": {"link": ["a:1"], "link.default": ["b:1"], "lbs": 1}})", false},
      {R"({"common": {"link": [""], "link.default": ["b:1"], "lbs": "u"}})", false},
      {R"({"common": {"link": "a:1", "link.default": ["b:1"], "lbs": "u"}})", false},
      {R"({"common": []})", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LBSResponse::Validate(c.text), c.valid) << c.text;
}

class LBSResponseCacheTest : public ::testing::Test {
 protected:
  // Declared before config_, whose initialiser reads its path; members are initialised in this
  // order.
  ov_testing::TempDir dir_;
  std::shared_ptr<_EnvironmentConfig> config_ = MakeTestConfig(dir_.path());
};

TEST_F(LBSResponseCacheTest, DefaultAnswerAndCacheChecks) {
  LBSSettingsInUse settings;
  settings.links = {"10.0.0.1:80"};
  LBSResponse response;
  response.SetConfig(config_);
  // Nothing has been written to the new folder yet, so loading reports failure and a default
  // answer has to be built.
  EXPECT_FALSE(response.Load());
  response.BuildDefault(settings);
  // The text is compared byte for byte, so key order and spacing count. Only "link" comes from the
  // settings changed above; the other values are defaults.
  EXPECT_EQ(response.Get("lbs_rsp"),
            R"({"common": {"depo": ["http://127.0.0.1:1/depo", "http://127.0.0.2:1/depo"], )"
            R"("depodl": "http://localhost:1/depodl", "depodls": ["http://localhost:1/depodl"], )"
            R"("lbs": ")" +
                BuiltInRootLBSURL() +
                R"(", "lbs.backup": ["https://127.0.0.2:1/lbs/conf.jsp", )"
                R"("https://127.0.0.3:1/lbs/conf.jsp"], "link": ["10.0.0.1:80"], )"
                R"("link.default": ["127.0.0.1:8080"], "msg.stat.enable": false}})");
  EXPECT_TRUE(LBSResponse::Validate(response.Get("lbs_rsp")));

  // A second object on the same config shows that BuildDefault also wrote the answer to disk.
  LBSResponse reopened;
  reopened.SetConfig(config_);
  ASSERT_TRUE(reopened.Load());
  EXPECT_TRUE(reopened.CheckCache(settings));
  // The cached answer was made for family 1, so asking for 2 rejects it, while 0 accepts whatever
  // family was cached.
  settings.ip_version = 2;
  EXPECT_FALSE(reopened.CheckCache(settings));
  settings.ip_version = 0;  // any cached family
  EXPECT_TRUE(reopened.CheckCache(settings));
  // An answer from one root server is not reused for another.
  settings.root_lbs_url = "https://other.test/lbs/conf.jsp";
  EXPECT_FALSE(reopened.CheckCache(settings));

  // Without "lbs_ip_version" the cache counts as IPv4.
  reopened.store().Clear();
  // The store now holds the root address and nothing else, and the check still passes: CheckCache
  // compares address and family and does not look at the answer itself.
  reopened.Set("root_lbs_addr", BuiltInRootLBSURL());
  LBSSettingsInUse v4;
  EXPECT_TRUE(reopened.CheckCache(v4));
  v4.ip_version = 2;
  EXPECT_FALSE(reopened.CheckCache(v4));
}

TEST_F(LBSResponseCacheTest, BackupAddressesAndMessageStatistics) {
  LBSResponse response;
  // The list is stored as JSON text, and the empty entry survives the round trip.
  response.SetBackupAddresses({"https://a/l", ""});
  EXPECT_EQ(response.Get("lbs_backup_addr"), R"(["https://a/l", ""])");
  EXPECT_EQ(response.GetBackupAddresses(), (std::vector<std::string>{"https://a/l", ""}));
  // Text that is valid JSON but no array reads back as an empty list.
  response.Set("lbs_backup_addr", "{}");
  EXPECT_TRUE(response.GetBackupAddresses().empty());

  MsgStatInfo info;
  info.enabled = true;
  info.host = "https://s";
  // The enabled flag is written as the string "true", not as a JSON boolean, and Parse has to read
  // that form back.
  EXPECT_EQ(info.ToJson(),
            R"({"msg_stat_info": {"desc": "online", "msg_stat_info_api": )"
            R"("/statics/report/im/sdk/msgreceived", "msg_stat_info_enable": "true", )"
            R"("msg_stat_info_host": "https://s"}})");
  MsgStatInfo parsed;
  parsed.Parse(info.ToJson());
  EXPECT_TRUE(parsed.enabled);
  EXPECT_EQ(parsed.host, "https://s");
  // Input of the wrong shape leaves the fields as they were, so enabled is still true from the
  // parse before.
  parsed.Parse("[1]");
  EXPECT_TRUE(parsed.enabled);
}

// Load has nothing to read here, but BuildDefault still succeeds and its answer can be read from
// the same object.
TEST_F(LBSResponseCacheTest, NoDataFolderKeepsTheCacheInMemory) {
  LBSResponse response;
  response.SetConfig(MakeTestConfig(""));
  EXPECT_FALSE(response.Load());
  EXPECT_TRUE(response.BuildDefault(LBSSettingsInUse()));
  EXPECT_FALSE(response.Get("lbs_rsp").empty());
}

}  // namespace
}  // namespace ov_steadi
