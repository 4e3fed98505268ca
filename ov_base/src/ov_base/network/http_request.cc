#include "ov_base/network/http_request.h"

namespace OCBASE {
namespace network {
namespace {
std::atomic<uint64_t> g_next_request_id{0};
}  // namespace

HttpRequest::HttpRequest() : id(++g_next_request_id) {}

}  // namespace network
}  // namespace OCBASE
