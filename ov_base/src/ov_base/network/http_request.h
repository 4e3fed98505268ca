#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OCBASE {
namespace network {

class HttpClient;

class HttpRequest {
 public:
  HttpRequest();
  virtual ~HttpRequest() = default;

  void setIP(const std::string& address) { ip = address; }
  void setPort(int value) { port = value; }
  void setHost(const std::string& name) { host = name; }
  void setSNI(bool value) { sni = value; }

  // 0 GET; every other value goes out as POST (a new request holds 5).
  int32_t type = 5;
  std::string url;
  std::vector<uint8_t> body;
  uint64_t id;
  std::vector<std::pair<std::string, std::string>> headers;
  int32_t time_out = 30000;
  // For a URL that holds an IP address: the name it stands for (TLS name and certificate check
  // when sni is set), the address and its port.
  std::string host;
  std::string ip;
  int32_t port = 443;
  bool sni = false;
};

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  bool ok = false;
  std::vector<std::pair<std::string, std::string>> headers;
  int32_t status = 0;
  std::string body;
};

class HttpResponseUser : public HttpResponse {
 public:
  // Valid for the duration of the callback.
  HttpRequest* request = nullptr;
};

class HttpRequestUser : public HttpRequest {
 public:
  using Callback = std::function<void(HttpClient*, const std::shared_ptr<HttpResponseUser>&, int)>;
  int32_t state = 0;
  Callback callback;
};

using HttpCompletion = std::function<void(const std::shared_ptr<const HttpResponse>&)>;

// Transport under the client: runs the transfer elsewhere and calls the completion once.
class IHttpRequestor {
 public:
  virtual ~IHttpRequestor() = default;
  virtual void Request(const std::shared_ptr<HttpRequest>& request,
                       const HttpCompletion& completion) = 0;
  // Two further operations that nothing calls.
  virtual void Reserved1(uint64_t) {}
  virtual void Reserved2(uint64_t) {}
};

}  // namespace network
}  // namespace OCBASE
