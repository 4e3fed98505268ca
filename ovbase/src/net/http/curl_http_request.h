#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "base/time.h"
#include "net/http/curl_http_request_base.h"

namespace net {

// (response header text, response body, success, code)
using HttpCompletionCallback =
    std::function<void(std::shared_ptr<std::string> headers, std::shared_ptr<std::string> body,
                       bool success, int code)>;
// (success, code), for downloads to a file.
using HttpFileCompletionCallback = std::function<void(bool success, int code)>;
// (upload total, uploaded, download total, downloaded), in bytes.
using HttpProgressCallback = std::function<void(double upload_total, double uploaded,
                                                double download_total, double downloaded)>;
// (upload speed, download speed), in bytes per second.
using HttpSpeedCallback = std::function<void(double upload_speed, double download_speed)>;
// (bytes uploaded, upload speed, bytes downloaded, download speed) at the end.
using HttpTransferInfoCallback = std::function<void(double uploaded, double upload_speed,
                                                    double downloaded, double download_speed)>;

// One HTTP(S) request carried out by libcurl's easy interface on the transfer thread. It collects
// the response header text, the body and the status, and delivers one completion as a task on
// its task runner (the transfer thread's, set when it is posted to the URL session manager).
class CurlHttpRequest : public CurlHttpRequestBase {
 public:
  using RemovalNotice = std::function<void(const CurlHttpRequest*)>;

  CurlHttpRequest(HttpCompletionCallback completion, const std::string& url,
                  HttpProgressCallback progress = HttpProgressCallback(),
                  HttpSpeedCallback speed = HttpSpeedCallback(),
                  HttpTransferInfoCallback transfer_info = HttpTransferInfoCallback(),
                  int method = kMethodGet);
  ~CurlHttpRequest() override;

  // Download mode: the body goes to `path` instead of memory and `completion` replaces the
  // in-memory one. With `resume_offset` 0 or above the bytes from that offset on are asked for
  // and written into path + ".tmp" (which must exist) from that offset, and path + ".cfg" keeps
  // the offset reached.
  void SetDownloadFile(const std::string& path, int64_t resume_offset,
                       HttpFileCompletionCallback completion);

  const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }
  void set_task_runner(base::scoped_refptr<base::SingleThreadTaskRunner> runner) {
    task_runner_ = std::move(runner);
  }
  // Called from the destructor with this request's address.
  void set_removal_notice(RemovalNotice notice) { removal_notice_ = std::move(notice); }

  int response_code() const { return response_code_; }
  const std::shared_ptr<std::string>& response_body() const { return response_body_; }
  const std::string& response_headers() const { return response_headers_; }

 protected:
  bool Init() override;
  void OnSuccess() override;
  void OnFailure() override;
  void OnRemoved() override;

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* request);
  static size_t OnBodyToMemory(char* data, size_t size, size_t count, void* request);
  static size_t OnBodyToFile(char* data, size_t size, size_t count, void* request);
  static size_t OnBodyToRange(char* data, size_t size, size_t count, void* request);
  static int OnProgress(void* request, curl_off_t download_total, curl_off_t downloaded,
                        curl_off_t upload_total, curl_off_t uploaded);

  void NotifyProgress(double download_total, double downloaded, double upload_total,
                      double uploaded);
  void NotifyCompletion();
  // Posts `task` to the task runner, or runs it here without one.
  void Deliver(const char* function, int line, std::function<void()> task);
  size_t WriteToFile(const char* data, size_t length);
  size_t WriteToRange(const char* data, size_t length);
  bool OpenRangeFiles();
  void CloseFiles();

  bool in_memory_ = true;
  size_t max_body_bytes_ = 0;
  bool body_too_large_ = false;
  int64_t resume_offset_ = -1;
  bool keep_expect_ = false;
  std::string target_path_;
  FILE* data_file_ = nullptr;
  FILE* resume_file_ = nullptr;
  int response_code_ = 0;
  std::string response_headers_;
  std::shared_ptr<std::string> response_body_;
  HttpCompletionCallback completion_;
  HttpFileCompletionCallback file_completion_;
  HttpProgressCallback progress_;
  HttpSpeedCallback speed_;
  HttpTransferInfoCallback transfer_info_;
  base::scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  RemovalNotice removal_notice_;
  double last_downloaded_ = 0;
  double last_uploaded_ = 0;
  base::Time last_report_time_;
  double bytes_downloaded_ = 0;
  double bytes_uploaded_ = 0;
  double download_speed_ = 0;
  double upload_speed_ = 0;
};

}  // namespace net
