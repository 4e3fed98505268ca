/*
 * Fetches the LBS answer over HTTP, caches it and serves its link addresses and texts to the host.
 * Init imports the settings and parses the cached or default answer before the thread starts, so
 * the getters have data at once. An update runs from UpdateLBS through RunUpdateTask to the HTTP
 * request, whose answers CheckResponse judges; OnUpdateComplete then hands the body to
 * ParseLBSResponse and posts the host's callback. mutex_ guards the choosers, the host's
 * registrations and msg_stat_info_, while updatting_lbs_ marks a running update.
 */
#include "business/steadi_lbs/steadi_lbs_service.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "common/fixed_field.h"
#include "environment/environment_manager.h"
#include "environment/secret_mask.h"
#include "http_agent/logic/multiple_url_http_request.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

// Written into the host's buffer by the text getters before Init, so the host can tell "not ready"
// from an empty value.
constexpr char kNotInitialised[] = "inited=false";

// A missing member and one of another type both read as empty, which ParseLBSResponse takes as
// "not given".
std::string StringMember(const nlohmann::json& object, const char* name) {
  return object.contains(name) && object[name].is_string() ? object[name].get<std::string>()
                                                           : std::string();
}

// Non-strings count as empty texts: [1, "a"] gives {"a"} with skip_empty and {"", "a"} without.
std::vector<std::string> StringElements(const nlohmann::json& array, bool skip_empty) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const nlohmann::json& item : array) {
    std::string text = item.is_string() ? item.get<std::string>() : std::string();
    if (skip_empty && text.empty()) continue;
    out.push_back(text);
  }
  return out;
}

// The link addresses among the strings of an answer's array, in order; those without a usable
// port are refused with a log line.
std::vector<std::string> LinkAddresses(const nlohmann::json& array) {
  std::vector<std::string> out;
  for (std::string& address : StringElements(array, true)) {
    if (IsUsableLinkAddress(address)) {
      out.push_back(std::move(address));
    } else {
      STEADI_LOG(ov_base::LV_WAR) << "[lbs] Link address refused, no port in 1-65535: " << address;
    }
  }
  return out;
}

// Host, port and family (1 IPv4, 2 IPv6, 0 a name) of "host:port".
void SplitAddress(const std::string& address, std::string& host, int& port, int& family) {
  // The scheme is added only so that the URL helpers can parse the address. The result of
  // URLHostIsIP is ignored, so family has to start at 0 to stand for a name.
  const std::string url = "http://" + address;
  host = ov_base::URLGetHost(url, false);
  port = ov_base::URLGetPort(url);
  family = 0;
  ov_base::URLHostIsIP(host, family);
}

// Each value is taken only when it has the expected type; the others keep the defaults of
// StatisticSettings, so a partly filled report is still used.
StatisticSettings ReadReport(const nlohmann::json& report) {
  StatisticSettings settings;
  if (!report.is_object()) return settings;
  std::string host = StringMember(report, "host");
  if (!host.empty()) {
    if (ov_base::URLGetScheme(host).empty() && host.find("://") == std::string::npos) {
      host = "https://" + host;
    }
    settings.host = host;
  }
  if (report.contains("apierror") && report["apierror"].is_object()) {
    const nlohmann::json& api = report["apierror"];
    if (api.contains("on") && api["on"].is_boolean()) settings.on = api["on"];
    if (api.contains("threshold") && api["threshold"].is_object()) {
      const nlohmann::json& threshold = api["threshold"];
      if (threshold.contains("count") && threshold["count"].is_number_integer()) {
        settings.count = threshold["count"].get<int32_t>();
      }
      if (threshold.contains("time") && threshold["time"].is_number_integer()) {
        settings.time = threshold["time"].get<int32_t>();
      }
      if (threshold.contains("min_delay") && threshold["min_delay"].is_number_integer()) {
        // Scaled by 1000 and kept in range: 5 gives 5000, a negative value gives 0, and anything
        // above 9223372036854775 gives INT64_MAX, since the product would overflow.
        const int64_t seconds = threshold["min_delay"].get<int64_t>();
        settings.min_delay = seconds > INT64_MAX / 1000 ? INT64_MAX
                             : seconds < 0              ? 0
                                                        : seconds * 1000;
      }
    }
  }
  return settings;
}

}  // namespace

// False means the host got no usable text. GetLinkAddress and GetCurrentLinkAddress rely on it to
// leave port and family untouched, and GetMsgStatInfo to clear its record. A null or zero-sized
// buffer is turned down without a log line.
bool WriteHostText(const std::string& text, char* buffer, uint32_t capacity, const char* getter) {
  if (!buffer || capacity == 0) return false;
  if (common::CopyToFixedField(text, buffer, capacity)) return true;
  STEADI_LOG(ov_base::LV_ERR) << getter << ": a text of " << text.size()
                              << " bytes does not fit the host's buffer of " << capacity
                              << " bytes; an empty text is written";
  return false;
}

OVSteadiLBSServiceImpl::OVSteadiLBSServiceImpl() : ov_base::BaseThread("lbs service") {}

// On its own thread (the last reference dropped where its thread's function ends) Stop only
// quits; elsewhere it joins, while the members the tasks use are still alive.
OVSteadiLBSServiceImpl::~OVSteadiLBSServiceImpl() { Stop(); }

// init_mutex_ lets one caller in at a time. After a success, further calls return true without
// looking at their settings; after a failure the call can be repeated.
bool OVSteadiLBSServiceImpl::Init(const LBSSettings* settings) {
  if (!settings) {
    STEADI_LOG(ov_base::LV_ERR) << "[lbs] Init without settings";
    return false;
  }
  std::lock_guard<std::mutex> lock(init_mutex_);
  if (initialised_) return true;
  try {
    return DoInit(*settings);
  } catch (const std::exception& error) {
    // A thread that cannot start, a slot of the wrong signature: never back into the host.
    STEADI_LOG(ov_base::LV_ERR) << "[lbs] Init failed: " << error.what();
    // DoInit sets the flag before Start(), which may throw. Left set, the next Init would report
    // success with no thread running.
    initialised_ = false;
  }
  return false;
}

// The order matters: the settings come before the cache that is checked against them, and the
// cache is parsed before the thread runs, so its first update finds the URLs to ask.
bool OVSteadiLBSServiceImpl::DoInit(const LBSSettings& record) {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (config) {
    config->SetNetworkType(record.ip_version, false);
    // The handlers run on the host's thread; they hold the service while they run.
    std::weak_ptr<OVSteadiLBSServiceImpl> weak = SharedFromThis<OVSteadiLBSServiceImpl>();
    config->Connect<net::AddressFamily>(
        ov_base::SignalKey(&_EnvironmentConfig::SIG_NetworkChanged),
        [weak](net::AddressFamily family) {
          if (std::shared_ptr<OVSteadiLBSServiceImpl> self = weak.lock()) {
            self->OnNetworkChanged(family);
          }
        });
    config->Connect<const std::string&>(
        ov_base::SignalKey(&_EnvironmentConfig::SIG_BusinessTokenChanged),
        [weak](const std::string&) {
          if (std::shared_ptr<OVSteadiLBSServiceImpl> self = weak.lock()) {
            // Forced, because an update already running carries the old token and its answer will
            // be dropped.
            self->invoker_.Invoke(
                self->ToWeakClosure([raw = self.get()] { raw->UpdateLBS(raw->ip_version_, true); }),
                true);
          }
        });
  }
  settings_.Import(record);
  ip_version_ = settings_.ip_version;
  // Has to precede Load, which takes the data directory from this config.
  response_.SetConfig(config);
  bool usable = true;
  if (response_.Load()) {
    usable = response_.CheckCache(settings_);
  } else {
    response_.BuildDefault(settings_);
  }
  // A cache made for another root URL or family, or an answer that Validate turns down, gives way
  // to the default answer.
  if (!usable || !LBSResponse::Validate(response_.Get("lbs_rsp"))) {
    response_.BuildDefault(settings_);
  }
  // Fills the choosers, so GetLinkAddress works before any request has completed. The parser asks
  // only for "common", so a default answer with an empty "link" array is not turned away, although
  // Validate would refuse it. The cached family is passed back in and so stays as stored.
  ParseLBSResponse(response_.Get("lbs_rsp"), response_.Get("lbs_ip_version"));
  // Connected before Start(), or the begin signal could fire with nobody listening and the first
  // update would be lost.
  Connect<>(ov_base::SignalKey(&ov_base::IThread::SIG_ThreadBegin),
            ToWeakClosure([this] { OnThreadBegin(); }));
  // Initialised before the thread starts: its first update may reach the host, and the host
  // may call back in, before Start() returns here.
  initialised_ = true;
  Start();
  return true;
}

void OVSteadiLBSServiceImpl::OnNetworkChanged(int32_t family) {
  // Compared before ip_version_ is overwritten. A real change forces a new update past a running
  // one; a repeat of the same family is dropped while one runs.
  const bool changed = family != ip_version_;
  ip_version_ = family;
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  // The new family is kept even without an app key, so the next update uses it; a token change can
  // start that update.
  if (!config || config->GetAppKey().empty()) return;
  invoker_.Invoke(ToWeakClosure([this, family, changed] { UpdateLBS(family, changed); }), true);
}

// Starts the first update after Init. Without an app key nothing is requested here, and the
// token-change handler can do it later.
void OVSteadiLBSServiceImpl::OnThreadBegin() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config || config->GetAppKey().empty()) return;
  invoker_.Invoke(ToWeakClosure([this] { UpdateLBS(ip_version_, false); }), true);
}

// The update is dropped when one is already running. `family` filters the URLs and is cached with
// the answer, but it does not change ip_version_, which decides the networkType parameter.
void OVSteadiLBSServiceImpl::Update(int32_t family) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call Update but initd = false";
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[lbs]Call Update";
  invoker_.Invoke(ToWeakClosure([this, family] { UpdateLBS(family, false); }), true);
}

// Function and context are stored together under the lock, so a reader never pairs one with the
// other's predecessor; a null function turns the callback off. The callback is copied and then run
// without the lock, so a call already under way may still use the old context after this returns.
void OVSteadiLBSServiceImpl::SetUpdateCallback(LBSUpdateCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  update_callback_ = {callback, context};
}

void OVSteadiLBSServiceImpl::SetAccIDGetter(LBSAccIDGetter getter, void* context) {
  STEADI_LOG(ov_base::LV_APP) << "[lbs]SetAccIDGetter";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  acc_id_getter_ = {getter, context};
}

void OVSteadiLBSServiceImpl::SetRequestErrorCollector(LBSRequestErrorCollector collector,
                                                      void* context) {
  STEADI_LOG(ov_base::LV_APP) << "[lbs]SetRequestErrorCollector";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  error_collector_ = {collector, context};
}

// With no_wait the cached answer is written at once, whether or not an update runs. Without it a
// running update is polled every 10 ms; if the deadline passes during the wait, the text is
// whatever response_ holds by then. Called on the service's own thread, the wait would hold back
// the very update queued there.
void OVSteadiLBSServiceImpl::GetLBSResponse(bool no_wait, char* buffer, uint32_t capacity) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call get lbs response but initd = false";
    WriteHostText(kNotInitialised, buffer, capacity, "GetLBSResponse");
    return;
  }
  if (!buffer) return;
  if (no_wait || !updatting_lbs_) {
    WriteHostText(response_.Get("lbs_rsp"), buffer, capacity, "GetLBSResponse");
    if (no_wait) return;
  }
  // Bounded: an update whose request never completes must not hold the host forever.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxResponseWaitMs);
  bool waited = false;
  while (updatting_lbs_ && std::chrono::steady_clock::now() < deadline) {
    waited = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waited) WriteHostText(response_.Get("lbs_rsp"), buffer, capacity, "GetLBSResponse");
}

// ParseLBSResponse stores these keys only when an answer gives them a value, so a text can come
// from an earlier answer than the active one until BuildDefault clears the cache.
void OVSteadiLBSServiceImpl::WriteCachedText(const char* key, const char* getter, char* buffer,
                                             uint32_t capacity) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call " << getter << " but initd = false";
    WriteHostText(kNotInitialised, buffer, capacity, getter);
    return;
  }
  WriteHostText(response_.Get(key), buffer, capacity, getter);
}

void OVSteadiLBSServiceImpl::GetDEPODL(char* buffer, uint32_t capacity) {
  WriteCachedText("depo_dl", "GetDEPODL", buffer, capacity);
}
// The two list getters hand out JSON text, dumped from "depodls" and "depo"; GetDEPODL, GetName
// and GetDesc hand out plain strings.
void OVSteadiLBSServiceImpl::GetDEPODLList(char* buffer, uint32_t capacity) {
  WriteCachedText("depo_dl_list", "GetDEPODLList", buffer, capacity);
}
void OVSteadiLBSServiceImpl::GetDEPOList(char* buffer, uint32_t capacity) {
  WriteCachedText("depo_list", "GetDEPOList", buffer, capacity);
}
void OVSteadiLBSServiceImpl::GetName(char* buffer, uint32_t capacity) {
  WriteCachedText("name", "GetName", buffer, capacity);
}
void OVSteadiLBSServiceImpl::GetDesc(char* buffer, uint32_t capacity) {
  WriteCachedText("desc", "GetDesc", buffer, capacity);
}

// *family is read as the wanted family and overwritten with the detected one: a caller that passes
// 0 may get 1 or 2 back, or 0 when the host is a name. It must be set again before the next call.
bool OVSteadiLBSServiceImpl::GetLinkAddress(char* host, uint32_t host_capacity, int16_t* port,
                                            int32_t* family) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call get link address but initd = false";
    return false;
  }
  if (!host || !port || !family) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int32_t wanted = *family;
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Get link address addr_family = " << wanted;
  auto chooser = choosers_.find(0);
  if (chooser == choosers_.end()) return false;
  std::string address;
  const bool used_default = chooser->second->GetHost(wanted, address);
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Get link address " << address
                              << " use default:" << (used_default ? "true" : "false");
  std::string host_text;
  int port_value = 0;
  int detected = 0;
  SplitAddress(address, host_text, port_value, detected);
  // Port and family are written only once the host text has fitted. A port above 32767 goes out
  // negative: 50000 becomes -15536, which OnCurrentLinkConnectSucceed turns back into 50000.
  if (!WriteHostText(host_text, host, host_capacity, "GetLinkAddress")) return false;
  *port = static_cast<int16_t>(port_value);
  *family = detected;
  // Indexed by the detected family, so SplitAddress must stay within 0 to 2.
  const char* kinds[] = {"[lbs] Addr may be domain ", "[lbs] Addr may be ipv4 ",
                         "[lbs] Addr may be ipv6 "};
  STEADI_LOG(ov_base::LV_APP) << kinds[detected] << host_text.c_str() << ":" << port_value;
  // The default means that the list had no further address to offer, so a fresh answer is asked
  // for. The request is not forced and is dropped while an update runs.
  if (used_default) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Use default link addr,need update lbs ";
    invoker_.Invoke(ToWeakClosure([this] { UpdateLBS(ip_version_, false); }), false);
  }
  return true;
}

// -1 stands for "before Init" and 0 for an empty list. The default address is not counted, so
// GetLinkAddress can still succeed at 0.
int32_t OVSteadiLBSServiceImpl::GetLinkCount() {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call GetLinkCount but initd = false";
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto chooser = choosers_.find(0);
  return chooser == choosers_.end() ? 0 : chooser->second->GetHostCount();
}

// Reads the chooser without moving its cycle. Unlike in GetLinkAddress, *family is output only,
// and no update is started.
bool OVSteadiLBSServiceImpl::GetCurrentLinkAddress(char* host, uint32_t host_capacity,
                                                   int16_t* port, int32_t* family) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call get current link address but initd = false";
    return false;
  }
  if (!host || !port || !family) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto chooser = choosers_.find(0);
  if (chooser == choosers_.end()) return false;
  const std::string address = chooser->second->GetCurrentHost();
  if (address.empty()) return false;
  std::string host_text;
  int port_value = 0;
  int detected = 0;
  SplitAddress(address, host_text, port_value, detected);
  if (!WriteHostText(host_text, host, host_capacity, "GetCurrentLinkAddress")) return false;
  *port = static_cast<int16_t>(port_value);
  *family = detected;
  return true;
}

// Takes the host and port as GetLinkAddress handed them out, and makes that address the next one,
// so a reconnect begins where the last connection worked.
void OVSteadiLBSServiceImpl::OnCurrentLinkConnectSucceed(const char* host, int16_t port) {
  if (!initialised_) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Call OnCurrentLinkConnectSucceed but initd = false";
    return;
  }
  if (!host) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto chooser = choosers_.find(0);
  // The 16-bit field carries ports above 32767 as negative numbers.
  if (chooser != choosers_.end()) chooser->second->HoldHost(host, static_cast<uint16_t>(port));
}

// Needs no Init: before it, the record carries the starting values of msg_stat_info_, which are
// not enabled. The && chain stops at the first text that does not fit, and the second memset
// removes those already copied.
void OVSteadiLBSServiceImpl::GetMsgStatInfo(LBSMsgStatInfo* info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The record goes whole or stays empty (not enabled): a cut host or path reports elsewhere.
  const bool whole =
      WriteHostText(msg_stat_info_.host, info->host, sizeof(info->host), "GetMsgStatInfo") &&
      WriteHostText(msg_stat_info_.api, info->api, sizeof(info->api), "GetMsgStatInfo") &&
      WriteHostText(msg_stat_info_.desc, info->desc, sizeof(info->desc), "GetMsgStatInfo");
  if (!whole) {
    std::memset(info, 0, sizeof(*info));
    return;
  }
  info->enabled = msg_stat_info_.enabled;
}

std::string OVSteadiLBSServiceImpl::CurrentToken() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  return config ? config->GetAppKey() : std::string();
}

void OVSteadiLBSServiceImpl::UpdateLBS(int32_t family, bool force) {
  STEADI_LOG(ov_base::LV_APP) << "[lbs]UpdateLBS force = " << (force ? "true" : "false");
  // exchange tests and sets in one step, so of two threads asking at the same time only one sees
  // false. A forced call goes on even when the flag was already set, and then runs beside the
  // earlier update.
  const bool was_updating = updatting_lbs_.exchange(true);
  if (!force && was_updating) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs]UpdateLBS updatting_lbs_ = true,return";
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[lbs]UpdateLBS set updatting = true";
  // Taken when the update is asked for, not when the task runs. CheckResponse and OnUpdateComplete
  // compare it with the token of their moment to recognise an answer that has become outdated.
  const std::string token = CurrentToken();
  PostTask(ToWeakClosure([this, family, token] { RunUpdateTask(family, token); }));
}

std::string OVSteadiLBSServiceImpl::GetAccID() {
  Registration<LBSAccIDGetter> getter;
  {
    // Copied out so that the host's function runs without mutex_ held; a slow getter then does not
    // block other threads in the link getters.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    getter = acc_id_getter_;
  }
  std::string id;
  if (getter.function) {
    // The getter is given no size, so 255 bytes and the end are the most it may write. The zeroes
    // make a getter that writes nothing yield an empty id, which leaves "id=" out of the query.
    char buffer[256] = {};
    getter.function(getter.context, buffer);
    // An id that fills the buffer without an end went on past it: no part of it is this account.
    if (std::optional<std::string> text = common::ReadFixedField(buffer)) {
      id = std::move(*text);
    } else {
      STEADI_LOG(ov_base::LV_ERR) << "[lbs]GetAccID: the host's account id fills all of its "
                                  << sizeof(buffer) << " bytes without an end; none is used";
    }
  }
  STEADI_LOG(ov_base::LV_APP) << "[lbs]GetAccID accid : " << MaskSecret(id);
  return id;
}

void OVSteadiLBSServiceImpl::RunUpdateTask(int32_t family, const std::string& token) {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs]UpdateLBS environment empty";
    // A path that ends without a request has to clear the flag itself. Otherwise later unforced
    // updates would be dropped and GetLBSResponse would wait until its deadline.
    updatting_lbs_ = false;
    return;
  }
  // The runtime URL goes first and is present even when empty, so urls[0] exists; empty entries
  // are dropped in the loop below.
  std::vector<std::string> urls = {response_.Get("runntime_lbs")};
  for (const std::string& url : response_.GetBackupAddresses()) urls.push_back(url);
  // The name from the runtime URL is paired with each URL whose host is an IP address. When the
  // runtime host is itself an IP address there is no name to give, and the pair gets an empty one.
  std::string fallback_host = ov_base::URLGetHost(urls[0], false);
  if (ov_base::IsIPAddress(fallback_host)) fallback_host.clear();

  std::string query;
  if (!token.empty()) query += "k=" + ov_base::URLEncode(token) + "&";
  const std::string account = GetAccID();
  STEADI_LOG(ov_base::LV_APP) << "[lbs]Make param id : " << MaskSecret(account);
  if (!account.empty()) query += "id=" + ov_base::URLEncode(account) + "&";
  query += "sv=" + std::to_string(config->GetSV()) + "&pv=" + std::to_string(config->GetPV()) +
           "&tp=" + std::to_string(config->GetTP());
  // Read once, since OnNetworkChanged may change ip_version_ on another thread between the two
  // comparisons. Family 0 is sent as "2", 1 as "0" and 2 as "1".
  const int32_t version = ip_version_;
  query += std::string("&networkType=") + (version == 0 ? "2" : version == 1 ? "0" : "1");

  MultipleURLHttpRequest request;
  for (const std::string& base : urls) {
    // A peer's answer names the next URLs: only http(s), and no step down from https.
    if (!IsAcceptableLBSURL(base, settings_.root_lbs_url)) {
      if (!base.empty()) STEADI_LOG(ov_base::LV_WAR) << "[lbs] LBS URL refused: " << base;
      continue;
    }
    // A base that already has a query is extended: "u?x=1" goes on with "&", while "u" gets "?".
    const std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + query;
    const std::string host = ov_base::URLGetHost(url, false);
    int host_family = 0;
    const bool is_ip = ov_base::URLHostIsIP(host, host_family);
    // Only literal addresses of the other family are left out: with family 2 an IPv4 host is
    // skipped, while a name stays because its family is not known yet. Family 0 keeps both.
    if (is_ip && host_family == 1 && family != 0 && family != 1) continue;
    if (is_ip && host_family == 2 && family != 0 && family != 2) continue;
    request.url_list.push_back({url, is_ip ? fallback_host : host});
  }
  request.time_out = 7000;
  request.multiple_time_out = 2000;
  request.use_http_dns_if_fail = true;
  request.http_dns_family = family;
  // They run on the agent's thread and keep the service alive while they run, so a host that
  // releases the service meanwhile never pulls it from under them.
  std::weak_ptr<OVSteadiLBSServiceImpl> weak = SharedFromThis<OVSteadiLBSServiceImpl>();
  request.business_check = [weak, token](int32_t index, int32_t code, const std::string& url,
                                         const std::string& headers, const std::string& body,
                                         bool& failed) {
    std::shared_ptr<OVSteadiLBSServiceImpl> self = weak.lock();
    return self && self->CheckResponse(token, index, code, url, headers, body, failed);
  };
  request.complete_callback = [weak, family, token](bool success, const std::string&,
                                                    const std::string& body) {
    if (std::shared_ptr<OVSteadiLBSServiceImpl> self = weak.lock()) {
      self->OnUpdateComplete(family, token, success, body);
    }
  };
  // Happens when each URL was refused or belongs to the other family. The flag is cleared here
  // because no completion will follow.
  if (request.url_list.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] LBS addr url list empty!";
    updatting_lbs_ = false;
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Begin update LBS";
  InvokeConfigHook(request, true);
}

bool OVSteadiLBSServiceImpl::CheckResponse(const std::string& token, int32_t index, int32_t code,
                                           const std::string& url, const std::string& headers,
                                           const std::string& body, bool& failed) {
  failed = false;
  const std::string current = CurrentToken();
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Check response current business token :"
                              << MaskSecret(current)
                              << " request business token:" << MaskSecret(token);
  // The token changed while the request ran. The answer is passed without a look at it and without
  // telling the collector; OnUpdateComplete makes the same comparison and drops the body.
  if (current != token) return true;
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Check response index:" << index << " code:" << code;
  Registration<LBSRequestErrorCollector> collector;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    collector = error_collector_;
  }
  // The collector hears of good answers as well as bad ones, because it is called before the code
  // and the body are judged. The pointers in the record are borrowed from the arguments and end
  // with the call; an empty text is passed as null.
  if (collector.function) {
    LBSRequestErrorInfo info{code, url.empty() ? nullptr : url.c_str(),
                             headers.empty() ? nullptr : headers.c_str(),
                             body.empty() ? nullptr : body.c_str()};
    collector.function(collector.context, &info);
  }
  // Code 200 alone is not enough: a 200 with an HTML page as its body fails Validate and is marked
  // as failed.
  if (code == 200 && LBSResponse::Validate(body)) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Check response res = true";
    return true;
  }
  if (code == 200) {
    STEADI_LOG(ov_base::LV_APP)
        << "[lbs] Check response res = false for body error\r\n-----------------------\r\nbody:\r\n"
        << body << "\r\n-----------------------";
  } else {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Check response res = false";
  }
  failed = true;
  return false;
}

void OVSteadiLBSServiceImpl::OnUpdateComplete(int32_t family, const std::string& token,
                                              bool success, const std::string& body) {
  const std::string current = CurrentToken();
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Update LBS complete current business token :"
                              << MaskSecret(current)
                              << " request business token:" << MaskSecret(token);
  // Neither parsed nor reported to the host. The flag is left alone because it belongs to the
  // update that the token change forces.
  if (current != token) return;
  STEADI_LOG(ov_base::LV_APP) << "[lbs] Update LBS success = " << (success ? "true" : "false");
  STEADI_LOG(ov_base::LV_PRO) << "[lbs] Update LBS \r\n-----------------------\r\n"
                              << body << "\r\n-----------------------";
  // Runs before the flag is cleared, so a host waiting in GetLBSResponse finds the new answer as
  // soon as the flag drops. A failed update leaves the cached answer in place.
  if (success) ParseLBSResponse(body, std::to_string(family));
  // Finished before the host hears of it: a host asking again from its callback must not find
  // this update still running and have its request dropped.
  updatting_lbs_ = false;
  STEADI_LOG(ov_base::LV_APP) << "[lbs]UpdateLBS set updatting = false";
  bool has_callback = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    has_callback = update_callback_.function != nullptr;
  }
  if (has_callback) {
    STEADI_LOG(ov_base::LV_APP) << "[lbs] Update LBS compare post task to lbs thread for callback";
    PostTask(ToWeakClosure([this, success] {
      // Fetched again, since the host may have replaced or removed its callback between the
      // posting and the run of this task.
      Registration<LBSUpdateCallback> callback;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        callback = update_callback_;
      }
      if (!callback.function) return;
      STEADI_LOG(ov_base::LV_APP) << "[lbs] Update LBS compare callback sdk";
      // After a failure this is still the earlier answer, reported with code 0. The text lives in
      // this local, so the host has to copy it before returning. The context is the last argument
      // here, but the first for the other two host functions.
      const std::string answer = response_.Get("lbs_rsp");
      callback.function(success ? 200 : 0, answer.c_str(), callback.context);
    }));
  }
}

// Serves both the cached answer in Init and a fresh one after an update. False means that nothing
// was changed. The choosers are rebuilt under the lock; the cache entries are written after it is
// released.
bool OVSteadiLBSServiceImpl::ParseLBSResponse(const std::string& body,
                                              const std::string& ip_version) {
  STEADI_LOG(ov_base::LV_APP) << "[lbs]ParseLBSResponse rsp:\r\n--------------------------\r\n"
                              << body << "\r\n--------------------------";
  if (body.empty()) return false;
  nlohmann::json answer;
  if (!ov_base::Json11Parse(body, answer) || !answer.is_object() || !answer.contains("common")) {
    STEADI_LOG(ov_base::LV_APP)
        << "[lbs]ParseLBSResponse parsel result = false,use old rsp as active lbs";
    return false;
  }
  std::string runtime_lbs, depo_dl, depo_dl_list, depo_list, name, desc, msg_stat_enable;
  std::string default_link_text;
  std::vector<std::string> backups;
  StatisticSettings statistics;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const nlohmann::json common =
        answer["common"].is_object() ? answer["common"] : nlohmann::json::object();
    // Old cycles and held addresses go with the old choosers. Under the lock a link getter sees
    // either the former set or the complete new one.
    choosers_.clear();
    auto link =
        std::make_shared<HostChooser>(settings_.default_link, settings_.ipv6_default_link, 0);
    auto link_default =
        std::make_shared<HostChooser>(settings_.default_link, settings_.ipv6_default_link, 1);
    choosers_[0] = link;
    choosers_[1] = link_default;
    if (common.contains("link") && common["link"].is_array()) {
      link->ResetHosts(LinkAddresses(common["link"]));
    }
    if (common.contains("link.default")) {
      if (common["link.default"].is_array()) {
        link_default->ResetHosts(LinkAddresses(common["link.default"]));
      }
      // Chooser 1 picks the address for the current family, and that becomes the default of
      // chooser 0. With family 2 and an IPv4 entry before an IPv6 one, the IPv6 entry is picked
      // and only the IPv6 default changes; with family 0 both defaults get the same address. If no
      // entry fits, the default from the settings comes back.
      const int32_t version = ip_version_;
      link_default->GetHost(version, default_link_text);
      if (!default_link_text.empty()) link->SetDefault(version, default_link_text);
    }
    runtime_lbs = StringMember(common, "lbs");
    if (common.contains("lbs.backup")) backups = StringElements(common["lbs.backup"], false);
    depo_dl = StringMember(common, "depodl");
    if (common.contains("depodls")) depo_dl_list = ov_base::Json11Dump(common["depodls"]);
    if (common.contains("depo")) depo_list = ov_base::Json11Dump(common["depo"]);
    name = StringMember(common, "name");
    desc = StringMember(common, "desc");
    // Three outcomes: without the member the text stays empty and the statistics settings are left
    // as they are; anything but a true boolean gives "false".
    if (common.contains("msg.stat.enable")) {
      msg_stat_enable =
          common["msg.stat.enable"].is_boolean() && common["msg.stat.enable"] ? "true" : "false";
    }
    if (common.contains("report")) statistics = ReadReport(common["report"]);
  }
  STEADI_LOG(ov_base::LV_APP) << "[lbs]ParseLBSResponse parsel result = true,update active lbs";
  // Stores the root URL from the settings and not one from the answer, because CheckCache compares
  // it with the settings at the next start.
  response_.SetActive(body, settings_.root_lbs_url, ip_version);
  // A refused or missing URL leaves the earlier runtime URL, so the next update still has an
  // address to ask.
  if (!runtime_lbs.empty()) {
    if (IsAcceptableLBSURL(runtime_lbs, settings_.root_lbs_url)) {
      response_.Set("runntime_lbs", runtime_lbs);
    } else {
      STEADI_LOG(ov_base::LV_WAR) << "[lbs] Runtime LBS URL refused: not http(s) or a downgrade";
    }
  }
  std::vector<std::string> accepted_backups;
  for (const std::string& url : backups) {
    if (IsAcceptableLBSURL(url, settings_.root_lbs_url)) accepted_backups.push_back(url);
  }
  // The cached backups are replaced only when at least one new URL was accepted; an answer without
  // usable ones does not wipe them.
  if (!accepted_backups.empty()) response_.SetBackupAddresses(accepted_backups);
  // Written even when empty, so no default link of an earlier answer remains. The entries below
  // keep their earlier value when the answer leaves them out.
  response_.Set("def_link_addr", default_link_text);
  if (!depo_dl.empty()) response_.Set("depo_dl", depo_dl);
  if (!depo_dl_list.empty()) response_.Set("depo_dl_list", depo_dl_list);
  if (!depo_list.empty()) response_.Set("depo_list", depo_list);
  if (!name.empty()) response_.Set("name", name);
  if (!desc.empty()) response_.Set("desc", desc);
  // Only the host falls back to its default; the switch, the counts and the delay from the report
  // stay.
  const std::string scheme = ov_base::URLGetScheme(statistics.host);
  if (scheme != "http" && scheme != "https") {
    STEADI_LOG(ov_base::LV_WAR) << "[lbs] Report host refused: not http(s)";
    statistics.host = StatisticSettings().host;
  }
  if (!msg_stat_enable.empty()) {
    // The api path keeps its default, while desc comes from the answer and may be empty.
    // msg_stat_info_ is read back from the cached text, so the getter and the cache agree.
    MsgStatInfo info;
    info.enabled = msg_stat_enable == "true";
    info.host = statistics.host;
    info.desc = desc;
    response_.Set("msg_stat_info", info.ToJson());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    msg_stat_info_.Parse(response_.Get("msg_stat_info"));
  }
  // Saved once, after the last entry is set, so the file holds the answer together with the values
  // taken from it.
  response_.store().Save();
  if (std::shared_ptr<_EnvironmentConfig> config = GetConfig()) {
    // Also called when the answer has no "report"; the config then gets the default statistics
    // settings.
    config->SetStatisticSettings(statistics);
  }
  return true;
}

}  // namespace ov_steadi
