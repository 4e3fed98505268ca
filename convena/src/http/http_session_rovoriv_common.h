// What the meeting REST request families share: the salted digest that stands in for a password
// or signs a body, and the JSON forms of a meeting's scene roles and media controls, which both a
// new meeting and a scheduled one send.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "http/http_session_records.h"

#ifndef CONVENA_DIGEST_SALT
// The 4-character salt the meeting server expects after the password and after the anonymous-join
// body; a build setting, so a deployment whose server uses another one can change it.
#define CONVENA_DIGEST_SALT "Wx8r"
#endif

namespace ovroom {

// CONVENA_DIGEST_SALT.
extern const char kRovorivDigestSalt[];
// Lower-case hex MD5 of `text` + salt, through the encryption wrapper.
std::string SaltedMd5Hex(const std::string& text);

// The "roleTypes" array; a role with account ids is restricted to them.
Json::Value RoleTypesJson(const std::vector<RoomSceneRole>& roles);
// The "controls" array; null when there are no controls.
Json::Value ControlsJson(const std::vector<RoomControl>& controls);

}  // namespace ovroom
