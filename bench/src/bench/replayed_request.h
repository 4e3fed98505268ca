// A bare libcurl client's copy of a request our code sent, as a loopback server recorded it, so
// that a peer does exactly the work ours did on the wire: the same method, target, headers and
// body.
#pragma once

#include <curl/curl.h>

#include <string>

#include "testing/loopback_http_server.h"

namespace ov_bench {

class ReplayedRequest {
 public:
  // `origin` is the server's "https://127.0.0.1:<port>" (a trailing "/" is dropped); `ca_file`
  // the CA its certificate is checked against.
  ReplayedRequest(ov_testing::RecordedHttpRequest request, std::string origin, std::string ca_file);

  // Sends the request on `handle` and keeps the reply's body in `body`: a handle that sent to the
  // server before reuses its connection, a fresh one opens a new connection (TLS handshake
  // included). The reply's HTTP status, or 0 when no whole reply came.
  long Send(CURL* handle, std::string* body) const;

  // Whether `sent`, as the server recorded it, is the request replayed: the same method, target
  // and body, and the same headers (names in any case, values exact, as many of each; libcurl
  // sets its own ahead of ours, so their order may differ). Says what differs otherwise.
  bool SameAs(const ov_testing::RecordedHttpRequest& sent, std::string* difference) const;

  const ov_testing::RecordedHttpRequest& request() const { return request_; }

 private:
  ov_testing::RecordedHttpRequest request_;
  std::string origin_;
  std::string ca_file_;
};

}  // namespace ov_bench
