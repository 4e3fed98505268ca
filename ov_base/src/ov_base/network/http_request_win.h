#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ov_base/json_text_limit.h"
#include "ov_base/network/http_request.h"
#include "ov_base/network/threadpool.h"
#include "platform/winhttp/winhttp.h"

namespace OCBASE {
namespace network {

// Receives download progress: (context, 0, total bytes, bytes so far).
class IDownloadProgress {
 public:
  virtual void OnProgress(void* context, int unused, double total, double received) = 0;

 protected:
  ~IDownloadProgress() = default;
};

// Request header lines by exact name; the first value given for a name stays.
class CHttpHeader {
 public:
  virtual ~CHttpHeader() = default;
  void AddHeader(const std::string& name, const std::string& value);
  // Adds the missing default headers, then "Name: value\r\n" for each in name order.
  std::string ToString();

 private:
  std::map<std::string, std::string> headers_;
};

class IHttpBase {
 public:
  virtual void SetDownloadCallback(IDownloadProgress* receiver, void* context) = 0;
  virtual bool DownloadFile(const std::u16string& url, const std::u16string& path) = 0;
  // Throws an int transport error code on failure; the buffer is freed with free().
  virtual bool DownloadToMemory(const std::u16string& url, void** buffer, int* length) = 0;
  virtual void Release() = 0;
  virtual int GetErrorCode() = 0;
  virtual void AddHeader(const std::string& name, const std::string& value) = 0;
  virtual std::string GetResponseHeaders() = 0;
  virtual std::string GetResponseBody() = 0;
  virtual int GetResponseBodySize() = 0;
  virtual int GetStatusCode() = 0;
  virtual std::string Request(std::string url, bool post, const std::string& extra_headers,
                              const std::string& body) = 0;
  virtual void SetTimeouts(int connect_ms, int send_ms, int receive_ms) = 0;
  virtual ~IHttpBase() = default;
};
class IWininetHttp : public IHttpBase {};
class IWinHttp : public IWininetHttp {};

// One synchronous transfer over a WinHTTP session, connection and request.
class CWinHttp : public IWinHttp {
 public:
  CWinHttp();
  ~CWinHttp() override;
  CWinHttp(const CWinHttp&) = delete;
  CWinHttp& operator=(const CWinHttp&) = delete;

  void SetDownloadCallback(IDownloadProgress* receiver, void* context) override;
  bool DownloadFile(const std::u16string& url, const std::u16string& path) override;
  bool DownloadToMemory(const std::u16string& url, void** buffer, int* length) override;
  void Release() override;
  int GetErrorCode() override { return error_; }
  void AddHeader(const std::string& name, const std::string& value) override;
  std::string GetResponseHeaders() override { return response_headers_; }
  std::string GetResponseBody() override { return response_body_; }
  int GetResponseBodySize() override { return static_cast<int>(response_body_.size()); }
  int GetStatusCode() override { return status_; }
  std::string Request(std::string url, bool post, const std::string& extra_headers,
                      const std::string& body) override;
  void SetTimeouts(int connect_ms, int send_ms, int receive_ms) override;

  // The name to verify the certificate against (and send as TLS server name) for a URL that
  // holds an IP address.
  void SetExpectedServerName(const std::string& name) { expected_server_name_ = name; }
  // Largest body Request keeps; a longer one is dropped with a log line. By default the size rule
  // of the JSON texts the component reads.
  void SetMaxBodyBytes(size_t max_bytes) { max_body_bytes_ = max_bytes; }

 private:
  bool OpenSession();
  bool OpenAndSend(const std::u16string& url, bool post, const std::string& body,
                   const std::u16string& extra_headers);
  bool QueryText(winhttp::DWORD level, std::u16string& text);
  // Empties the body, logs why and returns the empty answer.
  std::string DropBody(const std::string& url, const std::string& why);
  void CloseHandles();

  bool https_ = false;
  winhttp::HINTERNET session_ = nullptr;
  winhttp::HINTERNET connection_ = nullptr;
  winhttp::HINTERNET request_ = nullptr;
  int connect_timeout_ = 4000;
  int send_timeout_ = 2000;
  int receive_timeout_ = 100;
  CHttpHeader header_;
  void* progress_context_ = nullptr;
  IDownloadProgress* progress_receiver_ = nullptr;
  int error_ = 0;
  std::string response_headers_;
  std::string response_body_;
  int status_ = 0;
  std::string expected_server_name_;
  size_t max_body_bytes_ = ov_base::kMaxJsonTextBytes;
};

// The client's requestor: every transfer runs as a task of a pool of 12 threads.
class HttpRequestWin : public IHttpRequestor {
 public:
  static constexpr size_t kPoolThreads = 12;

  HttpRequestWin();
  void Request(const std::shared_ptr<HttpRequest>& request,
               const HttpCompletion& completion) override;

  // The transfer task: one CWinHttp, its answer handed to the completion.
  static void Transfer(const std::shared_ptr<HttpRequest>& request,
                       const HttpCompletion& completion);

 private:
  std::once_flag once_;
  std::shared_ptr<threadpool> pool_;
};

}  // namespace network
}  // namespace OCBASE
