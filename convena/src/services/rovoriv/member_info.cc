/*
 * Guards one member's fields with a single mutex: read copies the whole struct under it, and
 * update runs the edit under it. Each getter takes its own copy, so code that needs several fields
 * to agree should call read() once.
 */
#include "services/rovoriv/member_info.h"

#include <utility>

#include "kit/kit_lock.h"

namespace ovroom {

MemberInfo::MemberInfo(std::string accountId, std::string nickName, uint64_t avRoomUid, int audio,
                       int video, bool screenSharing, int clientType, int status,
                       int upNetworkQuality, int downNetworkQuality) {
  // Fields without a constructor argument, such as roleType, memberTag and askedAt, keep their
  // MemberFields defaults.
  fields_.accountId = std::move(accountId);
  fields_.nickName = std::move(nickName);
  fields_.avRoomUid = avRoomUid;
  fields_.audio = audio;
  fields_.video = video;
  fields_.screenSharing = screenSharing;
  fields_.clientType = clientType;
  fields_.status = status;
  fields_.upNetworkQuality = upNetworkQuality;
  fields_.downNetworkQuality = downNetworkQuality;
}

void MemberInfo::setScreenSharing(bool sharing) {
  update([sharing](MemberFields& fields) { fields.screenSharing = sharing; });
}

MemberFields MemberInfo::read() const {
  std::lock_guard<KitMutex> hold(mutex_);
  return fields_;
}

void MemberInfo::update(const std::function<void(MemberFields&)>& edit) {
  std::lock_guard<KitMutex> hold(mutex_);
  edit(fields_);
}

}  // namespace ovroom
