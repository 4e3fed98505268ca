/*
 * Converts a service's HttpToolRequest into an HttpRequestUser for the HTTP client and routes the
 * answer back to the asking thread. PostRequest first notes the caller's task loop, then fills in
 * URL, headers, address and body, logs them and hands the request to the client. The client's
 * callback posts Deliver to that loop, and Deliver joins the response headers and calls the
 * service's callback. The request counter is the only state kept between calls here.
 */
#include "http_agent/http_tools/http_tool.h"

#include <atomic>
#include <list>
#include <memory>
#include <utility>

#include "environment/secret_mask.h"
#include "ov_base/log.h"
#include "ov_base/network/http_client.h"
#include "ov_base/string_utils.h"
#include "ov_base/thread_local_info.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

using OCBASE::network::HttpClient;
using OCBASE::network::HttpRequestUser;
using OCBASE::network::HttpResponseUser;

// Atomic because requests may be posted from several threads; the increment comes before the read,
// so the first id is 1.
std::atomic<uint64_t> g_tool_request_counter{0};

// Name and value of each "Name: value" line: cut at every ":", first and last part.
std::vector<std::pair<std::string, std::string>> HeaderPairs(const HttpToolRequest& request,
                                                             const std::string& effective_host) {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool has_host = false;
  for (const std::string& line : request.headers) {
    const std::list<std::string> parts = ov_base::StringSplit(line, ":");
    // A line without a colon gives a single part and is dropped.
    if (parts.size() < 2) continue;
    std::string upper = parts.front();
    ov_base::StringToUpper(upper);
    // The name is compared in upper case, so a caller's "host" line counts too and keeps the
    // default from being added as a second Host header.
    if (upper == "HOST") has_host = true;
    pairs.emplace_back(parts.front(), parts.back());
  }
  if (!has_host) pairs.emplace_back("Host", effective_host);
  return pairs;
}

void Deliver(const std::shared_ptr<HttpResponseUser>& response, const HttpToolRequest& request) {
  std::string header_text;
  for (const auto& header : response->headers) {
    header_text += header.first + ":" + header.second + "\r\n";
  }
  // Cuts the last "\r\n", so two headers read "a:1\r\nb:2". Without the empty test, size() - 2
  // would wrap around when there are no headers.
  if (!header_text.empty()) header_text.resize(header_text.size() - 2);
  if (request.callback) request.callback(response->status, header_text, response->body);
}

}  // namespace

void HttpTool::PostRequest(const HttpToolRequest& request) {
  std::weak_ptr<ov_base::ITaskLoop> caller_loop;
  // The loop has to be taken here, on the calling thread, because the response callback may run on
  // another one. The weak pointer does not keep the loop alive while the request is under way.
  if (ov_base::ThreadLocalInfo* info = ov_base::GetThreadLocalInfo()) caller_loop = info->task_loop;

  auto http_request = std::make_shared<HttpRequestUser>();
  http_request->type = request.post_flag != 0 ? 1 : 0;
  http_request->url = request.url;
  http_request->time_out = request.time_out;
  http_request->id = ++g_tool_request_counter;

  const std::string url_host = ov_base::URLGetHost(request.url, false);
  // An explicit host wins over the one in the URL, which matters when the URL holds an IP address
  // and the server still needs the real name.
  const std::string effective_host = request.host.empty() ? url_host : request.host;
  http_request->headers = HeaderPairs(request, effective_host);

  const bool is_https = ov_base::IsHttpsURL(request.url);
  const bool is_ip = ov_base::IsIPAddress(url_host);
  int port = 0;
  // For an IP URL the address and the name are set separately. An HTTPS URL without a port, with
  // `host` "a.example", gives the URL's address, port 443 and host "a.example".
  if (is_ip && !effective_host.empty()) {
    port = ov_base::URLGetPort(request.url);
    if (port == 0) port = is_https ? 443 : 80;
    http_request->setIP(url_host);
    http_request->setPort(port);
    http_request->setHost(effective_host);
  }
  // An IP URL carries no server name for the TLS handshake, so SNI is switched on next to the host
  // set above.
  if (is_ip && is_https) http_request->setSNI(true);

  {
    auto line = STEADI_LOG(ov_base::LV_PRO);
    line << "[http tool]Post request to http lib info:\r\n"
         << "url:" << MaskURLSecrets(request.url) << "\r\n"
         << "type:" << (http_request->type == 1 ? "POST" : "GET") << "\r\n"
         << "time_out:" << request.time_out << "\r\n"
         << "host_from steadi:" << effective_host << "\r\n"
         << "host_is_ip:" << (is_ip ? "true" : "false") << "\r\n"
         << "is_https_url:" << (is_https ? "true" : "false") << "\r\n";
    if (is_ip && !effective_host.empty()) {
      line << "host_is_ip is true && host not empty set request host and port \r\n{"
           << "    call req->setIP:" << url_host << "\r\n"
           << "    call req->setPort:" << port << "\r\n"
           << "    call req->setHost:" << effective_host << "\r\n"
           << "}\r\n";
    }
    if (is_ip && is_https) line << "call req->setSNI:true\r\n";
    line << "Heads:\r\n";
    for (const auto& header : http_request->headers) {
      std::string name = header.first;
      // Upper-casing a copy masks the key header in any letter case while the log keeps the name
      // as it was sent.
      ov_base::StringToUpper(name);
      line << "    " << header.first << ":"
           << (name == "X-CIRROX-APPKEY" ? MaskSecret(header.second) : header.second) << "\r\n";
    }
  }

  // A body given with a GET request is left out.
  if (http_request->type == 1) http_request->body.assign(request.body.begin(), request.body.end());

  // The callback outlives this call, so it holds its own copy of the request instead of the
  // caller's reference.
  const HttpToolRequest description = request;
  http_request->callback = [description, caller_loop](
                               HttpClient*, const std::shared_ptr<HttpResponseUser>& response,
                               int) {
    // If the caller had no task loop, or it is gone by now, the answer is delivered directly on
    // the thread that runs this callback.
    if (auto loop = caller_loop.lock()) {
      loop->PostTask([response, description] { Deliver(response, description); });
    } else {
      Deliver(response, description);
    }
  };

  if (ov_base::HasControlCharacter(effective_host)) {
    // It would become a "Host" line of its own choosing: answered as a request that got no status.
    STEADI_LOG(ov_base::LV_ERR) << "[http tool]Host with a control character refused, url:"
                                << request.url;
    // The refusal goes through the callback set above, so the service still gets an answer, on its
    // own loop if that exists. This check therefore has to stay after the callback is assigned and
    // before AddRequest.
    http_request->callback(nullptr, std::make_shared<HttpResponseUser>(), 0);
    return;
  }
  if (HttpClient* client = *HttpClient::GetInstance()) client->AddRequest(http_request);
}

}  // namespace ov_steadi
