#include "setup/window/install_session.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/root_only_folder.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/processes.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup/window/install_path.h"
#include "setup/window/payload_archive.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"

namespace {

// Where the desktop database tool may live; the search path is not trusted when run as root.
constexpr const char* kDesktopDatabaseTools[] = {"/usr/bin/update-desktop-database",
                                                 "/bin/update-desktop-database"};
// The tool's search path when it runs with a user's rights, in an environment of its own.
constexpr char kDesktopDatabaseToolPath[] = "PATH=/usr/bin:/bin";
// How long the install waits for the tool.
constexpr std::chrono::seconds kDesktopDatabaseLimit{10};

// The uninstall entry, the key a list of installed programs shows, is the one with the uninstall
// command.
constexpr char16_t kUninstallCommandValue[] = u"UninstallString";

bool HoldsValue(const RegistryItem& item, const std::u16string& name) {
  for (const auto& value : item.values) {
    if (value.second == name) return true;
  }
  return false;
}

bool IsDesktopLink(const ShortcutItem& item) { return item.link_path.rfind(u"$DESKTOP/", 0) == 0; }

// The items behind the links of GetAppShortcutList that were not `written`.
InstallUi::SkippedItems SkippedLinks(const std::vector<bool>& written) {
  const std::vector<ShortcutItem> links = GetAppShortcutList();
  InstallUi::SkippedItems skipped = 0;
  for (size_t i = 0; i < written.size() && i < links.size(); ++i) {
    if (written[i]) continue;
    skipped |= IsDesktopLink(links[i]) ? InstallUi::kDesktopLink : InstallUi::kMenuLinks;
  }
  return skipped;
}

// Carries one prompt's answer back to the session, exactly once: 0 when it is dropped unanswered.
class PromptReply {
 public:
  explicit PromptReply(std::weak_ptr<InstallSession> session) : session_(std::move(session)) {}
  ~PromptReply() { Answer(0); }
  PromptReply(const PromptReply&) = delete;
  PromptReply& operator=(const PromptReply&) = delete;

  void Answer(int32_t answer) {
    if (answered_.exchange(true)) return;
    if (auto session = session_.lock()) session->OnRetryPromptAnswer(answer);
  }

 private:
  std::weak_ptr<InstallSession> session_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::string SkippedItemsText(InstallUi::SkippedItems items) {
  static constexpr std::pair<InstallUi::SkippedItems, const char*> kNames[] = {
      {InstallUi::kMenuLinks, "the menu links"},
      {InstallUi::kDesktopLink, "the desktop link"},
      {InstallUi::kUrlHandler, "the URL handler"},
      {InstallUi::kUninstallEntry, "the uninstall entry"},
      {InstallUi::kRegistryValues, "the registry values"},
  };
  std::string text;
  for (const auto& [item, name] : kNames) {
    if (!(items & item)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void RefreshDesktopDatabase() {
  const std::string applications =
      platform::CurrentKnownFolders()->Get(platform::KnownFolder::kCommonPrograms);
  if (applications.empty()) return;
  const char* tool = nullptr;
  for (const char* candidate : kDesktopDatabaseTools) {
    if (access(candidate, X_OK) == 0) {
      tool = candidate;
      break;
    }
  }
  if (!tool) return;
  // The tool writes its cache wherever the folder's path leads: it runs with the rights the links
  // there are written with, or not at all.
  const platform::ActingRights rights = LinkRights(applications);
  std::string folder = applications;
  if (rights.whose == platform::ActingRights::Whose::kOurs && geteuid() == 0) {
    // As root it is handed the folder as walked and judged: every place on that path is there
    // and root's alone, so no other user can lead it elsewhere.
    const platform::HeldFolder held = platform::WalkToFolder(applications, platform::FolderWalk{});
    if (!held.is_open()) {
      SETUP_LOG_ERR(
          "the desktop database of %s is not refreshed: %s", applications.c_str(),
          held.control.root_only() ? strerror(held.error) : held.control.Describe().c_str());
      return;
    }
    // The tool reads every name in the folder and below, following links: a name another user
    // may make there (in a sticky folder, say) would lead root's reads to any file of root's and
    // put what it holds in a cache everyone reads. With no one's rights instead, it could not
    // replace root's cache there and would leave one that user could change: not run at all.
    const platform::PathControl name_makers = platform::WhoElseCanMakeNamesBelow(held);
    if (!name_makers.root_only()) {
      SETUP_LOG_ERR("the desktop database of %s is not refreshed: %s", applications.c_str(),
                    name_makers.Describe().c_str());
      return;
    }
    folder = held.path;
  }
  int status = -1;
  if (rights.whose == platform::ActingRights::Whose::kOurs) {
    status = platform::RunAndWait(tool, {"-q", folder}, kDesktopDatabaseLimit);
  } else if (rights.whose == platform::ActingRights::Whose::kUsers) {
    // Made before the child is forked: the child only calls execve.
    const std::string quiet = "-q";
    char* const argv[] = {const_cast<char*>(tool), const_cast<char*>(quiet.c_str()),
                          const_cast<char*>(folder.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>(kDesktopDatabaseToolPath), nullptr};
    status = platform::RunWithRightsForStatus(
        rights,
        [tool, &argv, &envp] {
          execve(tool, argv, envp);
          return 125;
        },
        kDesktopDatabaseLimit);
  } else {
    SETUP_LOG_ERR("the desktop database of %s is not refreshed: %s", applications.c_str(),
                  rights.why.c_str());
    return;
  }
  if (status != 0) SETUP_LOG_ERR("%s %s ended with %d", tool, folder.c_str(), status);
}

std::shared_ptr<InstallSession> InstallSession::Create(InstallUi* ui,
                                                       std::weak_ptr<obase::WeakFlag> ui_alive,
                                                       Options options) {
  return std::shared_ptr<InstallSession>(
      new InstallSession(ui, std::move(ui_alive), std::move(options)));
}

InstallSession::InstallSession(InstallUi* ui, std::weak_ptr<obase::WeakFlag> ui_alive,
                               Options options)
    : ui_(ui), ui_alive_(std::move(ui_alive)), options_(std::move(options)) {}

void InstallSession::Start(const std::u16string& install_dir) {
  install_dir_ = NormalizeDirPath(install_dir);
  if (install_dir_.empty() || install_dir_[0] != u'/') {
    // Relative names would land wherever the installer happens to run.
    SETUP_LOG_ERR("install folder \"%s\" is not absolute", obase::UTF16ToUTF8(install_dir).c_str());
    PostFinish(kRelativePathText, kPayloadEntryFailed);
    return;
  }
  SetInstallDir(install_dir_);
  PostStep(&InstallSession::DelFile);
}

void InstallSession::Stop() {
  stopped_ = true;
  OnRetryPromptAnswer(0);
}

void InstallSession::PostStep(void (InstallSession::*step)()) {
  auto self = shared_from_this();
  obase::ThreadManager::PostTask(kThreadMisc, [self, step] { (self.get()->*step)(); });
}

void InstallSession::PostToUi(std::function<void(InstallUi*)> call) {
  auto alive = ui_alive_;
  InstallUi* ui = ui_;
  obase::ThreadManager::PostTask(kThreadUI, [alive, ui, call] {
    if (!alive.expired()) call(ui);
  });
}

void InstallSession::PostFinish(const std::u16string& text, uint32_t code,
                                InstallUi::SkippedItems skipped) {
  auto self = shared_from_this();
  PostToUi([self, text, code, skipped](InstallUi* ui) {
    if (!self->stopped()) ui->OnSetupFinished(text, code, skipped);
  });
}

platform::ResourceView InstallSession::Payload() const {
  if (options_.payload) return options_.payload();
  return platform::Resources::Self().Find(kPayloadResourceType, kPayloadResourceId);
}

void InstallSession::Pause(std::chrono::milliseconds delay) const {
  if (options_.sleep) {
    options_.sleep(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

bool InstallSession::HoldInstallFolder(std::string* other_user) {
  other_user->clear();
  if (install_folder_.is_open()) return true;
  platform::HeldFolder held = OpenInstallFolder(install_dir_, other_user);
  if (!held.is_open()) return false;
  install_folder_ = std::move(held);
  CheckedBeforeUse(obase::UTF16ToUTF8(install_dir_));
  return true;
}

void InstallSession::CheckedBeforeUse(const std::string& path) const {
  if (options_.checked_before_use) options_.checked_before_use(path);
}

void InstallSession::DelFile() {
  SETUP_LOG_APP("DelFile begin");
  // The older install's folder roots the old-file list; its entries are deleted in the folder
  // opened and judged here, whatever its path leads to meanwhile.
  const std::u16string previous = GetPreviousInstallDir();
  const uint32_t count = BuildDeleteList();
  const std::vector<std::u16string> list = GetDeleteList();
  // Walked (and, as root, judged) once: the entries below it are deleted in the folder held.
  const platform::HeldFolder old_install = OpenOldInstallDir(previous);
  if (old_install.is_open()) {
    CheckedBeforeUse(obase::UTF16ToUTF8(previous));
  } else if (!previous.empty() && old_install.error != ENOENT) {
    SETUP_LOG_ERR("nothing is deleted from the old install folder %s: %s",
                  obase::UTF16ToUTF8(previous).c_str(),
                  old_install.control.root_only() ? strerror(old_install.error)
                                                  : old_install.control.Describe().c_str());
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (stopped()) return;
    if (i < list.size()) DeleteListEntry(list[i], previous, old_install.folder.get());
    SetProgress(static_cast<uint32_t>(i * 10.0 / count));
  }
  if (stopped()) return;
  progress_base_ = 10;
  SETUP_LOG_APP("DelFile end");
  PostStep(&InstallSession::BeginUnzip);
}

void InstallSession::EndUnzip(int32_t result, const std::u16string& text) {
  SETUP_LOG_APP("EndUnzip tip:%s, res %d", obase::UTF16ToUTF8(text).c_str(), result);
  if (stopped()) return;
  if (result != 0) {
    PostFinish(text, static_cast<uint32_t>(result));
    return;
  }
  progress_base_ = 90;
  PostStep(&InstallSession::InstallVcRedist);
}

void InstallSession::InstallVcRedist() {
  const std::string name = obase::UTF16ToUTF8(kVcRedistName);
  const std::string path =
      obase::UTF16ToUTF8(NormalizeSeparators(install_dir_ + u"/" + kVcRedistName));
  std::string other_user;
  if (!HoldInstallFolder(&other_user)) {
    const int error = errno;
    SETUP_LOG_ERR("install folder %s cannot be opened: %s",
                  obase::UTF16ToUTF8(install_dir_).c_str(),
                  other_user.empty() ? strerror(error) : other_user.c_str());
    PostFinish(other_user.empty() ? kVcRedistMissingText : kOtherUserPathText,
               static_cast<uint32_t>(error));
    return;
  }
  // The very file checked is started: opened once, judged on its descriptor as the folder was
  // (as root), and run from that descriptor.
  platform::PathControl control;
  const common::ScopedFd program = platform::OpenJudgedFileAt(install_folder_, name, &control);
  if (!program.is_valid()) {
    const int error = errno;
    if (error == ENOENT) {
      SETUP_LOG_ERR("run-time installer %s is missing", path.c_str());
      PostFinish(kVcRedistMissingText, static_cast<uint32_t>(error));
      return;
    }
    SETUP_LOG_ERR("run-time installer %s is not started: %s", path.c_str(),
                  control.root_only() ? strerror(error) : control.Describe().c_str());
    PostFinish(kVcRedistFailedText,
               static_cast<uint32_t>(platform::ShellOpenErrorFromErrno(error)));
    return;
  }
  CheckedBeforeUse(path);
  const int code = platform::ShellOpenFile(program.get(), path, {"/quiet", "/norestart"});
  // Nothing more is written into the folder: it is not held open while the application runs.
  install_folder_ = platform::HeldFolder();
  if (code <= 32) {
    SETUP_LOG_ERR("run-time installer %s cannot be started: %d", path.c_str(), code);
    PostFinish(kVcRedistFailedText, static_cast<uint32_t>(code));
    return;
  }
  progress_base_ = 90;
  PostStep(&InstallSession::CreateLink);
}

void InstallSession::CreateLink() {
  if (stopped()) return;
  SETUP_LOG_APP("CreateLink begin");
  // A link that cannot be written does not stop the install; it is told at the end.
  std::vector<bool> written;
  CreateAppShortcuts(&written);
  skipped_ |= SkippedLinks(written);
  SetProgress(5);
  SETUP_LOG_APP("CreateLink end");
  progress_base_ = 95;
  PostStep(&InstallSession::WriteRegList);
}

void InstallSession::WriteRegList() {
  if (stopped()) return;
  SETUP_LOG_APP("WriteRegList begin");
  const uint32_t count = BuildRegistryList();
  std::vector<RegistryItem> items = GetRegistryList();
  if (items.size() > count) items.resize(count);
  // All in one write of each settings file: a rewrite waits for the disk twice.
  const std::vector<bool> written = stopped() ? std::vector<bool>() : WriteRegistryItems(items);
  for (uint32_t i = 0; !stopped() && i < count; ++i) {
    if (i < written.size() && !written[i]) {
      SETUP_LOG_ERR("registry item %s\\%s not written",
                    obase::UTF16ToUTF8(items[i].root_name).c_str(),
                    obase::UTF16ToUTF8(items[i].key_path).c_str());
      skipped_ |= HoldsValue(items[i], kUninstallCommandValue) ? InstallUi::kUninstallEntry
                                                               : InstallUi::kRegistryValues;
    }
    SetProgress(static_cast<uint32_t>(i * 5.0 / count));
  }
  if (!stopped()) {
    if (!ExportUrlProtocolHandler()) skipped_ |= InstallUi::kUrlHandler;
    // Once every entry is written, the handler included, so the menu and the URL handler lookup
    // see them all from the first install on.
    RefreshDesktopDatabase();
  }
  SetProgress(5);
  progress_base_ = 100;
  SETUP_LOG_APP("WriteRegList end");
  // Each item that failed was skipped and logged on its own; the install still ends well, with
  // one line that names all that it went without.
  if (skipped_ != 0) SETUP_LOG_ERR("installed without %s", SkippedItemsText(skipped_).c_str());
  PostFinish(u"", 0, skipped_);
}

void InstallSession::SetProgress(uint32_t percent) {
  if (stopped()) return;
  const uint32_t value = static_cast<uint32_t>(progress_base_.load()) + percent;
  auto self = shared_from_this();
  PostToUi([self, value](InstallUi* ui) {
    if (!self->stopped()) ui->OnProgress(value);
  });
}

int32_t InstallSession::ShowPromptSync(const std::u16string& text, const std::u16string& path,
                                       const std::u16string& second_line) {
  {
    std::lock_guard<std::mutex> lock(prompt_mutex_);
    prompt_answer_ = stopped() ? 0 : -1;
  }
  const std::u16string shown_path = NormalizeSeparators(path);
  std::weak_ptr<InstallSession> weak_self = shared_from_this();
  auto alive = ui_alive_;
  InstallUi* ui = ui_;
  const bool posted = obase::ThreadManager::PostTask(kThreadUI, [=] {
    auto self = weak_self.lock();
    if (!self) return;
    // A window that is gone answers like a closed box, so the steps never wait forever.
    if (alive.expired() || self->stopped()) {
      self->OnRetryPromptAnswer(0);
      return;
    }
    // A window that drops the answer unanswered (it was closed) answers 0 as well.
    auto reply = std::make_shared<PromptReply>(weak_self);
    ui->ShowRetryPrompt(text, shown_path, second_line,
                        [reply](int32_t answer) { reply->Answer(answer); });
  });
  std::unique_lock<std::mutex> lock(prompt_mutex_);
  if (!posted) prompt_answer_ = 0;
  prompt_answered_.wait(lock, [this] { return prompt_answer_ != -1; });
  return prompt_answer_;
}

void InstallSession::OnRetryPromptAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(prompt_mutex_);
  prompt_answer_ = answer;
  prompt_answered_.notify_all();
}
