#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ov_base/ov_object.h"
#include "steadi/steadi_environment_settings.h"

namespace net {

// Address family in use: 1 IPv4, 2 IPv6, other values either.
enum AddressFamily : int32_t {
  ADDRESS_FAMILY_UNSPECIFIED = 0,
  ADDRESS_FAMILY_IPV4 = 1,
  ADDRESS_FAMILY_IPV6 = 2,
};

}  // namespace net

namespace ov_steadi {

struct MultipleURLHttpRequest;
class HttpAgent;

// Hands a request to the HTTP agent; the flag moves it onto the agent's worker thread.
using RequestHook = std::function<void(const MultipleURLHttpRequest&, bool)>;

struct StatisticSettings {
  StatisticSettings();

  bool on = true;
  std::string host;
  int32_t count = 10;
  int32_t time = 60000;
  int64_t min_delay = 10000;
};

// A settings directory as the component uses it: "\" turned into "/", one "/" at the end, then
// "steadi_comp/", the MD5 of the business id and "/".
std::string NormaliseDirectory(const std::string& directory, const std::string& business_id);

// The shared configuration of one started environment.
class _EnvironmentConfig : public ov_base::OVObjectIMPL {
 public:
  // Signal tags: (const std::string& new key) and (net::AddressFamily new type).
  static int SIG_BusinessTokenChanged();
  static int SIG_NetworkChanged();

  // A relative directory is taken from the current folder. Directories that are missing, drive
  // paths ("C:\...") or not terminated inside their array are not used: the caches then stay
  // in memory and no log is written (never a file at "/").
  void ImportSettings(const _OVSteadiEnvironmentSettings& settings);
  // What ImportSettings refused, and how it resolved relative directories, for the log once it
  // is open.
  std::vector<std::string> ImportWarnings() const;
  std::vector<std::string> ImportNotes() const;

  bool IsHttpDNSEnabled() const { return http_dns_enabled_; }
  void SetExiting(bool exiting) { exiting_ = exiting; }
  bool IsExiting() const { return exiting_; }
  std::string GetBusinessId() const { return business_id_; }
  std::string GetAppKey();
  void SetBusinessToken(const std::string& token);
  std::string GetSDKVersion() const { return sdk_version_; }
  int32_t GetSV() const { return sv_; }
  int32_t GetPV() const { return pv_; }
  int32_t GetTP() const { return tp_; }
  // Normalised and ending in "/", or empty when the host gave no usable directory.
  std::string GetDataDir() const { return data_dir_; }
  std::string GetLogDir() const { return log_dir_; }
  int32_t GetNetworkType();
  void SetNetworkType(int32_t type, bool notify);
  RequestHook GetHook();
  void SetHook(const RequestHook& hook);
  StatisticSettings GetStatisticSettings();
  void SetStatisticSettings(const StatisticSettings& settings);
  std::shared_ptr<HttpAgent> GetHttpAgent();
  void SetHttpAgent(const std::shared_ptr<HttpAgent>& agent);

 private:
  bool http_dns_enabled_ = true;
  std::atomic<bool> exiting_{false};
  std::recursive_mutex lock_;
  std::string business_id_ = "im_g1";
  std::string app_key_;
  std::string sdk_version_;
  int32_t sv_ = 0;
  int32_t pv_ = 0;
  int32_t tp_ = 0;
  std::string data_dir_;
  std::string log_dir_;
  int32_t network_type_ = 0;
  RequestHook hook_;
  StatisticSettings statistic_settings_;
  std::weak_ptr<HttpAgent> http_agent_;
  std::vector<std::string> import_warnings_;
  std::vector<std::string> import_notes_;
};

class IEnvironmentConfigGetter {
 public:
  virtual ~IEnvironmentConfigGetter() = default;
  virtual void SetConfig(const std::shared_ptr<_EnvironmentConfig>& config) = 0;
  virtual std::shared_ptr<_EnvironmentConfig> GetConfig() = 0;
  virtual void InvokeConfigHook(const MultipleURLHttpRequest& request, bool flag) = 0;
};

// How every service reaches the configuration: weakly, so an exit lets it go.
class EnvironmentConfigGetterBase : public IEnvironmentConfigGetter {
 public:
  void SetConfig(const std::shared_ptr<_EnvironmentConfig>& config) override;
  std::shared_ptr<_EnvironmentConfig> GetConfig() override;
  // Drops the request without a word when there is no configuration or no hook.
  void InvokeConfigHook(const MultipleURLHttpRequest& request, bool flag) override;

 private:
  std::mutex mutex_;
  std::weak_ptr<_EnvironmentConfig> config_;
};

}  // namespace ov_steadi
