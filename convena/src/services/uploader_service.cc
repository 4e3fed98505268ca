/*
 * Passes a file to the command channel under one fixed scene and widens the channel's code and URL
 * into the four completion arguments.
 */
#include "services/uploader_service.h"

#include "manager/channel_controller.h"

namespace ovroom {

void UploaderService::uploadFile(const int& tag, const std::string& filePath,
                                 const Completion& completion) {
  // `tag` is a reference, so its value is copied for the later callback.
  const int kept_tag = tag;
  CommandChannel::GetInstance()->uploadResource(
      filePath, kScene,
      [kept_tag, completion](int code, const std::string& url) {
        if (completion) completion(code, std::string(), kept_tag, url);
      },
      vok::DEPO::ProgressCallback());
}

}  // namespace ovroom
