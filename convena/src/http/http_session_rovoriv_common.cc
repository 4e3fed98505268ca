/*
 * Computes the salted digest and builds the JSON arrays for roles and controls that the request
 * classes place in their bodies.
 */
#include "http/http_session_rovoriv_common.h"

#include "crypto/encrypt_impl.h"
#include "extension/string_util.h"

namespace ovroom {

const char kRovorivDigestSalt[] = CONVENA_DIGEST_SALT;

std::string SaltedMd5Hex(const std::string& text) {
  obase::Encrypt_Impl encrypt;
  std::string digest;
  // A failure in either step gives an empty string, not a partial digest.
  if (!encrypt.SetMethod(obase::ENCRYPT_HASH_MD5) ||
      !encrypt.Encrypt(text + kRovorivDigestSalt, digest))
    return std::string();
  return obase::BinaryToHexString(digest);
}

Json::Value RoleTypesJson(const std::vector<RoomSceneRole>& roles) {
  Json::Value array(Json::arrayValue);
  for (const RoomSceneRole& role : roles) {
    Json::Value entry;
    entry["roleType"] = role.roleType;
    // A count of zero or less is expressed by leaving the member out.
    if (role.maxCount > 0) entry["maxCount"] = role.maxCount;
    if (!role.accountIds.empty()) {
      Json::Value ids(Json::arrayValue);
      for (const std::string& id : role.accountIds) ids.append(id);
      entry["accountIds"] = ids;
      entry["accountIdRestrict"] = true;
    } else {
      entry["accountIdRestrict"] = false;
    }
    array.append(entry);
  }
  return array;
}

Json::Value ControlsJson(const std::vector<RoomControl>& controls) {
  // Null, not an empty array: a caller that assigns it still gets the member, written as null.
  if (controls.empty()) return Json::Value();
  Json::Value array(Json::arrayValue);
  for (const RoomControl& control : controls) {
    Json::Value entry;
    entry["attendeeOff"] = control.attendeeOff;
    // Type 0 is audio; any other value is sent as video.
    entry["type"] = control.type != 0 ? "video" : "audio";
    array.append(entry);
  }
  return array;
}

}  // namespace ovroom
