/*
 * Checks how a raw settings struct becomes a configuration: texts are read out of fixed arrays,
 * missing values get defaults, directories are made absolute and end in a folder per business, and
 * problems are collected as warnings and notes. The import tests start from the zeroed struct that
 * Settings() returns, change what they care about, pass it to ImportSettings and compare the
 * getters. The remaining tests cover the change signals, the hook that is reached through a
 * configuration the user does not own, and the masking of secrets in URLs. Expected folders are
 * built with the same MD5 helper, so they hold for whichever business id is in force.
 */
#include "environment/environment_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "environment/secret_mask.h"
#include "http_agent/logic/multiple_url_http_request.h"
#include "ov_base/string_utils.h"

namespace ov_steadi {
namespace {

// An empty argument stands for a setting the host did not give. With no business id the tests
// below expect im_g1 to be used in its place.
_OVSteadiEnvironmentSettings Settings(const std::string& data_dir, const std::string& log_dir,
                                      const std::string& business_id = "") {
  _OVSteadiEnvironmentSettings settings;
  // The struct has to be cleared first: the fields not set here, such as sv and http_dns_switch,
  // are read by the import too and would otherwise hold indeterminate values.
  std::memset(&settings, 0, sizeof(settings));
  EXPECT_TRUE(common::CopyToFixedField(business_id, settings.business_id));
  std::strcpy(settings.app_key, "key");
  EXPECT_TRUE(common::CopyToFixedField(data_dir, settings.data_dir));
  EXPECT_TRUE(common::CopyToFixedField(log_dir, settings.log_dir));
  return settings;
}

TEST(EnvironmentConfigTest, NormaliseDirectoryTable) {
  const std::string md5 = ov_base::MD5Hex("im_g1");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\cache", "C:/cache/steadi_comp/" + md5 + "/"},
      {"D:\\logs\\", "D:/logs/steadi_comp/" + md5 + "/"},
      {"/var/x/", "/var/x/steadi_comp/" + md5 + "/"},
      {"", "/steadi_comp/" + md5 + "/"},
  };
  // Backslashes turn into slashes and a trailing separator is not doubled. The empty input gives a
  // folder directly under the root, so an empty directory has to be caught before this call, as
  // the "none given" case further down expects of ImportSettings.
  for (const Case& c : cases) EXPECT_EQ(NormaliseDirectory(c.in, "im_g1"), c.out) << c.in;
}

TEST(EnvironmentConfigTest, ImportFillsTheDefaultsAndDirectories) {
  const std::string md5 = ov_base::MD5Hex("im_g1");
  _EnvironmentConfig config;
  _OVSteadiEnvironmentSettings settings = Settings("", "/logs");
  settings.sv = 7;
  // Zero is what a host that only clears the struct passes, and it must leave HTTP-DNS on. The
  // second import below shows that -1 turns it off.
  settings.http_dns_switch = 0;
  config.ImportSettings(settings);
  EXPECT_EQ(config.GetBusinessId(), "im_g1");
  EXPECT_EQ(config.GetAppKey(), "key");
  EXPECT_EQ(config.GetSV(), 7);
  // Only a log directory: the data directory is the same.
  EXPECT_EQ(config.GetLogDir(), "/logs/steadi_comp/" + md5 + "/");
  EXPECT_EQ(config.GetDataDir(), config.GetLogDir());
  EXPECT_TRUE(config.IsHttpDNSEnabled());

  // The reverse case: only a data directory, which the log directory then follows, and a given
  // business id whose MD5 replaces that of im_g1 in the path.
  settings = Settings("/data", "", "im_x");
  settings.http_dns_switch = -1;
  _EnvironmentConfig other;
  // Set beforehand so that the last check proves the import clears the flag. Without this line it
  // would not tell a cleared flag from an untouched one.
  other.SetExiting(true);
  other.ImportSettings(settings);
  EXPECT_EQ(other.GetBusinessId(), "im_x");
  EXPECT_EQ(other.GetDataDir(), "/data/steadi_comp/" + ov_base::MD5Hex("im_x") + "/");
  EXPECT_EQ(other.GetLogDir(), other.GetDataDir());
  EXPECT_FALSE(other.IsHttpDNSEnabled());
  EXPECT_FALSE(other.IsExiting());
}

TEST(EnvironmentConfigTest, RelativeDirectoriesAreTakenFromTheCurrentFolder) {
  const std::string md5 = ov_base::MD5Hex("im_g1");
  // Read at run time because the expected paths depend on the folder the test is started from.
  const std::string current = std::filesystem::current_path().string();
  _EnvironmentConfig config;
  config.ImportSettings(Settings("cache", "logs\\today"));
  EXPECT_EQ(config.GetDataDir(), current + "/cache/steadi_comp/" + md5 + "/");
  EXPECT_EQ(config.GetLogDir(), current + "/logs/today/steadi_comp/" + md5 + "/");
  // A relative directory is accepted, so it gives a note and no warning. The note for the log
  // directory keeps the separator as given, logs\today, while GetLogDir already returns
  // logs/today.
  EXPECT_TRUE(config.ImportWarnings().empty());
  // The resolved folders go to the log.
  EXPECT_EQ(config.ImportNotes(),
            (std::vector<std::string>{
                "data directory cache is relative: " + current + "/cache",
                "log directory logs\\today is relative: " + current + "/logs\\today"}));
}

// A drive path is refused here, neither taken as absolute nor joined to the current folder. If the
// other directory is usable it serves for both, otherwise the data directory stays empty.
TEST(EnvironmentConfigTest, UnusableDirectoriesAreRefusedNeverTheRoot) {
  struct Case {
    const char* name;
    _OVSteadiEnvironmentSettings settings;
    std::string data_dir;
  } cases[] = {
      {"none given", Settings("", ""), ""},
      {"drive path data, absolute log", Settings("C:\\cache", "/logs"),
       "/logs/steadi_comp/" + ov_base::MD5Hex("im_g1") + "/"},
      {"drive paths", Settings("c:/cache", "C:\\logs"), ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    _EnvironmentConfig config;
    config.ImportSettings(c.settings);
    EXPECT_EQ(config.GetDataDir(), c.data_dir);
    // A warning is expected in each case, also where the log directory could step in, so that the
    // host can learn that its setting was not used.
    EXPECT_FALSE(config.ImportWarnings().empty());
  }
}

// A text that fills its whole array has no end there: it is not used, never cut to another name.
TEST(EnvironmentConfigTest, TextsAreTakenWholeUpToTheirArraysEnd) {
  // One slash and 1022 letters make 1023 characters, which with the terminating zero fill the 1024
  // bytes copied below: the longest text that still has an end.
  const std::string longest_dir = "/" + std::string(1022, 'a');
  // In the same way 31 characters and the terminating zero make up the 32 bytes copied into
  // business_id.
  const std::string longest_id(31, 'b');
  struct Case {
    const char* name;
    std::function<void(_OVSteadiEnvironmentSettings*)> change;
    std::string business_id;
    std::string data_dir;  // empty: caches in memory
    // An overlong data directory or app key costs one warning and the import carries on with the
    // rest. An overlong business id expects two, since the directory is given up along with it.
    size_t warnings;
  };
  // The "one past it" cases use memset over the whole array, which leaves no terminating zero
  // anywhere in it. That is the state under test, so a string copy would not do.
  const Case cases[] = {
      {"data directory at the limit",
       [&](auto* s) { std::memcpy(s->data_dir, longest_dir.c_str(), 1024); }, "im_g1",
       longest_dir + "/steadi_comp/" + ov_base::MD5Hex("im_g1") + "/", 0},
      {"data directory one past it: the log directory serves",
       [](auto* s) { std::memset(s->data_dir, 'a', sizeof(s->data_dir)); }, "im_g1",
       "/logs/steadi_comp/" + ov_base::MD5Hex("im_g1") + "/", 1},
      {"business id at the limit",
       [&](auto* s) { std::memcpy(s->business_id, longest_id.c_str(), 32); }, longest_id,
       "/logs/steadi_comp/" + ov_base::MD5Hex(longest_id) + "/", 0},
      {"business id one past it: no folder of another business",
       [](auto* s) { std::memset(s->business_id, 'b', sizeof(s->business_id)); }, "im_g1", "", 2},
      {"app key one past it", [](auto* s) { std::memset(s->app_key, 'k', sizeof(s->app_key)); },
       "im_g1", "/logs/steadi_comp/" + ov_base::MD5Hex("im_g1") + "/", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _OVSteadiEnvironmentSettings settings = Settings("", "/logs");
    c.change(&settings);
    _EnvironmentConfig config;
    config.ImportSettings(settings);
    EXPECT_EQ(config.GetBusinessId(), c.business_id);
    EXPECT_EQ(config.GetDataDir(), c.data_dir);
    EXPECT_EQ(config.ImportWarnings().size(), c.warnings);
  }
}

TEST(EnvironmentConfigTest, BusinessTokenSignalsOnlyAChange) {
  auto config = std::make_shared<_EnvironmentConfig>();
  config->ImportSettings(Settings("/d", ""));
  std::vector<std::string> seen;
  // The callback also reads GetAppKey, so the expected "new/new" proves that the new token is
  // stored before the signal goes out.
  config->Connect<const std::string&>(
      ov_base::SignalKey(&_EnvironmentConfig::SIG_BusinessTokenChanged),
      [&](const std::string& key) { seen.push_back(key + "/" + config->GetAppKey()); });
  // The same token that Settings() stored as the app key, hence no change and no signal.
  config->SetBusinessToken("key");
  EXPECT_TRUE(seen.empty());
  config->SetBusinessToken("new");
  EXPECT_EQ(seen, std::vector<std::string>{"new/new"});

  std::vector<int> networks;
  config->Connect<net::AddressFamily>(
      ov_base::SignalKey(&_EnvironmentConfig::SIG_NetworkChanged),
      [&](net::AddressFamily family) { networks.push_back(family); });
  // The type is stored whatever the second argument is. With false listeners are not told, which
  // is why networks stays empty until the call with true.
  config->SetNetworkType(2, false);
  EXPECT_EQ(config->GetNetworkType(), 2);
  EXPECT_TRUE(networks.empty());
  config->SetNetworkType(1, true);
  EXPECT_EQ(networks, std::vector<int>{1});
}

// Adds nothing of its own: the test only needs an object that gets at the configuration through
// the base class.
class HookUser : public EnvironmentConfigGetterBase {};

TEST(EnvironmentConfigTest, TheHookIsReachedWhileTheConfigurationLives) {
  HookUser user;
  MultipleURLHttpRequest request;
  user.InvokeConfigHook(request, true);  // no configuration: dropped
  auto config = std::make_shared<_EnvironmentConfig>();
  user.SetConfig(config);
  user.InvokeConfigHook(request, true);  // no hook: dropped
  std::vector<bool> flags;
  config->SetHook([&](const MultipleURLHttpRequest&, bool flag) { flags.push_back(flag); });
  user.InvokeConfigHook(request, true);
  user.InvokeConfigHook(request, false);
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  // This was the test's only owning reference. That GetConfig then returns null shows that the
  // user holds the configuration weakly and does not keep it alive.
  config.reset();
  EXPECT_EQ(user.GetConfig(), nullptr);
  EXPECT_EQ(StatisticSettings().count, 10);
  // With position 0, rfind can match only at the very start, so this is a prefix check: the
  // default host is a loopback address.
  EXPECT_EQ(StatisticSettings().host.rfind("https://127.", 0), 0u);
}

// A masked value keeps its first four characters and gains its full length: secretkey has 9
// characters and becomes secr***(9). Only the parameters named exactly k and id are masked, so kk
// stays, an empty value gets no mark, and a fragment after the value is kept.
TEST(SecretMaskTest, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://h/lbs?k=secretkey&id=account1&sv=1", "http://h/lbs?k=secr***(9)&id=acco***(8)&sv=1"},
      {"http://h/lbs?sv=1&kk=x&id=", "http://h/lbs?sv=1&kk=x&id="},
      {"http://h/lbs?k=abc#frag", "http://h/lbs?k=abc***(3)#frag"},
      {"http://h/no-query", "http://h/no-query"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskURLSecrets(c.in), c.out);
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("0123456789"), "0123***(10)");
}

}  // namespace
}  // namespace ov_steadi
