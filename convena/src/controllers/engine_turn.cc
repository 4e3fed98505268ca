/*
 * Applies an engine setting at once or passes it to the pre-room service's thread; without that
 * service the setting is dropped.
 */
#include "controllers/engine_turn.h"

#include <memory>
#include <utility>

#include "kit/kit_services.h"
#include "services/pre_room_service.h"

namespace ovroom {

void KeepEngineSetting(const EngineTurn& turn, std::function<void()> keep) {
  if (turn.come()) {
    keep();
    return;
  }
  if (std::shared_ptr<OVPreRoomService> owner = KitPreRoomService())
    owner->runOnItsThread(std::move(keep));
}

}  // namespace ovroom
