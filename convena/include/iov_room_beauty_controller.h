// The kit's face-beauty filter on the local camera picture: switched on and off, with a strength
// level from 0 (no filter) to 10 that can be saved with the account's settings at the meeting
// server and comes back after the next login.
//
// ABI notes for hosts: the controller belongs to the kit (the pre-room service) and stays valid
// until `release`; the in-room service hands out the same object.
#pragma once

#include <functional>
#include <string>

namespace ovroom {

// (code, message) of saving a level: the meeting server's reply, or 200 and "" when nothing was
// to be saved.
using BeautyParamsCompletion = std::function<void(int code, const std::string& message)>;

class IOVPreRoomBeautyController {
 public:
  virtual ~IOVPreRoomBeautyController() {}

  // Starts the filter's render thread, or stops it (returning once it has ended). Always true.
  virtual bool setFaceBeautyEnable(bool enable) = 0;
  virtual bool isFaceBeautyEnabled() = 0;
  // The level is clamped to 0..10; with `save` it goes to the account's settings and the
  // completion gets the server's answer, else the completion (when set) gets 200 at once.
  // Always true.
  virtual bool setFaceBeautyParams(int level, bool save,
                                   const BeautyParamsCompletion& completion) = 0;
  virtual int getFaceBeautyLevel() = 0;
};

class IOVInRoomBeautyController : public IOVPreRoomBeautyController {
 public:
  ~IOVInRoomBeautyController() override {}
};

}  // namespace ovroom
