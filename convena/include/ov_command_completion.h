// The completion of an in-room command: the server's reply code and message.
#pragma once

#include <functional>
#include <string>

namespace ovroom {

// May be empty; then nobody hears the reply.
using OVCommandCompletion = std::function<void(int code, const std::string& message)>;

}  // namespace ovroom
