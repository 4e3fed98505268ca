/*
 * Holds the settings of one started environment and lets the services reach them. ImportSettings
 * reads the host's fixed-size fields, settles the two directories and collects warnings and notes
 * to be logged later. Values that change while running, such as the app key, network type and
 * hook, are read and written under lock_, and a new key or network type can go out as a signal.
 * Services get at the configuration through EnvironmentConfigGetterBase, whose pointer turns null
 * once the last owner has dropped it.
 */
#include "environment/environment_config.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/fixed_field.h"
#include "environment/built_in_endpoints.h"
#include "ov_base/connect_able.h"
#include "ov_base/string_utils.h"

namespace ov_steadi {
namespace {

// "C:\..." or "C:/...": a folder of another system, which names nothing here.
bool IsDrivePath(const std::string& text) {
  // A letter and a colon are enough, so "C:" and "C:data" count too, while "/C:/data" does not.
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The process's current folder, or empty when it is gone or cannot be named.
std::string CurrentFolder() {
  // With the error_code overload a removed folder sets error instead of throwing.
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

}  // namespace

StatisticSettings::StatisticSettings() : host(BuiltInStatisticsHost()) {}

// "/var\app" becomes "/var/app/steadi_comp/", the MD5 digits and "/". An empty directory would
// come out as "/steadi_comp/..." at the root, so ImportSettings tests for empty before calling
// this.
std::string NormaliseDirectory(const std::string& directory, const std::string& business_id) {
  std::string out = directory;
  ov_base::StringReplaceAll("\\", "/", out);
  if (out.empty() || out.back() != '/') out += "/";
  return out + "steadi_comp/" + ov_base::MD5Hex(business_id) + "/";
}

// Emit uses the address of these functions as the signal key, not their result. The different
// return values keep the two bodies distinct, so a linker that folds identical functions cannot
// give both signals one key.
int _EnvironmentConfig::SIG_BusinessTokenChanged() { return 0; }
int _EnvironmentConfig::SIG_NetworkChanged() { return 1; }

// Apart from app_key_, the fields are written without lock_, so no other thread may read them
// while this runs.
void _EnvironmentConfig::ImportSettings(const _OVSteadiEnvironmentSettings& settings) {
  import_warnings_.clear();
  import_notes_.clear();
  // A text cut at the end of its array would name something the host never named.
  auto field_text = [this](const char* field, size_t size, const char* what) {
    std::optional<std::string> text = common::ReadFixedField(field, size);
    if (!text) {
      import_warnings_.push_back(std::string(what) + " not terminated in its field, not used");
    }
    return text;
  };
  const std::optional<std::string> business_id =
      field_text(settings.business_id, sizeof(settings.business_id), "business id");
  // An empty id keeps the default and the directories are still used. An unterminated id keeps the
  // default too, but then usable() refuses both directories.
  if (business_id && !business_id->empty()) business_id_ = *business_id;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    app_key_ = field_text(settings.app_key, sizeof(settings.app_key), "app key").value_or("");
  }
  sdk_version_ =
      field_text(settings.sdk_version, sizeof(settings.sdk_version), "SDK version").value_or("");
  sv_ = settings.sv;
  pv_ = settings.pv;
  tp_ = settings.tp;

  // A relative directory is taken from the current folder now, as the host would open it now: a
  // later change of the current folder does not move the files. The folders are named by the
  // business id: without the host's own, another business's would be used.
  auto usable = [&](const char* field, size_t size, const char* what) {
    if (!business_id) return std::string();
    const std::optional<std::string> read = field_text(field, size, what);
    if (!read) return std::string();
    const std::string& text = *read;
    // A leading backslash counts as absolute because NormaliseDirectory later turns it into "/".
    // Empty text is returned without a warning, since the other directory may stand in for it.
    if (text.empty() || text[0] == '/' || text[0] == '\\') return text;
    // Tested before the relative case, which would otherwise append "C:/data" to the current
    // folder.
    if (IsDrivePath(text)) {
      import_warnings_.push_back(std::string(what) + " is a drive path, not used: " + text);
      return std::string();
    }
    const std::string current = CurrentFolder();
    if (current.empty()) {
      import_warnings_.push_back(std::string(what) + " " + text +
                                 " is relative and the current folder is unknown, not used");
      return std::string();
    }
    // "data" in "/home/app" gives "/home/app/data"; in "/" it gives "/data", without a doubled
    // slash.
    const std::string resolved = current + (current.back() == '/' ? "" : "/") + text;
    import_notes_.push_back(std::string(what) + " " + text + " is relative: " + resolved);
    return resolved;
  };
  const std::string data = usable(settings.data_dir, sizeof(settings.data_dir), "data directory");
  const std::string log = usable(settings.log_dir, sizeof(settings.log_dir), "log directory");
  // Each directory stands in for the other, so data_dir is empty only when neither can be used,
  // and log_dir is then empty as well.
  const std::string data_dir = data.empty() ? log : data;
  const std::string log_dir = log.empty() ? data : log;
  if (data_dir.empty()) {
    import_warnings_.push_back(std::string(business_id ? "no directory given" : "no business id") +
                               ": caches stay in memory, no log file");
  }
  data_dir_ = data_dir.empty() ? std::string() : NormaliseDirectory(data_dir, business_id_);
  log_dir_ = log_dir.empty() ? std::string() : NormaliseDirectory(log_dir, business_id_);
  // Only -1 turns HTTP DNS off; 0 leaves it on.
  http_dns_enabled_ = settings.http_dns_switch != -1;
  exiting_ = false;
}

std::vector<std::string> _EnvironmentConfig::ImportWarnings() const { return import_warnings_; }

std::vector<std::string> _EnvironmentConfig::ImportNotes() const { return import_notes_; }

std::string _EnvironmentConfig::GetAppKey() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return app_key_;
}

void _EnvironmentConfig::SetBusinessToken(const std::string& token) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (token == app_key_) return;
  app_key_ = token;
  // Sent while lock_ is held. The mutex is recursive, so a handler running inside this call can
  // use GetAppKey, but it must not wait for another thread that needs lock_.
  Emit<const std::string&>(ov_base::SignalKey(&_EnvironmentConfig::SIG_BusinessTokenChanged),
                           app_key_);
}

int32_t _EnvironmentConfig::GetNetworkType() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return network_type_;
}

void _EnvironmentConfig::SetNetworkType(int32_t type, bool notify) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    network_type_ = type;
  }
  // Sent after lock_ is released, and also when the type is the same as before. Without notify the
  // value is only stored.
  if (notify) {
    Emit<net::AddressFamily>(ov_base::SignalKey(&_EnvironmentConfig::SIG_NetworkChanged),
                             static_cast<net::AddressFamily>(type));
  }
}

RequestHook _EnvironmentConfig::GetHook() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return hook_;
}

void _EnvironmentConfig::SetHook(const RequestHook& hook) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  hook_ = hook;
}

StatisticSettings _EnvironmentConfig::GetStatisticSettings() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return statistic_settings_;
}

void _EnvironmentConfig::SetStatisticSettings(const StatisticSettings& settings) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  statistic_settings_ = settings;
}

std::shared_ptr<HttpAgent> _EnvironmentConfig::GetHttpAgent() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Null once the last owner has let the agent go, so callers have to test the result.
  return http_agent_.lock();
}

void _EnvironmentConfig::SetHttpAgent(const std::shared_ptr<HttpAgent>& agent) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  http_agent_ = agent;
}

void EnvironmentConfigGetterBase::SetConfig(const std::shared_ptr<_EnvironmentConfig>& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

std::shared_ptr<_EnvironmentConfig> EnvironmentConfigGetterBase::GetConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.lock();
}

void EnvironmentConfigGetterBase::InvokeConfigHook(const MultipleURLHttpRequest& request,
                                                   bool flag) {
  // The local pointer keeps the configuration alive during the call. The hook is a copy and runs
  // with neither mutex_ nor lock_ held, so a slow hook does not block other users of the
  // configuration.
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config) return;
  RequestHook hook = config->GetHook();
  if (hook) hook(request, flag);
}

}  // namespace ov_steadi
