/*
 * Owns one transfer's libcurl easy handle: CreateHandle makes it and lets the virtual Init set its
 * options, and ReleaseHandle frees it before OnRemoved, so overrides can then drop data the handle
 * pointed to.
 */
#include "net/http/curl_network_session.h"

#include <atomic>
#include <limits>

#include "net/http/http_log.h"

namespace net {
namespace {

// Ids count down from the largest value, which itself never names a transfer.
uint32_t NextSessionId() {
  static std::atomic<uint32_t> counter{std::numeric_limits<uint32_t>::max()};
  for (;;) {
    // The first id is 4294967294. After id 0 the subtraction wraps to 4294967295, which is
    // skipped.
    const uint32_t id = counter.fetch_sub(1) - 1;
    if (id != std::numeric_limits<uint32_t>::max()) return id;
  }
}

}  // namespace

CurlNetworkSession::CurlNetworkSession() : id_(NextSessionId()) {}

CurlNetworkSession::~CurlNetworkSession() {
  if (handle_) curl_easy_cleanup(handle_);
}

bool CurlNetworkSession::CreateHandle() {
  handle_ = curl_easy_init();
  if (!handle_) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] CurlNetworkSession create easy handle failed.");
    return false;
  }
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, low_speed_limit_);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, low_speed_time_);
  // If Init fails the handle stays set, and the caller must still release it.
  return Init();
}

void CurlNetworkSession::ReleaseHandle() {
  if (handle_) curl_easy_cleanup(handle_);
  handle_ = nullptr;
  OnRemoved();
}

void CurlNetworkSession::Abandon() {
  abandoned_ = true;
  ReleaseHandle();
}

}  // namespace net
