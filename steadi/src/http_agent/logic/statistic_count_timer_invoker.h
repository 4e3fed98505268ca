#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "http_agent/logic/multiple_url_http_request.h"
#include "ov_base/base_thread.h"
#include "ov_base/timer.h"

namespace ov_steadi {

// Batches failure records into error reports to the statistics service, on its "statistic"
// thread: a batch closes after `count` calls or `time` ms, reports keep `min_delay` apart, the
// backlog holds at most 20 records and a failed report comes back at its front.
class StatisticCountTimerInvoker : public ov_base::BaseThread {
 public:
  static constexpr size_t kMaxPending = 20;

  StatisticCountTimerInvoker();
  ~StatisticCountTimerInvoker() override;

  // Any thread.
  void Invoke(const std::list<ApiErrorRecord>& records, bool at_front);
  void StartTimer(const std::list<ApiErrorRecord>& records, bool at_front, int32_t delay);
  void DoInvoke(const std::list<ApiErrorRecord>& records);

  std::list<ApiErrorRecord> PendingForTesting();
  int64_t last_report_time() const { return last_report_time_; }

  // The report body: a JSON array of the records.
  static std::string ReportBody(const std::list<ApiErrorRecord>& records);

 private:
  void OnPeriod();
  void OnReportResult(bool success, const std::list<ApiErrorRecord>& records);

  std::recursive_mutex lock_;
  int32_t count_ = 0;
  std::list<ApiErrorRecord> pending_;
  std::shared_ptr<ov_base::Timer> timer_;
  std::atomic<int64_t> last_report_time_{0};
  std::string sdk_type_;
};

}  // namespace ov_steadi
