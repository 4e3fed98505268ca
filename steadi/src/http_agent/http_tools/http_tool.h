#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ov_steadi {

// One request of the services, as handed to the HTTP tool.
struct HttpToolRequest {
  // "Name: value" lines.
  std::vector<std::string> headers;
  int32_t time_out = 7000;
  // Not 0: POST with the body; 0: GET without one.
  int32_t post_flag = 0;
  std::string url;
  // The real host name when the URL holds an IP address; may be empty.
  std::string host;
  // (status, header text, body text); the result is not used.
  std::function<bool(int32_t, const std::string&, const std::string&)> callback;
  std::string body;
};

// Turns a service request into an HTTP client request and brings the answer back to the
// calling thread's task loop.
class HttpTool {
 public:
  static void PostRequest(const HttpToolRequest& request);
};

}  // namespace ov_steadi
