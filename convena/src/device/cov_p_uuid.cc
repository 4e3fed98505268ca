#include "device/cov_p_uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "device/cov_des_crypt.h"
#include "device/cov_pc_info.h"
#include "device/device_settings.h"
#include "device/md5_context.h"
#include "device/shared_folder.h"
#include "device/sys_info_reader.h"
#include "device/sysfs_reader.h"
#include "device/text_convert.h"

namespace ovdev {

const char COVPUuid::kFolderName[] = "OrvaleWinDev";
const char COVPUuid::kFileName[] = "isc.dat";
const char COVPUuid::kMarkerText[] =
    "OrvaleWinDev machine identity store: marker sealed beside the id v1.";
static_assert(sizeof(COVPUuid::kMarkerText) - 1 == 68, "the marker is 68 characters");

COVPUuid::COVPUuid()
    : COVPUuid(MachineSources::FromSettings(), GetDeviceSettings().common_app_data_dir) {}

COVPUuid::COVPUuid(MachineSources sources, std::string common_app_data_dir)
    : lock_wait_(GetDeviceSettings().lock_timeout),
      sources_(std::move(sources)),
      common_app_data_dir_(std::move(common_app_data_dir)),
      record_file_(std::make_unique<KeyedRecordFile>()) {
  store_ready_ = GetStorePath();
}

COVPUuid::~COVPUuid() = default;

bool COVPUuid::GetStorePath() {
  NamedMutexWaitBudget::Scope waits(lock_wait_);
  if (common_app_data_dir_.empty()) return false;
  // Every user of the machine keeps the one id here, so the folder is shared (SharedFolder).
  std::unique_ptr<SharedFolder> folder =
      SharedFolder::Open(common_app_data_dir_, kFolderName, /*create=*/true);
  if (!folder) return false;
  // Created only when missing: an existing store written meanwhile by another process is never
  // truncated, and one of another user's is left as it is.
  const int fd = folder->OpenFile(kFileName, O_RDONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return false;
  }
  store_path_ = UnderRoot(common_app_data_dir_, kFolderName) + "/" + kFileName;
  record_file_->SetPath(store_path_);
  id_record_key_ = kIdRecordKey;
  return true;
}

bool COVPUuid::IsWellFormedId(const std::string& id) {
  if (id.size() != kIdLength) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string COVPUuid::ReadStoredId() {
  NamedMutexWaitBudget::Scope waits(lock_wait_);
  if (!store_ready_) return std::string();
  record_file_->SetPath(store_path_);
  std::string record;
  if (record_file_->Read(id_record_key_, &record) != S_OK) return std::string();
  std::optional<std::string> id = DecodeIdPayload(record);
  // A record whose digest does not match, or that opens to anything but an id, is treated as
  // missing: a fresh id is derived and replaces it.
  if (!id || !IsWellFormedId(*id)) return std::string();
  return *id;
}

bool COVPUuid::WriteStoredId(const std::string& id) {
  NamedMutexWaitBudget::Scope waits(lock_wait_);
  if (!store_ready_) return false;
  std::optional<std::string> sealed = EncodeRecordPayload(id);
  if (!sealed) return false;
  record_file_->SetPath(store_path_);
  const bool ok = Succeeded(record_file_->Write(id_record_key_, sealed->data(), sealed->size()));
  std::optional<std::string> marker = EncodeRecordPayload(kMarkerText, sizeof(kMarkerText) - 1);
  if (marker) record_file_->Write(marker_record_key_, marker->data(), marker->size());
  return ok;
}

std::u16string COVPUuid::CollectMachineFacts() {
  // Only facts that every user can read enter the id: root and an ordinary user of the machine
  // derive the same one.
  MachineSources readable = sources_;
  if (readable.disk) readable.disk = std::make_shared<EveryUserDiskProbe>(readable.disk);
  COVPCInfo info(readable);
  return info.GetMacText() + info.GetDiskSerialText();
}

std::string COVPUuid::HashMachineFacts() {
  const std::u16string facts = CollectMachineFacts();
  CSysInfoReader reader(sources_.root);
  const std::string host = reader.GetHostText();
  Md5Context md5;
  md5.Update(ToAnsi(facts));
  md5.Update(host);
  return md5.Text();
}

bool COVPUuid::StoreHeldByAnotherUser() const {
  if (SharedFolder::IsForeignFolder(common_app_data_dir_, kFolderName)) return true;
  std::unique_ptr<SharedFolder> folder =
      SharedFolder::Open(common_app_data_dir_, kFolderName, /*create=*/false);
  return folder && folder->HoldsForeignEntry(kFileName);
}

bool COVPUuid::StoreWithheld() const {
  return lock_wait_.withheld() || record_file_->found_held_elsewhere();
}

void COVPUuid::GetUuid(std::u16string* out, HRESULT* status) {
  NamedMutexWaitBudget::Scope waits(lock_wait_);
  *status = S_OK;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::string stored = ReadStoredId();
    if (stored.size() == kIdLength) {
      current_id_ = stored;
    } else {
      *status = E_FAIL;
      current_id_.clear();
    }
  }
  if (current_id_.empty()) {
    const std::string hash = HashMachineFacts();
    *status = S_OK;
    const std::string id = hash + Md5Context::TextOf(hash);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Another user's entry in the store's place, whatever it holds, stands for no id, and a store
    // another process keeps from this lookup hides none: this user derives the one every user
    // derives.
    if (WriteStoredId(id) || StoreHeldByAnotherUser() || StoreWithheld()) {
      current_id_ = id;
    } else {
      *status = E_ACCESSDENIED;
    }
  }
  *out = ToWide(current_id_);
}

}  // namespace ovdev
