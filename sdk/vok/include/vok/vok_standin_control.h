// In-process control of the messaging SDK stand-in for unit tests: events are delivered through
// the registered callbacks on the SDK's thread, exactly as if the server had sent them.
#pragma once

#include <string>

namespace vok {
namespace standin {

// A pushed pass-through message.
void InjectPush(const std::string& sender, const std::string& body);
void InjectKickout(int client_type, int reason);
// The connection drops: the disconnect callback runs; the session itself stays.
void InjectDisconnect();
void InjectRelogin(int res_code, int login_step);
// The next login fails at step 1 with this code, without asking the server.
void RefuseNextLogin(int res_code);
// Login and logout are answered here instead of by the server (no endpoint needed).
void SetLocalSession(bool local);
// While held, a logout leaves the state "logged in" and its callback waits for the release.
void HoldLogout(bool hold);
// While held, a login the server accepted already polls for pushes, but none of its steps is
// reported until the release.
void HoldLoginSteps(bool hold);
// While held, a poll that failed (a lost connection) waits to poll again until the release.
void HoldPollRetries(bool hold);
// The session's server base URL as Init worked it out; empty when it has none.
std::string EndpointForTesting();

}  // namespace standin
}  // namespace vok
