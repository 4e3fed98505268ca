#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/cov_des_crypt.h"
#include "device/hresult.h"
#include "device/named_mutex.h"
#include "device/shared_folder.h"

namespace ovdev {

// A small file of byte records keyed by 32-bit ids, guarded by an MD5 digest:
//   "PFDW", u32 0x003C0000, MD5(bytes 24..end), u32 N, N x (id, offset, length), data
// (little-endian; the data of the records contiguous, in directory order, right after the
// directory). Every operation holds the machine-wide mutex "Sign Synronous", reads the whole
// file and writes a whole new image, which replaces the old file atomically. The file's folder
// may be shared by every user of the machine (SharedFolder): only a file of this user's or root's
// is read, and a file of another user is never replaced or deleted.
class KeyedRecordFile {
 public:
  static constexpr const char* kMutexName = "Sign Synronous";
  static constexpr uint32_t kVersion = 0x003C0000;
  static constexpr size_t kHeaderSize = 28;
  static constexpr size_t kEntrySize = 12;

  KeyedRecordFile();
  virtual ~KeyedRecordFile();
  KeyedRecordFile(const KeyedRecordFile&) = delete;
  KeyedRecordFile& operator=(const KeyedRecordFile&) = delete;

  // The path (UTF-8) is set by the owner before each use; taken under the named mutex.
  void SetPath(const std::string& path);

  // S_OK with a copy of the record's data, else E_FAIL (also for a file of another user than
  // root, which anyone could have put there). A file of this user's that fails Validate or has
  // another version word is deleted.
  HRESULT Read(uint32_t id, std::string* out);
  // Stores the record (replacing one with the same id, or adding one). Without data (null or
  // length 0) removes the record from an existing valid file. S_OK, E_FAIL, or E_INVALIDARG
  // when a new file would get an empty record. A file that fails Validate is deleted (E_FAIL);
  // another user's file is left alone (E_FAIL).
  HRESULT Write(uint32_t id, const void* data, size_t length);

  // Whether a Read or Write of this object failed because another process held the file open
  // without sharing (as any local user who can read it may).
  bool found_held_elsewhere() const { return found_held_elsewhere_; }

  // True when the image is at least 28 bytes, its digest matches, and its directory lies
  // within it with the records' data contiguous from the directory's end to the file's end.
  bool Validate(const std::string& image);

 private:
  HRESULT AppendCreate(const SharedFolder& folder, uint32_t id, const void* data, size_t length);
  HRESULT AppendExtend(const SharedFolder& folder, const std::string& image, uint32_t id,
                       const void* data, size_t length);
  HRESULT Replace(const SharedFolder& folder, const std::string& image, size_t index,
                  const void* data, size_t length);
  HRESULT Remove(const SharedFolder& folder, const std::string& image, uint32_t id);
  // Seals the digest into `image` and replaces the file with it.
  HRESULT Store(const SharedFolder& folder, std::string image);
  // The file's folder, opened for one operation; null when it cannot be.
  std::unique_ptr<SharedFolder> OpenFolder() const;
  std::string FileName() const;
  // Opens the file "without sharing": false when another holder has it (noted) or flock fails.
  bool LockExclusive(int fd);

  NamedMutex mutex_;
  COVDesCrypt crypt_;
  std::string path_;
  bool found_held_elsewhere_ = false;
};

}  // namespace ovdev
