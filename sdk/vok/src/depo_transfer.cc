#include "depo_transfer.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/files/file_enumerator.h"
#include "base/threading/exit_stop.h"
#include "bounded_json.h"
#include "common/scoped_fd.h"
#include "vok/vok_sdk.h"

namespace vok {
namespace internal {

namespace {

constexpr char kPartSuffix[] = ".part";

// The names of unfinished downloads: an id as Tool::GetUuid makes it, then ".part".
std::string PartNamePattern() {
  const std::string hex = "[0-9a-f]";
  std::string pattern;
  for (const int digits : {8, 4, 4, 4, 12}) {
    if (!pattern.empty()) pattern += '-';
    for (int i = 0; i < digits; ++i) pattern += hex;
  }
  return pattern + kPartSuffix;
}

// Removes the ".part" file at `path` unless a download holds it.
void RemoveUnlessHeld(const std::string& path) {
  const common::ScopedFd part(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (!part.is_valid() || fstat(part.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      flock(part.get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  unlink(path.c_str());
}

}  // namespace

UploadResult UploadFile(HttpClient& client, const std::string& url, const std::string& file_path,
                        TransferAbort* abort) {
  UploadResult result;
  // Opened without waiting for a writer (a FIFO), and sent only when it is a regular file, whose
  // size the request announces.
  const common::ScopedFd file(
      open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!file.is_valid() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    result.code = kMissingFileCode;
    return result;
  }
  posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  HttpExchange exchange;
  exchange.url = url;
  exchange.header_lines = {"Content-Type: application/octet-stream"};
  exchange.upload_fd = file.get();
  exchange.upload_bytes = status.st_size;
  exchange.timeout_ms = 0;  // a file of any size: given up only once it stalls
  exchange.abort = abort;
  const HttpResult reply = client.Run(exchange);
  result.code = TransportCode(reply);
  if (result.code != 200) return result;
  Json::Value body;
  if (ReadJsonObject(reply.body, &body) && body["url"].isString()) {
    result.url = body["url"].asString();
  } else {
    result.code = kUnreadableCode;
  }
  return result;
}

DownloadResult DownloadIntoFolder(HttpClient& client, const std::string& url,
                                  const std::string& folder, TransferAbort* abort) {
  DownloadResult result;
  result.id = Tool::GetUuid();
  const std::string path = folder + "/" + result.id;
  const std::string part = path + kPartSuffix;
  common::ScopedFd file;
  if (!folder.empty()) {
    file = common::ScopedFd(
        open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  }
  if (!file.is_valid()) {
    result.code = kUnreadableCode;  // nowhere to keep it
    return result;
  }
  // Kept from the sweep of another start that shares the folder. Should that sweep take the new
  // file before the lock, the rename below fails and so does the download.
  flock(file.get(), LOCK_EX | LOCK_NB);
  HttpExchange exchange;
  exchange.url = url;
  exchange.post = false;
  exchange.download_fd = file.get();
  exchange.timeout_ms = 0;
  exchange.abort = abort;
  result.code = TransportCode(client.Run(exchange));
  const bool closed = file.Close();
  if (result.code == 200 && (!closed || std::rename(part.c_str(), path.c_str()) != 0))
    result.code = kUnreadableCode;
  if (result.code != 200) {
    unlink(part.c_str());
    return result;
  }
  result.path = path;
  return result;
}

void RemoveLeftoverParts(const std::string& folder) {
  if (folder.empty()) return;
  base::FileEnumerator parts(base::FilePath(folder), false, base::FileEnumerator::FILES,
                             PartNamePattern());
  for (base::FilePath path = parts.Next(); !path.empty(); path = parts.Next()) {
    RemoveUnlessHeld(path.value());
    base::ExitStop::Checkpoint();
  }
}

}  // namespace internal
}  // namespace vok
