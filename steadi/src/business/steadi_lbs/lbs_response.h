#pragma once

#include <string>
#include <vector>

#include "business/steadi_lbs/lbs_settings_in_use.h"
#include "environment/environment_config.h"
#include "ov_base/json_cache_store.h"

namespace ov_steadi {

// The active LBS answer and what was derived from it, kept in "<data>/lbs/lbs.data".
class LBSResponse : public EnvironmentConfigGetterBase {
 public:
  // Opens the cache file; true when it holds an answer, its root URL and its runtime URL.
  bool Load();
  bool CheckCache(const LBSSettingsInUse& settings);
  // Replaces the cache with the default answer of the settings and saves it.
  bool BuildDefault(const LBSSettingsInUse& settings);
  void SetActive(const std::string& answer, const std::string& root_url,
                 const std::string& ip_version);
  void SetBackupAddresses(const std::vector<std::string>& urls);
  std::vector<std::string> GetBackupAddresses();

  // Valid: a JSON object whose "common" holds non-empty "link" and "link.default" arrays and a
  // non-empty "lbs" string.
  static bool Validate(const std::string& text);
  static std::string DefaultAnswer(const LBSSettingsInUse& settings);

  ov_base::JsonCacheStore& store() { return store_; }
  std::string Get(const std::string& key) { return store_.GetString(key); }
  void Set(const std::string& key, const std::string& value) {
    store_.Set(key, value, ov_base::SVT_STRING);
  }

 private:
  ov_base::JsonCacheStore store_;
};

}  // namespace ov_steadi
