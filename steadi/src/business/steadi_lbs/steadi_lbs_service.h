#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "business/steadi_lbs/count_timer_invoker.h"
#include "business/steadi_lbs/host_chooser/host_chooser.h"
#include "business/steadi_lbs/lbs_response.h"
#include "business/steadi_lbs/lbs_settings_in_use.h"
#include "business/steadi_lbs/msg_stat_info.h"
#include "environment/environment_config.h"
#include "ov_base/base_thread.h"
#include "steadi/steadi.h"

namespace ov_steadi {

// Base of the business services.
// (Its object model comes with the service thread.)
class IBusinessService : public EnvironmentConfigGetterBase {};

// The LBS client on its "lbs service" thread: asks the LBS servers where the link goes, keeps
// the last good answer in its cache file and hands out link addresses with failover.
class OVSteadiLBSServiceImpl : public IOVSteadiLBSService,
                               public IBusinessService,
                               public ov_base::BaseThread {
 public:
  // Longest wait of GetLBSResponse for an update on its way; the old answer comes after it.
  static constexpr int kMaxResponseWaitMs = 30000;

  OVSteadiLBSServiceImpl();
  ~OVSteadiLBSServiceImpl() override;

  bool Init(const LBSSettings* settings) override;
  void Update(int32_t family) override;
  void SetUpdateCallback(LBSUpdateCallback callback, void* context) override;
  void SetAccIDGetter(LBSAccIDGetter getter, void* context) override;
  void SetRequestErrorCollector(LBSRequestErrorCollector collector, void* context) override;
  void GetLBSResponse(bool no_wait, char* buffer, uint32_t capacity) override;
  bool GetLinkAddress(char* host, uint32_t host_capacity, int16_t* port, int32_t* family) override;
  void GetDEPODL(char* buffer, uint32_t capacity) override;
  void GetDEPODLList(char* buffer, uint32_t capacity) override;
  void GetDEPOList(char* buffer, uint32_t capacity) override;
  void GetName(char* buffer, uint32_t capacity) override;
  void GetDesc(char* buffer, uint32_t capacity) override;
  int32_t GetLinkCount() override;
  bool GetCurrentLinkAddress(char* host, uint32_t host_capacity, int16_t* port,
                             int32_t* family) override;
  void OnCurrentLinkConnectSucceed(const char* host, int16_t port) override;
  void GetMsgStatInfo(LBSMsgStatInfo* info) override;

  bool ParseLBSResponse(const std::string& body, const std::string& ip_version);
  void UpdateLBS(int32_t family, bool force);
  bool IsUpdating() const { return updatting_lbs_; }
  const LBSSettingsInUse& settings() const { return settings_; }

 private:
  template <typename T>
  struct Registration {
    T function = nullptr;
    void* context = nullptr;
  };

  bool DoInit(const LBSSettings& settings);
  void RunUpdateTask(int32_t family, const std::string& token);
  bool CheckResponse(const std::string& token, int32_t index, int32_t code, const std::string& url,
                     const std::string& headers, const std::string& body, bool& failed);
  void OnUpdateComplete(int32_t family, const std::string& token, bool success,
                        const std::string& body);
  std::string GetAccID();
  std::string CurrentToken();
  void WriteCachedText(const char* key, const char* getter, char* buffer, uint32_t capacity);
  void OnThreadBegin();
  void OnNetworkChanged(int32_t family);

  std::atomic<bool> updatting_lbs_{false};
  std::atomic<bool> initialised_{false};
  std::mutex init_mutex_;
  LBSSettingsInUse settings_;
  std::atomic<int32_t> ip_version_{1};
  LBSResponse response_;
  std::map<int32_t, std::shared_ptr<HostChooser>> choosers_;
  std::recursive_mutex mutex_;
  Registration<LBSUpdateCallback> update_callback_;
  Registration<LBSAccIDGetter> acc_id_getter_;
  Registration<LBSRequestErrorCollector> error_collector_;
  CountTimerInvoker invoker_{3, 1200};
  MsgStatInfo msg_stat_info_;
};

// Writes `text` and a NUL into a host buffer of `capacity` bytes when they fit. Otherwise writes an
// empty text, logs that the text of `getter` did not fit and returns false: a cut host name, URL
// or answer would name something else. Nothing for a null buffer or capacity 0.
bool WriteHostText(const std::string& text, char* buffer, uint32_t capacity, const char* getter);

}  // namespace ov_steadi
