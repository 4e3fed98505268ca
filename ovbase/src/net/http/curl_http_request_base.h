#pragma once

#include <curl/curl.h>

#include <string>

#include "net/http/curl_network_session.h"

namespace net {

// URL, headers, method, body, time-out and proxy of an HTTP transfer, and the libcurl options
// built from them.
class CurlHttpRequestBase : public CurlNetworkSession {
 public:
  enum Method { kMethodGet = 0, kMethodPost = 1 };

  CurlHttpRequestBase(const std::string& url, int method);
  ~CurlHttpRequestBase() override;

  // Appends "name: value" to the header list; the same name twice sends two lines.
  void AddHeader(const std::string& name, const std::string& value);
  // Appends a header that only the URL's own origin (scheme, host and port) receives: a redirect
  // to another origin goes without it, as libcurl's own credentials do. For account tokens and
  // the like.
  void AddCredentialHeader(const std::string& name, const std::string& value);
  // Appends to the body and selects POST; no data (or length 0) empties the body and selects GET.
  bool SetPostData(const char* data, size_t length);
  // Whole-transfer time-out; 0 means none.
  void SetTimeout(int milliseconds) { timeout_ms_ = milliseconds; }

  // 1 is POST, anything else GET; the owner may set it directly.
  int method() const { return method_; }
  void set_method(int method) { method_ = method; }
  const std::string& url() const { return url_; }
  int timeout() const { return timeout_ms_; }

  // Certificate authorities trusted for peer verification, for every transfer of the process:
  // a PEM bundle path, or empty (the default) for $SSL_CERT_FILE and $SSL_CERT_DIR when set and
  // else the system's trust store. Verification itself can never be turned off.
  static void SetTrustedCaFile(const std::string& path);
  static std::string GetTrustedCaFile();

  // Largest response body kept in memory, for every transfer of the process started after the
  // call; a reply that announces or delivers more fails with kBodyTooLarge. 0 restores the default.
  static constexpr size_t kDefaultMaxBodyBytes = 64u << 20;
  static constexpr int kBodyTooLarge = CURLE_FILESIZE_EXCEEDED;
  static void SetMaxBodyBytes(size_t bytes);
  static size_t GetMaxBodyBytes();

 protected:
  bool Init() override;
  // The CA file and folder of SetTrustedCaFile or of the standard environment variables.
  static void ApplyTrustedCas(CURL* handle);
  void OnSuccess() override;
  void OnRemoved() override;

  // Proxy types 1 HTTP, 2 HTTP 1.0, 3 HTTPS, 4 SOCKS4, 5 SOCKS4A, 6 SOCKS5, 7 SOCKS5 with
  // resolution by the proxy; 0 none.
  void SetProxy(int type, const std::string& host, int port, const std::string& user,
                const std::string& password);
  void set_address_family(int family) { address_family_ = family; }

 private:
  void ApplyProxy(CURL* handle);
  // Before each request of the transfer, redirects included: the header list its origin gets.
  static int PickHeadersForOrigin(void* self, char* primary_ip, char* local_ip, int primary_port,
                                  int local_port);

  int method_;
  int timeout_ms_ = 0;
  int address_family_ = 0;
  std::string url_;
  int proxy_type_ = 0;
  std::string proxy_host_;
  int proxy_port_ = 0;
  std::string proxy_user_;
  std::string proxy_password_;
  curl_slist* headers_ = nullptr;
  // The headers without the credential ones, for other origins.
  curl_slist* foreign_headers_ = nullptr;
  std::string body_;
};

}  // namespace net
