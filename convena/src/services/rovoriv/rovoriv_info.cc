#include "services/rovoriv/rovoriv_info.h"

namespace ovroom {

RoomSettings RovorivInfo::getRoomSettings() const {
  std::lock_guard<std::mutex> hold(mutex_);
  RoomSettings settings = fields_.settings;
  settings.attendeeAudioOff = fields_.audioAllMute;
  settings.attendeeRecordOn = fields_.attendeeRecordOn;
  return settings;
}

RovorivFields RovorivInfo::read() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fields_;
}

void RovorivInfo::update(const std::function<void(RovorivFields&)>& edit) {
  std::lock_guard<std::mutex> hold(mutex_);
  edit(fields_);
}

}  // namespace ovroom
