// The storage service's file transfers: an upload streamed from its file and a download streamed
// into a file of the SDK's folder, a piece at a time, so neither holds more than a piece in memory
// whatever the file's size, and the process's exit stops either between two pieces
// (standin_http.h).
#pragma once

#include <string>

#include "standin_http.h"

namespace vok {
namespace internal {

// What an upload reports when it has no readable regular file to send.
constexpr int kMissingFileCode = 404;

struct UploadResult {
  int code = 0;     // 200, kMissingFileCode, kUnreadableCode or a transport code
  std::string url;  // where the server keeps the file, on 200
};

// Posts the regular file at `file_path` to `url` as its whole body.
UploadResult UploadFile(HttpClient& client, const std::string& url, const std::string& file_path,
                        TransferAbort* abort);

struct DownloadResult {
  int code = 0;      // 200, kUnreadableCode or a transport code
  std::string path;  // the file, on 200
  std::string id;    // the file's name in the folder
};

// Fetches `url` into "<folder>/<new id>"; an empty folder is refused. The body goes into
// "<id>.part" beside it as it comes and is renamed to its name once whole, so no reader sees half
// a file; a transfer that fails leaves neither file. The ".part" file is locked (flock) while
// its download runs.
DownloadResult DownloadIntoFolder(HttpClient& client, const std::string& url,
                                  const std::string& folder, TransferAbort* abort);

// Removes the "<id>.part" files that downloads of earlier runs left in `folder` (the process's
// exit stops a download where it stands), passing over one that a download still holds locked.
// The exit stops the sweep between two files.
void RemoveLeftoverParts(const std::string& folder);

}  // namespace internal
}  // namespace vok
