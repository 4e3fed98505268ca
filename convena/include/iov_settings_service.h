// The application-wide switches the meeting server hands out, read by the host.
//
// ABI notes for hosts: the service belongs to the kit and stays valid until the kit is
// destroyed; every getter is synchronous and may be called from any thread.
#pragma once

namespace ovroom {

class IOVSettingsService {
 public:
  virtual ~IOVSettingsService() {}

  virtual bool isBeautyFaceEnabled() const = 0;
  virtual bool isLiveEnabled() const = 0;
  virtual bool isWhiteboardEnabled() const = 0;
  virtual bool isRecordEnabled() const = 0;
  virtual bool isChatroomEnabled() const = 0;
  virtual bool isSipEnabled() const = 0;
  virtual int getGalleryPageSize() const = 0;
};

}  // namespace ovroom
