/*
 * Sends a recorded HTTP request again through libcurl and checks that what went out equals the
 * recording. Send rebuilds the URL, headers, method and body on a handle the caller owns and can
 * use again, so repeated calls can share one connection. SameAs takes a recording of a request as
 * sent and compares it with the one held here, explaining the first difference it finds.
 */
#include "bench/replayed_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace ov_bench {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers libcurl adds by itself unless the list names them: naming one with an empty value
// ("Accept:") leaves it out, so that only what was recorded goes out.
constexpr const char* kCurlDefaults[] = {"Accept", "Content-Type", "Expect"};

// Header names are case-insensitive in HTTP, so a recorded "accept" also counts as "Accept" and
// keeps the default from being blanked.
bool Has(const Headers& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) {
    return strcasecmp(header.first.c_str(), name) == 0;
  });
}

// Names in lower case, sorted: two lists compare equal when they carry the same headers.
Headers Canonical(Headers headers) {
  for (auto& header : headers) {
    std::transform(header.first.begin(), header.first.end(), header.first.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  // Pairs sort by name, then value, so neither the order of headers nor that of repeated ones
  // matters. Values keep their case and must match exactly.
  std::sort(headers.begin(), headers.end());
  return headers;
}

std::string Listed(const Headers& headers) {
  std::string text;
  for (const auto& header : headers) text += "\n  " + header.first + ": " + header.second;
  return text;
}

// libcurl calls this for each piece of the response, so it appends. Returning any other figure
// than the bytes given would make libcurl abort the transfer.
size_t Keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

ReplayedRequest::ReplayedRequest(ov_testing::RecordedHttpRequest request, std::string origin,
                                 std::string ca_file)
    : request_(std::move(request)), origin_(std::move(origin)), ca_file_(std::move(ca_file)) {
  if (!origin_.empty() && origin_.back() == '/') origin_.pop_back();
}

// Returns the HTTP status, or 0 when the transfer itself failed. The response is appended to what
// `body` already holds.
long ReplayedRequest::Send(CURL* handle, std::string* body) const {
  curl_easy_reset(handle);  // the options go; the connection and TLS session stay
  curl_slist* headers = nullptr;
  for (const auto& header : request_.headers) {
    // libcurl counts the body itself, to the same figure.
    if (strcasecmp(header.first.c_str(), "Content-Length") == 0) continue;
    // curl_slist_append copies the text, so the temporary string may go at once.
    headers = curl_slist_append(headers, (header.first + ": " + header.second).c_str());
  }
  for (const char* name : kCurlDefaults) {
    if (!Has(request_.headers, name))
      headers = curl_slist_append(headers, (name + std::string(":")).c_str());
  }
  const std::string url = origin_ + request_.target;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (request_.method != "GET" || !request_.body.empty()) {
    // libcurl does not copy these bytes; they belong to request_ and so outlive the transfer. The
    // option also turns the request into a POST, so any other method, such as PUT or a GET with a
    // body, has to be named below. The size is given because a body may contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
    if (request_.method != "POST") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  if (result == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The handle outlives this call, so it must let go of the list before the list is freed.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return status;
}

// Compares method and target, then body, then headers, and stops at the first mismatch;
// `difference` is left untouched when all agree. Content-Length, which Send leaves to libcurl, is
// compared here like any other header.
bool ReplayedRequest::SameAs(const ov_testing::RecordedHttpRequest& sent,
                             std::string* difference) const {
  if (sent.method != request_.method || sent.target != request_.target) {
    *difference = "sent " + sent.method + " " + sent.target + ", replayed " + request_.method +
                  " " + request_.target;
    return false;
  }
  if (sent.body != request_.body) {
    *difference = "the bodies differ: \"" + sent.body + "\" and \"" + request_.body + "\"";
    return false;
  }
  const Headers ours = Canonical(request_.headers);
  const Headers theirs = Canonical(sent.headers);
  if (ours != theirs) {
    *difference = "the headers differ; replayed:" + Listed(ours) + "\nsent:" + Listed(theirs);
    return false;
  }
  return true;
}

}  // namespace ov_bench
