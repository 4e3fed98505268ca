/*
 * Finds out why a server cannot be reached by letting libcurl connect to it without sending a
 * request, and puts the result into a short phrase. An empty phrase means that no cause was found.
 * Connection failures are told apart by the system's error number, other failures by curl's code.
 */
#include "ovhost_probe.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace ovhost {

namespace {

std::string ConnectFailure(CURL* handle) {
  long os_error = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
  if (os_error == ECONNREFUSED) return "connection refused";
  if (os_error == ENETUNREACH || os_error == EHOSTUNREACH) return "host unreachable";
  // curl has no system error to report, so there is nothing to add.
  if (os_error == 0) return "cannot connect";
  return std::string("cannot connect: ") + std::strerror(static_cast<int>(os_error));
}

std::string Describe(CURLcode code, CURL* handle, const char* detail) {
  // Empty unless curl wrote a text into the error buffer; `detail` itself must not be null.
  const std::string more = *detail ? std::string(" (") + detail + ")" : std::string();
  switch (code) {
    case CURLE_OK:
      return "";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "name not resolved" + more;
    case CURLE_COULDNT_CONNECT:
      return ConnectFailure(handle);
    case CURLE_OPERATION_TIMEDOUT:
      return "time-out" + more;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificate not trusted" + more;
    case CURLE_SSL_CACERT_BADFILE:
      return "the CA file cannot be used" + more;
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed" + more;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "not a usable URL" + more;
    default:
      return curl_easy_strerror(code) + more;
  }
}

}  // namespace

std::string ProbeServer(const std::string& url, const std::string& ca, long timeout_ms,
                        bool* timed_out) {
  if (timed_out) *timed_out = false;
  // A static local, so curl's global set-up runs once per process, however often the probe is
  // called.
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialized != CURLE_OK) return "";
  CURL* handle = curl_easy_init();
  if (!handle) return "";
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);  // name, TCP and TLS; no request
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  // Any other scheme, such as ftp, ends as "not a usable URL".
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!ca.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
  const CURLcode code = curl_easy_perform(handle);
  if (timed_out) *timed_out = code == CURLE_OPERATION_TIMEDOUT;
  // Must come before the cleanup, because a connection failure is read from the handle.
  std::string cause = Describe(code, handle, detail);
  curl_easy_cleanup(handle);
  return cause;
}

}  // namespace ovhost
