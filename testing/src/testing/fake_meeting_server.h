#pragma once

// A fake meeting server on the loopback test-server kit (HTTPS with the throw-away CA by
// default). It answers the meeting REST paths under "/v1/sdk/" with the reply envelope
// {"code":..,"msg":..,"ret":..}, a canned "ret" per path unless a test scripts its own, and
// records every request.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_http_server.h"

namespace ov_testing {

struct FakeMeetingReply {
  // The envelope: {"code":<code>,"msg":"<msg>","ret":<ret_json>}; an empty ret_json leaves "ret"
  // out.
  int code = 200;
  std::string msg = "success";
  std::string ret_json = "{}";
  // Sent as the whole body instead of the envelope when set (`use_raw_body`).
  bool use_raw_body = false;
  std::string raw_body;
  // The HTTP status line and the transport behaviour (delay, hold, stall, close); its body is
  // replaced by the envelope or the raw body.
  ScriptedHttpReply transport;
};

using FakeMeetingHandler = std::function<FakeMeetingReply(const RecordedHttpRequest&)>;

class FakeMeetingServer {
 public:
  static constexpr char kPathPrefix[] = "/v1/sdk/";

  // HTTPS on 127.0.0.1 unless `tls` is false.
  explicit FakeMeetingServer(bool tls = true);
  FakeMeetingServer(const FakeMeetingServer&) = delete;
  FakeMeetingServer& operator=(const FakeMeetingServer&) = delete;

  // "https://127.0.0.1:<port>/": the server base URL of the kit options, ending with "/".
  std::string BaseUrl() const;
  // The throw-away CA that signed the server's certificate.
  static const std::string& CaFile();

  // The REST paths the server knows ("account/login", "rovoriv/joinInfo", ...).
  static const std::vector<std::string>& KnownPaths();
  // The canned reply of a known path: code 200 and a typical "ret".
  static FakeMeetingReply CannedReply(const std::string& rest_path);

  // Every later request to `rest_path` (below the prefix) gets this reply or the handler's.
  void SetReply(const std::string& rest_path, FakeMeetingReply reply);
  void SetHandler(const std::string& rest_path, FakeMeetingHandler handler);
  // Back to the canned replies.
  void ResetReplies();

  // The request log, in arrival order; `RequestsFor` keeps those to one REST path.
  std::vector<RecordedHttpRequest> Requests();
  std::vector<RecordedHttpRequest> RequestsFor(const std::string& rest_path);
  bool WaitForRequests(size_t count, int timeout_ms = 10000);

  // The loopback server underneath, for held replies and connection counts.
  LoopbackHttpServer& transport() { return server_; }

  // The envelope text of a reply.
  static std::string EnvelopeText(const FakeMeetingReply& reply);

 private:
  ScriptedHttpReply Answer(const RecordedHttpRequest& request);

  LoopbackHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, FakeMeetingHandler> handlers_;
};

}  // namespace ov_testing
