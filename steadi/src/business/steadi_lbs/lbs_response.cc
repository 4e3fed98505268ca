/*
 * Keeps the active LBS answer with its root URL, runtime URL, address family and backup URLs as
 * string entries of one cache file. Load opens the file and comes first; CheckCache then tells
 * whether the entries fit the settings in use, and BuildDefault replaces them when they do not.
 * SetActive and SetBackupAddresses do not call Save, so their caller ends with store().Save().
 */
#include "business/steadi_lbs/lbs_response.h"

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "environment/built_in_endpoints.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"

namespace ov_steadi {
namespace {

// One filled string is enough: [1, "", "a:80"] passes, while [], [""] and anything but an array
// fail. The port is not looked at here.
bool HasNonEmptyString(const nlohmann::json& array) {
  if (!array.is_array()) return false;
  for (const nlohmann::json& item : array) {
    if (item.is_string() && !item.get<std::string>().empty()) return true;
  }
  return false;
}

}  // namespace

bool LBSResponse::Load() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config || config->GetDataDir().empty()) return false;
  // No separator is added, so the data directory must end in one: "/d/" gives "/d/lbs/". The
  // error_code overloads below put a failed check or creation into `error` instead of throwing.
  const std::string folder = config->GetDataDir() + "lbs/";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
  }
  store_.Open(folder + "lbs.data");
  return !Get("lbs_rsp").empty() && !Get("root_lbs_addr").empty() && !Get("runntime_lbs").empty();
}

bool LBSResponse::CheckCache(const LBSSettingsInUse& settings) {
  // A missing entry counts as family 1, while an entry without a number reads as 0 through atoi,
  // hence the walk over the keys to tell the two apart. With a cached 1, settings of 0 or 1 pass
  // and 2 fails.
  int cached_version = 1;
  bool present = false;
  store_.ForEach([&present](const std::string& key, const ov_base::JsonCacheStore::Entry&) {
    present = present || key == "lbs_ip_version";
  });
  if (present) cached_version = std::atoi(Get("lbs_ip_version").c_str());
  if (settings.ip_version != 0 && settings.ip_version != cached_version) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Load lbs cache address family changed check fail cache :"
                                << cached_version << "  setting :" << settings.ip_version;
    return false;
  }
  return Get("root_lbs_addr") == settings.root_lbs_url;
}

std::string LBSResponse::DefaultAnswer(const LBSSettingsInUse& settings) {
  const std::string download = BuiltInDepoDownloadURL();
  nlohmann::json common = {
      {"link", settings.links},
      {"link.default", nlohmann::json::array({settings.ip_version == 2 ? settings.ipv6_default_link
                                                                       : settings.default_link})},
      {"lbs", settings.root_lbs_url},
      {"lbs.backup", settings.backup_lbs_urls},
      {"depo", BuiltInDepoURLs()},
      {"depodl", download},
      {"depodls", nlohmann::json::array({download})},
      {"msg.stat.enable", false},
  };
  return ov_base::Json11Dump(nlohmann::json{{"common", common}});
}

bool LBSResponse::BuildDefault(const LBSSettingsInUse& settings) {
  // The backup URLs are dropped and not refilled here; ParseLBSResponse takes them from
  // "lbs.backup" of the new answer.
  store_.Clear();
  store_.Save();
  Set("lbs_rsp", DefaultAnswer(settings));
  Set("root_lbs_addr", settings.root_lbs_url);
  Set("runntime_lbs", settings.root_lbs_url);
  Set("lbs_ip_version", std::to_string(settings.ip_version));
  store_.Save();
  store_.Load();
  return true;
}

void LBSResponse::SetActive(const std::string& answer, const std::string& root_url,
                            const std::string& ip_version) {
  Set("lbs_rsp", answer);
  Set("root_lbs_addr", root_url);
  Set("lbs_ip_version", ip_version);
}

void LBSResponse::SetBackupAddresses(const std::vector<std::string>& urls) {
  Set("lbs_backup_addr", ov_base::Json11Dump(urls));
}

std::vector<std::string> LBSResponse::GetBackupAddresses() {
  std::vector<std::string> urls;
  nlohmann::json array;
  if (!ov_base::Json11Parse(Get("lbs_backup_addr"), array) || !array.is_array()) return urls;
  for (const nlohmann::json& item : array) {
    // A non-string becomes an empty entry, which RunUpdateTask skips.
    urls.push_back(item.is_string() ? item.get<std::string>() : std::string());
  }
  return urls;
}

bool LBSResponse::Validate(const std::string& text) {
  nlohmann::json answer;
  if (!ov_base::Json11Parse(text, answer) || !answer.is_object() || !answer.contains("common")) {
    return false;
  }
  const nlohmann::json& common = answer["common"];
  // Each contains() must precede its lookup: operator[] on a const object has undefined behaviour
  // for a missing key.
  return common.is_object() && common.contains("link") && HasNonEmptyString(common["link"]) &&
         common.contains("link.default") && HasNonEmptyString(common["link.default"]) &&
         common.contains("lbs") && common["lbs"].is_string() &&
         !common["lbs"].get<std::string>().empty();
}

}  // namespace ov_steadi
