/*
 * Failure records are collected in pending_ and sent as one JSON report when enough Invoke calls
 * have come in or a period has run out. Both triggers empty the list and call DoInvoke, which puts
 * the records back with a delay if the last successful report is too recent. The report goes out
 * through the configuration's request hook, and OnReportResult hands the records of a failed one
 * back to Invoke. Callers' threads and the timer share pending_ and count_ under lock_, which is
 * recursive because these methods call each other while holding it.
 */
#include "http_agent/logic/statistic_count_timer_invoker.h"

#include <nlohmann/json.hpp>

#include "environment/environment_manager.h"
#include "environment/secret_mask.h"
#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"
#include "ov_base/string_utils.h"
#include "ov_base/thread_local_info.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

// Time, addresses and appkey are ignored: the same URL failing with the same code an hour later is
// still the same failure.
bool SameFailure(const ApiErrorRecord& a, const ApiErrorRecord& b) {
  return a.error_code == b.error_code && a.request_url == b.request_url;
}

}  // namespace

// The base class is constructed first, so its task loop can be handed to the timer here.
StatisticCountTimerInvoker::StatisticCountTimerInvoker()
    : ov_base::BaseThread("statistic"), timer_(std::make_shared<ov_base::Timer>(GetTaskLoop())) {}

// Records still pending are discarded, not reported.
StatisticCountTimerInvoker::~StatisticCountTimerInvoker() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  timer_->Stop();
  pending_.clear();
}

// Called twice per report, once for the real body and once for the masked log copy. An empty list
// gives an empty JSON array.
std::string StatisticCountTimerInvoker::ReportBody(const std::list<ApiErrorRecord>& records) {
  nlohmann::json array = nlohmann::json::array();
  for (const ApiErrorRecord& record : records) {
    array.push_back({{"request_url", record.request_url},
                     {"host_ip", record.host_ip},
                     {"appkey", record.appkey},
                     {"timestamp", record.timestamp},
                     {"error_code", record.error_code},
                     {"send_time", record.send_time},
                     {"platform", "pc"}});
  }
  return ov_base::Json11Dump(array);
}

// Counts calls, not records: with settings.count at 3, the third call sends everything pending,
// however many records each call brought.
void StatisticCountTimerInvoker::Invoke(const std::list<ApiErrorRecord>& records, bool at_front) {
  std::shared_ptr<_EnvironmentConfig> config = EnvironmentManager::GetConfig();
  if (!config) return;
  const StatisticSettings settings = config->GetStatisticSettings();
  if (!settings.on) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The negative delay means merging the records without starting the timer.
  StartTimer(records, at_front, -1);
  // The first call after a flush starts the period; later calls do not prolong it.
  if (count_ == 0) timer_->Start(settings.time, ToWeakClosure([this] { OnPeriod(); }));
  ++count_;
  if (count_ >= settings.count) {
    if (timer_->IsRunning()) timer_->Stop();
    std::list<ApiErrorRecord> taken;
    // Emptied before DoInvoke, which may hand the records back to StartTimer; left in pending_,
    // they would all be taken for duplicates.
    taken.swap(pending_);
    count_ = 0;
    STEADI_LOG(ov_base::LV_APP) << "[statistic][count] Statistic count :" << taken.size();
    DoInvoke(taken);
  }
}

// Merges records into pending_ and, for a positive delay, schedules OnPeriod.
void StatisticCountTimerInvoker::StartTimer(const std::list<ApiErrorRecord>& records, bool at_front,
                                            int32_t delay) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::list<ApiErrorRecord> kept;
  for (const ApiErrorRecord& record : records) {
    bool duplicate = false;
    // Compared with pending_ alone; repeats inside one runner's list were already removed by
    // RecordFailure.
    for (const ApiErrorRecord& pending : pending_)
      duplicate = duplicate || SameFailure(record, pending);
    if (!duplicate) kept.push_back(record);
  }
  // Keeps the records' own order at either end. Above the limit the front is dropped, so records
  // put back after a failed report give way to newer ones.
  pending_.splice(at_front ? pending_.begin() : pending_.end(), kept);
  while (pending_.size() > kMaxPending) pending_.pop_front();
  if (delay > 0) timer_->Start(delay, ToWeakClosure([this] { OnPeriod(); }));
}

// Reached when the collecting period ends and also after the delay set for a report that came too
// early. Clearing count_ lets the next Invoke start a new period.
void StatisticCountTimerInvoker::OnPeriod() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::list<ApiErrorRecord> taken;
  taken.swap(pending_);
  count_ = 0;
  STEADI_LOG(ov_base::LV_APP) << "[statistic][time out] Statistic count :" << taken.size();
  DoInvoke(taken);
}

void StatisticCountTimerInvoker::DoInvoke(const std::list<ApiErrorRecord>& records) {
  std::shared_ptr<_EnvironmentConfig> config = EnvironmentManager::GetConfig();
  if (!config) return;
  const StatisticSettings settings = config->GetStatisticSettings();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int64_t now = SteadiNowMs();
  // Unsigned, so a clock set back behind the last report gives a huge difference and the report is
  // not held up.
  const uint64_t diff =
      static_cast<uint64_t>(now) - static_cast<uint64_t>(last_report_time_.load());
  // With min_delay 5000 and 1200 ms since the last report, the records wait in pending_ for
  // another 3800 ms.
  if (diff < static_cast<uint64_t>(settings.min_delay)) {
    StartTimer(records, false,
               static_cast<int32_t>(settings.min_delay - static_cast<int64_t>(diff)));
    STEADI_LOG(ov_base::LV_APP) << "[statistic] Time now - last report time < "
                                << settings.min_delay << " (" << diff << ") stop report";
    return;
  }
  MultipleURLHttpRequest request;
  const std::string url =
      ov_base::StringFormat("%s/statics/report/im/api/error", settings.host.c_str());
  // A setting without a scheme is taken as the host itself; otherwise the host is cut out of the
  // URL.
  const std::string host = ov_base::URLGetScheme(settings.host).empty()
                               ? settings.host
                               : ov_base::URLGetHost(settings.host, false);
  request.url_list.push_back({url, host});
  const std::string business_id = config->GetBusinessId();
  const size_t underscore = business_id.find('_');
  // An id such as "ab_12" gives "ab"; an id without an underscore leaves the earlier value in
  // place.
  if (underscore != std::string::npos) sdk_type_ = business_id.substr(0, underscore);
  request.headers = {"Content-Type: application/json",
                     ov_base::StringFormat("sdktype:%s", sdk_type_.c_str())};
  request.time_out = 7000;
  request.multiple_time_out = 2000;
  request.post_flag = 1;
  request.use_http_dns_if_fail = true;
  request.http_dns_family = config->GetNetworkType();
  request.business_check = [](int32_t, int32_t code, const std::string&, const std::string&,
                              const std::string& body, bool& need_statistic) {
    STEADI_LOG(ov_base::LV_APP) << "[statistic]Statistic check code:" << code;
    STEADI_LOG(ov_base::LV_PRO) << "[statistic]Statistic check \r\n-----------------------\r\n"
                                << body << "\r\n-----------------------";
    // Keeps a failed report from being recorded as a failure of its own, which would feed the
    // statistics with their own errors.
    need_statistic = false;
    return code == 200;
  };
  // The records are captured by value so that a failed report can be queued again.
  request.complete_callback =
      ToWeakClosure([this, records](bool success, const std::string&, const std::string&) {
        OnReportResult(success, records);
      });
  request.body = ReportBody(records);
  RequestHook hook = config->GetHook();
  if (!hook) return;
  // A separate copy for the log, as the request body must keep the unmasked values.
  std::list<ApiErrorRecord> logged = records;
  for (ApiErrorRecord& record : logged) {
    record.appkey = MaskSecret(record.appkey);
    record.request_url = MaskURLSecrets(record.request_url);
  }
  STEADI_LOG(ov_base::LV_APP) << "[statistic] Do statistic data :" << ReportBody(logged);
  // False lets the request start on this thread if it has a loop; OnRequestHook moves it to the
  // worker otherwise.
  hook(request, false);
}

void StatisticCountTimerInvoker::OnReportResult(bool success,
                                                const std::list<ApiErrorRecord>& records) {
  STEADI_LOG(ov_base::LV_APP) << "[statistic]Statistic ret:" << (success ? "true" : "false");
  if (success) {
    // A failed report leaves this time unchanged, so it does not delay the next attempt.
    last_report_time_ = SteadiNowMs();
    return;
  }
  ov_base::ThreadLocalInfo* info = ov_base::GetThreadLocalInfo();
  if (info && info->task_loop) {
    // Posted instead of called, so Invoke runs after the completion callback has returned. The
    // records go to the front, ahead of newer ones, and the call counts towards settings.count
    // like any other.
    info->task_loop->PostTask(ToWeakClosure([this, records] { Invoke(records, true); }));
  }
}

std::list<ApiErrorRecord> StatisticCountTimerInvoker::PendingForTesting() {
  // The copy is made under the lock, so the caller gets a stable snapshot.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return pending_;
}

}  // namespace ov_steadi
