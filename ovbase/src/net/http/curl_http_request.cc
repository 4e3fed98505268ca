/*
 * Carries out one HTTP transfer through libcurl callbacks and reports its outcome once. Init()
 * picks the body's destination: memory, a whole file, or a ranged download that continues
 * "<path>.tmp" and records its offset in "<path>.cfg". While data flows, the static callbacks
 * recover the request from the context pointer and store headers and body, and a short count makes
 * libcurl end the transfer. OnSuccess() or OnFailure() settles figures and files, and OnRemoved()
 * then sends the completion. User callbacks go through Deliver(), to the task runner if there is
 * one.
 */
#include "net/http/curl_http_request.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/location.h"
#include "extension/file_util.h"
#include "net/http/http_log.h"

namespace net {
namespace {

const char kRequestFile[] = "ovbase/src/net/http/curl_http_request";
const char kNotifyProgress[] = "net::CurlHttpRequest::NotifyProgress";
const char kNotifyCompletion[] = "net::CurlHttpRequest::NotifyCompletion";
// Half a second, in the microseconds that NotifyProgress() measures.
constexpr int64_t kSpeedReportIntervalUs = 500000;

std::string DirectoryOf(const std::string& path) {
  std::string directory;
  obase::GetDirectoryFromPath(path, &directory);
  return directory;
}

bool CreateDirectoryFor(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  // A path without a folder part, such as "a.bin", needs nothing created and counts as success.
  if (directory.empty() || obase::CreateDirectoryUTF8(directory)) return true;
  NET_HTTP_LOG(obase::LV_ERR, "[net][http] Create Directory Failed {0} {1}") << directory << errno;
  return false;
}

}  // namespace

CurlHttpRequest::CurlHttpRequest(HttpCompletionCallback completion, const std::string& url,
                                 HttpProgressCallback progress, HttpSpeedCallback speed,
                                 HttpTransferInfoCallback transfer_info, int method)
    : CurlHttpRequestBase(url, method),
      response_body_(std::make_shared<std::string>()),
      completion_(std::move(completion)),
      progress_(std::move(progress)),
      speed_(std::move(speed)),
      transfer_info_(std::move(transfer_info)) {}

CurlHttpRequest::~CurlHttpRequest() {
  // The notice goes out first, while the request is still whole and its pointer usable.
  if (removal_notice_) removal_notice_(this);
  CloseFiles();
}

// Call this before Init(), which chooses the write callback from these fields. A negative offset
// means a whole-file download to `path`; 0 or more continues the ".tmp" file from that byte.
void CurlHttpRequest::SetDownloadFile(const std::string& path, int64_t resume_offset,
                                      HttpFileCompletionCallback completion) {
  in_memory_ = false;
  target_path_ = path;
  resume_offset_ = resume_offset;
  file_completion_ = std::move(completion);
}

bool CurlHttpRequest::Init() {
  // An empty "Expect" line keeps libcurl from asking for "100-continue" before a POST body.
  if (!keep_expect_) AddHeader("Expect", "");
  if (!CurlHttpRequestBase::Init()) return false;
  CURL* handle = this->handle();
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlHttpRequest::OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  // Set for every kind of download, because OnHeader() applies the same cap to the headers.
  max_body_bytes_ = GetMaxBodyBytes();
  if (in_memory_) {
    // A body that never ends must not take all memory: a length announced above the cap fails
    // before any byte, an unannounced one once it passes the cap.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes_));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBodyToMemory);
  } else if (resume_offset_ < 0) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBodyToFile);
  } else {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBodyToRange);
    // An open-ended range: offset 1000 gives "1000-", from byte 1000 to the end.
    const std::string range = std::to_string(static_cast<long long>(resume_offset_)) + "-";
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());  // libcurl copies it
  }
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  if (progress_ || speed_) {
    // Speed is measured from the transfer's start.
    last_report_time_ = base::Time::Now();
    // libcurl leaves its progress callback off by default, so it must be switched on explicitly.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlHttpRequest::OnProgress);
  }
  return true;
}

size_t CurlHttpRequest::OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* request = static_cast<CurlHttpRequest*>(context);
  const size_t length = size * count;
  std::string& headers = request->response_headers_;
  // The line ending added below can push the headers past the cap, so min() keeps the subtraction
  // from wrapping. With a cap of 100 and 102 bytes held, the room left is 0 and the next line is
  // refused.
  if (length > request->max_body_bytes_ - std::min(headers.size(), request->max_body_bytes_)) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Headers above {0} bytes, transfer stopped {1}")
        << request->max_body_bytes_ << request->url();
    request->body_too_large_ = true;
    return 0;
  }
  headers.append(data, length);
  if (headers.empty() || headers.back() != '\n') headers += "\r\n";
  // Only the first code found is taken here; OnSuccess() later replaces it with libcurl's own.
  if (request->response_code_ == 0) {
    // The code follows the status line's first blank: "HTTP/1.1 200 OK".
    const std::string line(data, length);
    const size_t blank = line.find(' ');
    if (blank != std::string::npos && blank > 0) {
      int code = 0;
      // For "HTTP/1.1 200 OK" the blank is at 8 and the digits at 9 to 11 build 2, 20, 200. The
      // limit stops an endless run of digits before `code` can overflow.
      for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
        if (code > 99999) break;
      }
      request->response_code_ = code;
    }
  }
  return length;
}

size_t CurlHttpRequest::OnBodyToMemory(char* data, size_t size, size_t count, void* context) {
  auto* request = static_cast<CurlHttpRequest*>(context);
  const size_t length = size * count;
  // Each block is checked before it is added, so the body never exceeds the cap and the
  // subtraction cannot wrap. With a cap of 100 and 90 bytes held, 10 more fit and 11 are refused.
  if (length > request->max_body_bytes_ - request->response_body_->size()) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Body above {0} bytes, transfer stopped {1}")
        << request->max_body_bytes_ << request->url();
    request->body_too_large_ = true;
    return 0;  // libcurl ends the transfer
  }
  request->response_body_->append(data, length);
  return length;
}

size_t CurlHttpRequest::OnBodyToFile(char* data, size_t size, size_t count, void* context) {
  return static_cast<CurlHttpRequest*>(context)->WriteToFile(data, size * count);
}

size_t CurlHttpRequest::OnBodyToRange(char* data, size_t size, size_t count, void* context) {
  return static_cast<CurlHttpRequest*>(context)->WriteToRange(data, size * count);
}

size_t CurlHttpRequest::WriteToFile(const char* data, size_t length) {
  if (length == 0) {
    NET_HTTP_LOG(obase::LV_WAR, "[net][http] Zero byte recieved {0}") << url();
    // Here 0 equals the count libcurl passed in, so an empty block is not taken as a write error.
    return 0;
  }
  // The file is opened at the first block with data, so a transfer that brings none creates no
  // file. Mode "wb" empties a file that is already there.
  if (!data_file_) {
    CreateDirectoryFor(target_path_);
    data_file_ = obase::OpenFileUTF8(target_path_, "wb");
    if (!data_file_) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Open local file (wb) failed,{0} {1}")
          << target_path_ << errno;
      return 0;
    }
  }
  if (std::fwrite(data, 1, length, data_file_) != length) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Write file error {0}") << url();
    return 0;
  }
  return length;
}

bool CurlHttpRequest::OpenRangeFiles() {
  if (!data_file_) {
    const std::string temp_path = target_path_ + ".tmp";
    CreateDirectoryFor(temp_path);
    // "rb+" keeps the bytes of the earlier attempt, where "wb" would erase them. It needs an
    // existing file: the ".tmp" and ".cfg" files must be there before the transfer starts.
    data_file_ = obase::OpenFileUTF8(temp_path, "rb+");
    if (!data_file_) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Open local file (Range) failed, {0}") << temp_path;
      return false;
    }
    // A block written anywhere but at the resume offset would corrupt the download: give up.
    if (fseeko(data_file_, static_cast<off_t>(resume_offset_), SEEK_SET) != 0) {
      NET_HTTP_LOG(obase::LV_ERR,
                   "[net][http] Seek local file (Range) failed, {0}, seek position: {1}")
          << temp_path << resume_offset_;
      // Closed and cleared, so that a later call cannot find an open file standing at the wrong
      // position.
      std::fclose(data_file_);
      data_file_ = nullptr;
      return false;
    }
  }
  if (!resume_file_) {
    const std::string record_path = target_path_ + ".cfg";
    CreateDirectoryFor(record_path);
    resume_file_ = obase::OpenFileUTF8(record_path, "rb+");
    if (!resume_file_) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Open cfg file (Range) failed, {0}") << record_path;
      return false;
    }
  }
  return true;
}

size_t CurlHttpRequest::WriteToRange(const char* data, size_t length) {
  if (length == 0) {
    NET_HTTP_LOG(obase::LV_WAR, "[net][http] Zero byte (Range) recieved {0}") << url();
    return 0;
  }
  if (!OpenRangeFiles()) return 0;
  if (std::fwrite(data, 1, length, data_file_) != length) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Write file (Range) error {0}") << url();
    return 0;
  }
  // The data is flushed before the offset is recorded, so the record does not run ahead of the
  // bytes handed to the system.
  if (std::fflush(data_file_) != 0) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Flush temp file  (Range) error {0}") << url();
    return 0;
  }
  resume_offset_ += static_cast<int64_t>(length);
  // The record: the offset reached, as a signed 64-bit little-endian integer at byte 0.
  unsigned char record[8];
  for (int i = 0; i < 8; ++i) {
    // Shifting the unsigned value gives the same layout on any machine: offset 258 (0x102) is
    // stored as 2, 1 and six zeros.
    record[i] = static_cast<unsigned char>(static_cast<uint64_t>(resume_offset_) >> (8 * i));
  }
  bool recorded = false;
  // Rewinding makes each record overwrite the last one, so the offset stays in the first 8 bytes.
  if (std::fseek(resume_file_, 0, SEEK_SET) != 0) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Seek to cfg file begin error");
  } else if (std::fwrite(record, 1, sizeof(record), resume_file_) != sizeof(record)) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Write cfg file error");
  } else if (std::fflush(resume_file_) != 0) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Flush cfg file error");
  } else {
    recorded = true;
  }
  if (!recorded)
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Write cfg file (Range) error {0}") << url();
  // The block is in the data file either way; a lagging record only re-fetches it on resume.
  return length;
}

int CurlHttpRequest::OnProgress(void* context, curl_off_t download_total, curl_off_t downloaded,
                                curl_off_t upload_total, curl_off_t uploaded) {
  static_cast<CurlHttpRequest*>(context)->NotifyProgress(
      static_cast<double>(download_total), static_cast<double>(downloaded),
      static_cast<double>(upload_total), static_cast<double>(uploaded));
  // Any other value would make libcurl abort the transfer.
  return 0;
}

void CurlHttpRequest::NotifyProgress(double download_total, double downloaded, double upload_total,
                                     double uploaded) {
  if (progress_) {
    // The task holds copies of the callback and the numbers, not the request, so it may run after
    // the request is gone. The callback takes the upload figures first, unlike libcurl.
    HttpProgressCallback progress = progress_;
    Deliver(kNotifyProgress, 502,
            [=] { progress(upload_total, uploaded, download_total, downloaded); });
  }
  if (speed_) {
    const base::Time now = base::Time::Now();
    const int64_t elapsed = (now - last_report_time_).InMicroseconds();
    // The counters move only when a report is sent, so each speed covers the whole time since the
    // previous one. 300000 bytes in 600000 microseconds give 500000 bytes per second.
    if (elapsed > kSpeedReportIntervalUs) {
      const double upload_speed = (uploaded - last_uploaded_) * 1000000 / elapsed;
      const double download_speed = (downloaded - last_downloaded_) * 1000000 / elapsed;
      last_report_time_ = now;
      last_uploaded_ = uploaded;
      last_downloaded_ = downloaded;
      HttpSpeedCallback speed = speed_;
      Deliver(kNotifyProgress, 522, [=] { speed(upload_speed, download_speed); });
    }
  }
}

void CurlHttpRequest::OnSuccess() {
  CurlHttpRequestBase::OnSuccess();
  CURL* handle = this->handle();
  if (!handle) return;
  // libcurl writes a long for this query, so an int must not be passed. Its value is the last code
  // received, which differs from the first status line's after a redirect, for example.
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  response_code_ = static_cast<int>(code);
  // Closing writes out buffered data before the completion callback can look at the file.
  if (!in_memory_) CloseFiles();
  curl_off_t value = 0;
  if (curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &value) == CURLE_OK) {
    bytes_downloaded_ = static_cast<double>(value);
  }
  if (curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &value) == CURLE_OK) {
    download_speed_ = static_cast<double>(value);
  }
  if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &value) == CURLE_OK) {
    bytes_uploaded_ = static_cast<double>(value);
  }
  if (curl_easy_getinfo(handle, CURLINFO_SPEED_UPLOAD_T, &value) == CURLE_OK) {
    upload_speed_ = static_cast<double>(value);
  }
}

void CurlHttpRequest::OnFailure() {
  // The file is closed before it may be deleted by path below.
  if (data_file_) {
    std::fclose(data_file_);
    data_file_ = nullptr;
  }
  // A whole-file download that failed leaves no partial file; a ranged one keeps its data.
  if (!in_memory_ && resume_offset_ < 0 && !target_path_.empty()) {
    obase::DeleteFileUTF8(target_path_);
  }
  if (resume_file_) {
    std::fclose(resume_file_);
    resume_file_ = nullptr;
  }
}

void CurlHttpRequest::OnRemoved() {
  CurlHttpRequestBase::OnRemoved();
  // Files still open are closed before the completion goes out; those already closed were set to
  // null and are skipped.
  CloseFiles();
  NotifyCompletion();
}

void CurlHttpRequest::CloseFiles() {
  if (data_file_) std::fclose(data_file_);
  data_file_ = nullptr;
  if (resume_file_) std::fclose(resume_file_);
  resume_file_ = nullptr;
}

void CurlHttpRequest::Deliver(const char* function, int line, std::function<void()> task) {
  if (task_runner_) {
    const base::Location from_here(function, kRequestFile, line, base::GetProgramCounter());
    // `task` is passed without being moved, so it can still be called below when the runner
    // refuses it.
    if (task_runner_->PostTask(from_here, base::MakeClosure(task))) return;
    // The runner's thread is gone: run here rather than lose the call.
  }
  // Without a runner the callback runs right here, before Deliver() returns.
  task();
}

void CurlHttpRequest::NotifyCompletion() {
  if (abandoned()) return;  // teardown drops requests in flight silently
  if (transfer_info_) {
    // Moving the callback out and clearing the member lets it be delivered only once. OnSuccess()
    // gathers the figures sent with it.
    HttpTransferInfoCallback info = std::move(transfer_info_);
    transfer_info_ = nullptr;
    const double uploaded = bytes_uploaded_, upload_speed = upload_speed_;
    const double downloaded = bytes_downloaded_, download_speed = download_speed_;
    Deliver(kNotifyCompletion, 452,
            [=] { info(uploaded, upload_speed, downloaded, download_speed); });
  }
  const bool success = result() == 0;
  int code = response_code_;
  // A failed transfer must not report a code that reads as success. One cut off after a 200 gets
  // kBodyTooLarge or result() instead, while a 404 is kept as the more telling answer.
  if (!success && (code == 0 || code == 200 || code == 206)) {
    code = body_too_large_ ? kBodyTooLarge : result();
  }
  if (in_memory_) {
    if (completion_) {
      HttpCompletionCallback completion = std::move(completion_);
      completion_ = nullptr;
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Completion ID {0} succeed : {1} response code:{2}")
          << id() << success << code;
      auto headers = std::make_shared<std::string>(response_headers_);
      // Sharing the body avoids copying it and keeps it alive for the callback after the request
      // is destroyed.
      std::shared_ptr<std::string> body = response_body_;
      Deliver(kNotifyCompletion, 471, [=] { completion(headers, body, success, code); });
    }
  } else if (file_completion_) {
    // As with the in-memory completion, the member is emptied before delivery so that a second
    // call sends nothing.
    HttpFileCompletionCallback completion = std::move(file_completion_);
    file_completion_ = nullptr;
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Completion ID {0} succeed : {1} response code:{2}")
        << id() << success << code;
    Deliver(kNotifyCompletion, 488, [=] { completion(success, code); });
  }
  // Dropping the callback also releases whatever it captured.
  progress_ = nullptr;
}

}  // namespace net
