#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/hresult.h"
#include "device/keyed_record_file.h"
#include "device/machine_sources.h"

namespace ovdev {

// One 64-character identifier per machine: derived once from hardware facts, then kept sealed
// in "<common app data>/OrvaleWinDev/isc.dat" and read back by every user and process. Every user
// derives the same id from the same facts, so a store that another user (not root) put in its
// place is neither believed nor replaced, and a store that another process keeps from a lookup
// hides nothing: the derived id serves without being stored. One object serves one lookup (the
// machine identity makes one per request): its named mutexes are waited for until one time-out
// after the object is made, not longer and not shorter, however many of them another process
// holds.
class COVPUuid {
 public:
  static constexpr uint32_t kIdRecordKey = 589825;    // 0x90001
  static constexpr uint32_t kMarkerRecordKey = 4097;  // 0x1001
  static constexpr size_t kIdLength = 64;
  static const char kFolderName[];  // "OrvaleWinDev"
  static const char kFileName[];    // "isc.dat"
  static const char kMarkerText[];  // 68 characters written beside every stored id

  // Sets up the store under the settings' common application data folder.
  COVPUuid();
  COVPUuid(MachineSources sources, std::string common_app_data_dir);
  virtual ~COVPUuid();
  COVPUuid(const COVPUuid&) = delete;
  COVPUuid& operator=(const COVPUuid&) = delete;

  bool GetStorePath();
  // The id and S_OK, or an empty id and E_ACCESSDENIED when a new id could not be stored while
  // nothing of another user's is in the store's place and no other process keeps the store.
  void GetUuid(std::u16string* out, HRESULT* status);
  std::string ReadStoredId();
  bool WriteStoredId(const std::string& id);
  std::string HashMachineFacts();
  std::u16string CollectMachineFacts();

  bool store_ready() const { return store_ready_; }
  const std::string& store_path() const { return store_path_; }

  // 64 lower-case hexadecimal digits: the only form an id may take, also because it is sent
  // as an HTTP header value.
  static bool IsWellFormedId(const std::string& id);

 private:
  // Whether the store's folder or file is an entry that this user may neither believe nor
  // replace (SharedFolder::IsForeignFolder, SharedFolder::HoldsForeignEntry).
  bool StoreHeldByAnotherUser() const;
  // Whether another process kept the store from this lookup: it held the store open, or a named
  // mutex past the time-out, or something else is in a lock file's place.
  bool StoreWithheld() const;

  NamedMutexWaitBudget lock_wait_;
  MachineSources sources_;
  std::string common_app_data_dir_;
  bool store_ready_ = false;
  std::string store_path_;
  std::unique_ptr<KeyedRecordFile> record_file_;
  std::string current_id_;
  uint32_t id_record_key_ = 0;
  uint32_t marker_record_key_ = kMarkerRecordKey;
  std::recursive_mutex lock_;
};

}  // namespace ovdev
