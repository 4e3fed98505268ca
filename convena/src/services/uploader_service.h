// Sends a local file to the IM SDK's object storage and reports the stored object's URL.
#pragma once

#include <functional>
#include <string>

namespace ovroom {

class UploaderService {
 public:
  // (the SDK's code, a message (empty), the caller's tag, the URL)
  using Completion = std::function<void(const int& code, const std::string& message, const int& tag,
                                        const std::string& url)>;
  // The object-storage scene of every upload.
  static constexpr char kScene[] = "vok_system_depo_scene";

  virtual ~UploaderService() = default;

  // Returns once the SDK has the request; the completion (may be empty) runs on the SDK's
  // callback thread with copies of everything it needs, so the uploader may go meanwhile.
  void uploadFile(const int& tag, const std::string& filePath, const Completion& completion);
};

}  // namespace ovroom
