/*
 * Keeps the meeting record consistent between threads: each operation here takes the record's one
 * lock, and field reads hand out copies that a later update does not touch.
 */
#include "services/rovoriv/rovoriv_info.h"

#include <utility>

#include "kit/kit_lock.h"

namespace ovroom {

RoomSettings RovorivInfo::getRoomSettings() const {
  std::lock_guard<KitMutex> hold(mutex_);
  RoomSettings settings = fields_.settings;
  // These two flags are kept as fields of their own, so they replace whatever the stored settings
  // hold.
  settings.attendeeAudioOff = fields_.audioAllMute;
  settings.attendeeRecordOn = fields_.attendeeRecordOn;
  return settings;
}

RovorivFields RovorivInfo::read() const {
  std::lock_guard<KitMutex> hold(mutex_);
  return fields_;
}

void RovorivInfo::update(const std::function<void(RovorivFields&)>& edit) {
  std::lock_guard<KitMutex> hold(mutex_);
  edit(fields_);
}

// The record's lock is taken before the list's, never the other way round.
void RovorivInfo::getRoomUidList(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) const {
  std::lock_guard<KitMutex> hold(mutex_);
  members = sharedMembers_ ? sharedMembers_->snapshot() : keptMembers_;
}

void RovorivInfo::shareMembers(std::shared_ptr<const MemberList> members) {
  std::lock_guard<KitMutex> hold(mutex_);
  sharedMembers_ = std::move(members);
}

void RovorivInfo::keepMembersAsTheyAre() {
  std::lock_guard<KitMutex> hold(mutex_);
  // With no shared list, a second call for instance, the copy kept earlier stays as it is.
  if (!sharedMembers_) return;
  keptMembers_ = sharedMembers_->snapshot();
  sharedMembers_.reset();
}

}  // namespace ovroom
