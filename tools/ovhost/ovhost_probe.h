// Why the meeting server cannot be reached, in words: ovhost sees only the kit's codes
// ("Failed_connect_server", a transfer code, 10408), so on a failure it connects to the server
// itself (name lookup, TCP, TLS with the given CA) and names what stopped it.
#pragma once

#include <string>

namespace ovhost {

// "name not resolved", "connection refused", "certificate not trusted", "time-out", ... or an
// empty text when a TLS (or plain TCP) connection to the server's host and port succeeds.
// `ca` is the CA file to trust (empty: the system's). Takes at most `timeout_ms`; `timed_out`,
// when given, tells whether that is what ended it (a slow server, which may still answer).
std::string ProbeServer(const std::string& url, const std::string& ca, long timeout_ms = 3000,
                        bool* timed_out = nullptr);

}  // namespace ovhost
