// The unpacking step: every file entry of the payload written below the install folder.

#include <errno.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <optional>

#include "common/utf.h"
#include "platform/confined_tree/confined_tree.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/window/install_path.h"
#include "setup/window/install_session.h"
#include "setup/window/payload_archive.h"
#include "setup_base/strings/utf_string_conversions.h"

namespace {

constexpr int32_t kFullOpenRetryBudget = 10;
constexpr int32_t kOpenRetryBudgetAfterKill = 4;
constexpr std::chrono::milliseconds kOpenRetryPause{500};

// Silent attempts left before a busy file is shown to the user; process-wide, used by the misc
// thread only.
std::atomic<int32_t> open_retry_budget{kFullOpenRetryBudget};

void LogUnzipSummary(int32_t result) {
  switch (result) {
    case kPayloadOk:
      SETUP_LOG_APP("Everything is Ok");
      break;
    case kPayloadUnsupported:
      SETUP_LOG_ERR("decoder doesn't support this archive");
      break;
    case kPayloadNoMemory:
      SETUP_LOG_ERR("can not allocate memory");
      break;
    case kPayloadCrcError:
      SETUP_LOG_ERR("CRC error");
      break;
    default:
      SETUP_LOG_ERR("ERROR #%d", result);
  }
}

// A file whose folder we may not write into, whose disk is read-only or full, whose name is
// longer than the system takes, or whose place or path holds something else (a folder where the
// file goes, a file or link where a folder goes), stays so however long the install waits: it is
// asked about at once. Other failures may pass (Windows locks the files of running programs) and
// are tried again first.
bool CannotBeWritten(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
         error == EDQUOT || error == ENAMETOOLONG || error == EISDIR || error == ENOTDIR ||
         error == ELOOP;
}

// The question about a file that cannot be written.
const char16_t* NotWritableText(int error) {
  return error == EISDIR ? kFolderInFilePlaceText : kFileNotWritableText;
}

// The target's path below the install folder, or empty when it lies elsewhere.
std::string RelativeToInstallDir(const std::u16string& target, const std::u16string& install_dir) {
  if (target.size() <= install_dir.size() ||
      target.compare(0, install_dir.size(), install_dir) != 0)
    return "";
  std::string relative = obase::UTF16ToUTF8(target.substr(install_dir.size()));
  return platform::ConfinedTree::IsConfinedPath(relative) ? relative : "";
}

}  // namespace

void InstallSession::BeginUnzip() {
  SETUP_LOG_APP("BeginUnzip");
  std::u16string failure_text;
  const int32_t result = UnpackPayload(&failure_text);
  EndUnzip(result, failure_text);
}

int32_t InstallSession::UnpackPayload(std::u16string* failure_text) {
  const platform::ResourceView payload = Payload();
  if (!payload.data || payload.size == 0) {
    SETUP_LOG_ERR("can not open input file");
    *failure_text = kUnzipFailedText;
    return kPayloadMissing;
  }
  if (install_dir_.empty() || install_dir_[0] != u'/') {
    SETUP_LOG_ERR("install folder \"%s\" is not absolute",
                  obase::UTF16ToUTF8(install_dir_).c_str());
    *failure_text = kUnzipFailedText;
    return kPayloadEntryFailed;
  }
  // Counting first needs no decoding: headers only.
  int32_t result = kPayloadOk;
  std::string error;
  const int64_t count = CountPayloadEntries(payload.data, payload.size, &result, &error);
  PayloadArchive archive;
  if (count >= 0 && archive.Open(payload.data, payload.size) != kPayloadOk) {
    result = archive.failure_code();
    error = archive.error();
  }
  if (result != kPayloadOk) {
    SETUP_LOG_ERR("can not open db: %s", error.c_str());
    *failure_text = kUnzipFailedText;
    LogUnzipSummary(result);
    return result;
  }

  SETUP_LOG_APP("正在释放文件");
  std::unique_ptr<platform::ConfinedTree> tree;
  PayloadEntry entry;
  std::string data;
  std::string relative;
  mode_t mode = 0644;
  int64_t decoded_index = -1;
  for (int64_t i = 0; i < count;) {
    if (stopped()) break;
    SetProgress(static_cast<uint32_t>(i * 80.0 / count));
    if (decoded_index != i) {
      if (archive.NextEntry(&entry) != PayloadArchive::Next::kEntry) {
        SETUP_LOG_ERR("can not open db file #%lld: %s", static_cast<long long>(i),
                      archive.error().c_str());
        *failure_text = kUnzipFailedText;
        result = kPayloadEntryFailed;
        break;
      }
      // A name that cannot be read, or is not UTF-8, is refused by name: never an empty one.
      const std::optional<std::u16string> text = obase::UTF8ToUTF16(entry.name);
      const std::u16string name = text.value_or(u"");
      if (entry.name.empty() || !text || !IsSafePayloadName(name)) {
        SETUP_LOG_ERR("unsafe entry #%lld \"%s\"%s", static_cast<long long>(i),
                      common::EscapedBytes(entry.name).c_str(),
                      entry.name.empty() ? " (a name that cannot be read)"
                      : !text            ? " (not UTF-8)"
                                         : "");
        *failure_text = kUnzipFailedText;
        result = kPayloadEntryFailed;
        break;
      }
      const std::u16string target = NormalizeSeparators(MapArchivePath(name));
      if (target.empty() || entry.kind == PayloadEntry::Kind::kFolder) {
        ++i;
        continue;
      }
      relative = RelativeToInstallDir(target, install_dir_);
      if (entry.kind != PayloadEntry::Kind::kFile || relative.empty()) {
        // Links, devices and anything mapped outside the install folder are never written.
        SETUP_LOG_ERR("unsafe entry %s", common::EscapedBytes(entry.name).c_str());
        *failure_text = kUnzipFailedText;
        result = kPayloadEntryFailed;
        break;
      }
      if (!archive.ReadData(&data, entry.size)) {
        SETUP_LOG_ERR("can not open db file %s: %s", obase::UTF16ToUTF8(target).c_str(),
                      archive.error().c_str());
        *failure_text = kUnzipFailedText;
        result =
            archive.failure_code() == kPayloadNoMemory ? kPayloadNoMemory : kPayloadEntryFailed;
        break;
      }
      mode = PayloadFileMode(entry.permissions, data);
      decoded_index = i;
    }
    result = kPayloadOk;
    const std::string path = obase::UTF16ToUTF8(install_dir_) + relative;

    int folder_error = 0;
    if (!tree) {
      // Every file goes into the folder opened and judged here, never by its path again: a
      // folder put in its place meanwhile receives nothing.
      std::string other_user;
      if (HoldInstallFolder(&other_user)) {
        tree = platform::ConfinedTree::OpenAt(install_folder_.folder.get());
      } else if (!other_user.empty()) {
        SETUP_LOG_ERR("install folder %s can be changed by another user: %s",
                      obase::UTF16ToUTF8(install_dir_).c_str(), other_user.c_str());
        *failure_text = kOtherUserPathText;
        result = kPayloadEntryFailed;
        break;
      }
      if (!tree) folder_error = errno;
    }
    std::unique_ptr<platform::PendingFile> file;
    int open_error = options_.open_error ? options_.open_error(path) : 0;
    if (open_error == 0) {
      file = tree ? tree->CreateFile(relative) : nullptr;
      open_error = tree ? errno : folder_error;
    }
    // An install folder that cannot be made is no busy file either.
    if (!file && (!tree || CannotBeWritten(open_error))) {
      SETUP_LOG_ERR("can not open output file %s: %s", path.c_str(), strerror(open_error));
      result = kPayloadEntryFailed;
      const int32_t answer =
          ShowPromptSync(NotWritableText(open_error), obase::UTF8ToUTF16Shown(path), u"");
      if (answer == InstallUi::kAnswerRetry) {
        tree.reset();
        continue;
      }
      if (answer == InstallUi::kAnswerIgnore) {
        ++i;
        continue;
      }
      break;
    }
    if (!file) {
      SETUP_LOG_ERR("can not open output file %s: %s", path.c_str(), strerror(open_error));
      if (open_retry_budget > 0) {
        --open_retry_budget;
        Pause(kOpenRetryPause);
        continue;
      }
      open_retry_budget = kFullOpenRetryBudget;
      result = kPayloadEntryFailed;
      const int32_t answer = ShowPromptSync(kFileLockedText, obase::UTF8ToUTF16Shown(path), u"");
      if (answer == InstallUi::kAnswerRetry) {
        options_.kill_app ? options_.kill_app() : KillAppProcesses();
        open_retry_budget = kOpenRetryBudgetAfterKill;
        continue;
      }
      if (answer == InstallUi::kAnswerIgnore) {
        ++i;
        continue;
      }
      break;
    }
    open_retry_budget = kFullOpenRetryBudget;
    // The file replaces the old one only once every byte is written and closed, so a full disk
    // or a failed close never leaves a cut file in place.
    if (!file->Write(data.data(), data.size()) || !file->Commit(mode)) {
      SETUP_LOG_ERR("can not write output file %s", path.c_str());
      file.reset();
      result = kPayloadEntryFailed;
      const int32_t answer =
          ShowPromptSync(kFileNotWritableText, obase::UTF8ToUTF16Shown(path), u"");
      if (answer == InstallUi::kAnswerRetry) continue;
      if (answer == InstallUi::kAnswerIgnore) {
        ++i;
        continue;
      }
      break;
    }
    ++i;
  }
  LogUnzipSummary(result);
  return result;
}
