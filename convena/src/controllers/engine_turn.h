// Whether a device controller may act on the process's media engine yet.
//
// A controller made right after a let-go comes before that kit's teardown, which ends the media
// engine: until every job made before the controller ended (KitLifetime) the engine is none of
// its kit's, and the controller, which never waits for a teardown, answers as without an engine
// (RtcManager::kNoEngine), as its kit would before its login, whose engine starts only after
// them. A setting the engine manager keeps for the next engine goes there through the thread of
// the controllers' owner, which runs only after those jobs (KitThread).
#pragma once

#include <cstdint>
#include <functional>

#include "kit/kit_lifetime.h"

namespace ovroom {

class EngineTurn {
 public:
  EngineTurn() : lastJobBefore_(KitLifetime::LastJob()) {}

  // True once the teardowns made before the controller ended.
  bool come() const { return KitLifetime::EndedUpTo(lastJobBefore_); }

 private:
  const uint64_t lastJobBefore_;
};

// Runs `keep` (a setting the engine manager keeps) now when `turn` has come, else on the pre-room
// service's thread once it has.
void KeepEngineSetting(const EngineTurn& turn, std::function<void()> keep);

}  // namespace ovroom
