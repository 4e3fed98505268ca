// A command reply that arrives after the meeting service is gone still reaches the completion and
// touches nothing else.
#include "controllers/controller_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/rovoriv/command_request.h"

namespace ovroom {
namespace {

TEST(ForwardCommandReply, AReplyAfterTheServiceIsGoneOnlyReachesTheCompletion) {
  std::string heard;
  auto forward = forwardCommandReply<MemberCommandRequest>(
      [&](int code, const std::string& message) { heard = std::to_string(code) + " " + message; },
      nullptr);
  auto reply = std::make_shared<CommandResponseBase>();
  reply->code = 401;  // would leave the meeting, were there one
  reply->msg = "token expired";
  forward(nullptr, reply);
  EXPECT_EQ("401 token expired", heard);
  // Without a completion nothing happens at all.
  forwardCommandReply<MemberCommandRequest>(nullptr, nullptr)(nullptr, reply);
}

}  // namespace
}  // namespace ovroom
