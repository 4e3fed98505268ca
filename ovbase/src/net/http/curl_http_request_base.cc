/*
 * Turns a request's URL, headers, body, time-out and proxy into options on a libcurl easy handle.
 * The setters fill the fields first, and Init applies them when the handle is created. Two header
 * lists grow side by side, one with the credential headers and one without, and a callback before
 * each request picks one by comparing origins. libcurl reads those lists and the body in place, so
 * they have to stay unchanged until the handle is gone, when OnRemoved drops them. The CA path and
 * the body limit are shared by the whole process, behind a mutex and an atomic.
 */
#include "net/http/curl_http_request_base.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace net {
namespace {

const char kUserAgent[] = "OVEngine/1.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// Allocated once and never deleted, so a thread still running while the process exits cannot meet
// a destroyed mutex.
std::mutex& TrustedCaLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The reference may be used only with TrustedCaLock held; GetTrustedCaFile therefore hands out a
// copy.
std::string& TrustedCaFile() {
  static std::string* path = new std::string;
  return *path;
}

std::atomic<size_t>& MaxBodyBytes() {
  static std::atomic<size_t> bytes{CurlHttpRequestBase::kDefaultMaxBodyBytes};
  return bytes;
}

long CurlProxyType(int type) {
  switch (type) {
    case 1:
      return CURLPROXY_HTTP;
    case 2:
      return CURLPROXY_HTTP_1_0;
    case 3:
      return CURLPROXY_HTTPS;
    case 4:
      return CURLPROXY_SOCKS4;
    case 5:
      return CURLPROXY_SOCKS4A;
    case 6:
      return CURLPROXY_SOCKS5;
    case 7:
      return CURLPROXY_SOCKS5_HOSTNAME;
    default:
      return 255;  // libcurl rejects it
  }
}

// The scheme is matched in any letter case. A URL without a scheme counts as not HTTPS.
bool IsHttpsUrl(const std::string& url) { return strncasecmp(url.c_str(), "https:", 6) == 0; }

// Scheme, host and port of a URL, as libcurl compares them before it sends its own credentials
// on; false when the URL does not parse.
bool OriginOf(const char* url, std::string* origin) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  // The chain stops at the first failure and leaves the later pointers null, which curl_free
  // accepts. CURLU_DEFAULT_PORT fills in the scheme's port, so an https URL without a port and the
  // same one with :443 both end in :443 and compare equal.
  const bool ok = curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) *origin = std::string(scheme) + "://" + host + ":" + port;
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return ok;
}

// A null or unparsable URL counts as a different origin, so in doubt the credential headers stay
// behind.
bool SameOrigin(const std::string& first, const char* current) {
  std::string first_origin;
  std::string current_origin;
  return current && OriginOf(first.c_str(), &first_origin) && OriginOf(current, &current_origin) &&
         strcasecmp(first_origin.c_str(), current_origin.c_str()) == 0;
}

// curl_slist_append copies the line and starts a new list from null. When it fails it returns null
// and leaves the list intact, so the old head is kept rather than lost; the line is then missing.
curl_slist* AppendLine(curl_slist* list, const std::string& line) {
  curl_slist* appended = curl_slist_append(list, line.c_str());
  return appended ? appended : list;
}

}  // namespace

CurlHttpRequestBase::CurlHttpRequestBase(const std::string& url, int method)
    : method_(method), url_(url) {}

CurlHttpRequestBase::~CurlHttpRequestBase() {
  if (headers_) curl_slist_free_all(headers_);
  if (foreign_headers_) curl_slist_free_all(foreign_headers_);
}

void CurlHttpRequestBase::AddHeader(const std::string& name, const std::string& value) {
  // With an empty value the line has nothing after the colon, which libcurl takes as an order to
  // leave that header out.
  const std::string line = name + ": " + value;
  headers_ = AppendLine(headers_, line);
  foreign_headers_ = AppendLine(foreign_headers_, line);
}

void CurlHttpRequestBase::AddCredentialHeader(const std::string& name, const std::string& value) {
  headers_ = AppendLine(headers_, name + ": " + value);
}

int CurlHttpRequestBase::PickHeadersForOrigin(void* self, char*, char*, int, int) {
  // The comparison is with the first URL, not the previous hop: a redirect from A to B and back to
  // A gets the credential headers again at A.
  auto* request = static_cast<CurlHttpRequestBase*>(self);
  CURL* handle = request->handle();
  char* current = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
  // The list is only chosen here; libcurl writes the request's headers after this returns.
  curl_easy_setopt(
      handle, CURLOPT_HTTPHEADER,
      SameOrigin(request->url_, current) ? request->headers_ : request->foreign_headers_);
  return CURL_PREREQFUNC_OK;
}

bool CurlHttpRequestBase::SetPostData(const char* data, size_t length) {
  if (data && length > 0) {
    // Calls add up: "a=1" and then "&b=2" send "a=1&b=2".
    body_.append(data, length);
    method_ = kMethodPost;
  } else {
    body_.clear();
    method_ = kMethodGet;
  }
  return true;
}

void CurlHttpRequestBase::SetTrustedCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(TrustedCaLock());
  TrustedCaFile() = path;
}

std::string CurlHttpRequestBase::GetTrustedCaFile() {
  std::lock_guard<std::mutex> lock(TrustedCaLock());
  return TrustedCaFile();
}

void CurlHttpRequestBase::SetMaxBodyBytes(size_t bytes) {
  MaxBodyBytes() = bytes == 0 ? kDefaultMaxBodyBytes : bytes;
}

size_t CurlHttpRequestBase::GetMaxBodyBytes() { return MaxBodyBytes(); }

void CurlHttpRequestBase::SetProxy(int type, const std::string& host, int port,
                                   const std::string& user, const std::string& password) {
  proxy_type_ = type;
  proxy_host_ = host;
  proxy_port_ = port;
  proxy_user_ = user;
  proxy_password_ = password;
}

bool CurlHttpRequestBase::Init() {
  CURL* handle = this->handle();
  if (!handle) return false;
  curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
  // libcurl keeps this pointer without copying the list, unlike string options such as the URL.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &CurlHttpRequestBase::PickHeadersForOrigin);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // A 21st redirect fails the transfer.
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // Redirects carry the same headers and possibly the body: never from HTTPS down to plain
  // HTTP, and never to anything but HTTP(S).
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(url_) ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
  // Passed on as it is, so the field must hold a CURL_IPRESOLVE_ value; its default 0 allows both
  // IPv4 and IPv6.
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, static_cast<long>(address_family_));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  // Several transfers share one thread: no signal-based name-resolution time-outs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (timeout_ms_ > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms_));
  const bool post = method_ == kMethodPost;
  curl_easy_setopt(handle, CURLOPT_POST, post ? 1L : 0L);
  if (post) {
    // An empty body is given as an empty buffer, so libcurl never falls back to reading stdin.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body_.c_str());
    // The explicit size lets the body contain zero bytes; without it libcurl would stop at the
    // first one.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  ApplyTrustedCas(handle);
  if (proxy_type_ != 0) ApplyProxy(handle);
  return true;
}

// A configured file rules out both environment variables, while without one the file and the
// folder may apply together. If nothing is set, libcurl's built-in defaults stay. libcurl copies
// the paths, so the local string may go.
void CurlHttpRequestBase::ApplyTrustedCas(CURL* handle) {
  const std::string ca_file = GetTrustedCaFile();
  const char* env_file = std::getenv("SSL_CERT_FILE");
  const char* env_dir = std::getenv("SSL_CERT_DIR");
  if (!ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
  } else if (env_file && *env_file) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, env_file);
  }
  if (ca_file.empty() && env_dir && *env_dir) curl_easy_setopt(handle, CURLOPT_CAPATH, env_dir);
}

void CurlHttpRequestBase::ApplyProxy(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_PROXYTYPE, CurlProxyType(proxy_type_));
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy_host_.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy_port_));
  if (!proxy_user_.empty()) curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy_user_.c_str());
  if (!proxy_password_.empty()) {
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy_password_.c_str());
  }
}

void CurlHttpRequestBase::OnSuccess() {
  long code = 0;
  if (handle()) curl_easy_getinfo(handle(), CURLINFO_RESPONSE_CODE, &code);
}

// ReleaseHandle calls this after the cleanup, when libcurl no longer reads the lists or the body.
// The null pointers keep the destructor from freeing the lists twice. The URL and method remain,
// but a new handle would start without these headers and body.
void CurlHttpRequestBase::OnRemoved() {
  if (headers_) curl_slist_free_all(headers_);
  headers_ = nullptr;
  if (foreign_headers_) curl_slist_free_all(foreign_headers_);
  foreign_headers_ = nullptr;
  body_.clear();
}

}  // namespace net
