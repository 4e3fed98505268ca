#include "standin_http.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/threading/exit_stop.h"

namespace vok {
namespace internal {

namespace {

// How long one wait for socket activity lasts at most; an abort wakes it sooner.
constexpr int kWaitSliceMs = 1000;

std::atomic<size_t> max_body_bytes{kDefaultMaxBodyBytes};

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string* body;
  size_t cap;
  CURL* handle;
  bool too_large = false;
};

// Room for the whole announced body at its first piece, so a large reply is not copied over and
// over as it grows.
void ReserveAnnouncedBody(BodySink* sink) {
  curl_off_t announced = -1;
  if (!sink->body->empty() ||
      curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
    return;
  if (announced > 0 && static_cast<uint64_t>(announced) <= sink->cap)
    sink->body->reserve(static_cast<size_t>(announced));
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t length = size * count;
  if (length > sink->cap - sink->body->size()) {
    sink->too_large = true;
    return 0;  // libcurl ends the transfer
  }
  ReserveAnnouncedBody(sink);
  sink->body->append(data, length);
  return length;
}

void ApplyTrustedCas(CURL* handle) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file && *file) curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  if (dir && *dir) curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
}

// Waits for the transfers' sockets, out of the exit's count: a thread at work that wakes here once
// the process's exit began stops before libcurl or OpenSSL read or send any more
// (base/threading/exit_stop.h).
bool Wait(CURLM* multi) {
  const base::ExitStop::ScopedPause waiting;
  return curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr) == CURLM_OK;
}

// The URL without its query, which may name a session.
std::string PathForLog(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

void TransferAbort::Abort() {
  aborted_ = true;
  std::lock_guard<std::mutex> hold(mutex_);
  if (watched_) curl_multi_wakeup(static_cast<CURLM*>(watched_));
}

bool TransferAbort::Watch(void* multi) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (aborted_.load()) return false;
  watched_ = multi;
  return true;
}

void TransferAbort::Unwatch() {
  std::lock_guard<std::mutex> hold(mutex_);
  watched_ = nullptr;
}

void SetMaxBodyBytes(size_t bytes) { max_body_bytes = bytes == 0 ? kDefaultMaxBodyBytes : bytes; }

HttpClient::HttpClient() {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResult RunHttpExchange(const HttpExchange& exchange) { return HttpClient().Run(exchange); }

HttpResult HttpClient::Run(const HttpExchange& exchange) {
  HttpResult result;
  CURL* handle = static_cast<CURL*>(handle_);
  if (!handle || !multi_) {
    result.error = "no transfer handle";
    return result;
  }
  curl_easy_reset(handle);  // the options of the previous exchange go; its caches stay
  curl_slist* headers = nullptr;
  for (const std::string& line : exchange.header_lines)
    headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, exchange.timeout_ms);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  ApplyTrustedCas(handle);
  if (exchange.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(exchange.body.size()));
  }
  BodySink sink{&result.body, max_body_bytes.load(), handle};
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = static_cast<CURLcode>(Perform(exchange.abort));
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
  } else {
    result.body_too_large = sink.too_large || code == CURLE_FILESIZE_EXCEEDED;
    result.error = result.body_too_large ? "reply body above " + std::to_string(sink.cap) + " bytes"
                                         : std::string(curl_easy_strerror(code));
    result.body.clear();
    result.body.shrink_to_fit();
    if (result.body_too_large) {
      std::fprintf(stderr, "vok: %s: %s; the exchange is ended\n", PathForLog(exchange.url).c_str(),
                   result.error.c_str());
    }
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

int HttpClient::Perform(TransferAbort* abort) {
  CURL* handle = static_cast<CURL*>(handle_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  if (abort && !abort->Watch(multi)) return CURLE_ABORTED_BY_CALLBACK;
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
    result = CURLE_FAILED_INIT;
  } else {
    for (bool done = false; !done;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      // Checked before each wait: an abort between the check and the wait still wakes it.
      if ((abort && abort->aborted()) || running == 0 || !Wait(multi)) {
        result = abort && abort->aborted() ? CURLE_ABORTED_BY_CALLBACK : CURLE_FAILED_INIT;
        break;
      }
    }
    curl_multi_remove_handle(multi, handle);
  }
  if (abort) abort->Unwatch();
  return result;
}

}  // namespace internal
}  // namespace vok
