#include "standin_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace vok {
namespace internal {

namespace {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

int StopWhenAborted(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

void ApplyTrustedCas(CURL* handle) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file && *file) curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  if (dir && *dir) curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
}

}  // namespace

HttpClient::HttpClient() {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResult RunHttpExchange(const HttpExchange& exchange) { return HttpClient().Run(exchange); }

HttpResult HttpClient::Run(const HttpExchange& exchange) {
  HttpResult result;
  CURL* handle = static_cast<CURL*>(handle_);
  if (!handle) {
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
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);
  if (exchange.abort) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAborted);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, exchange.abort);
  }
  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
  } else {
    result.error = curl_easy_strerror(code);
    result.body.clear();
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

}  // namespace internal
}  // namespace vok
