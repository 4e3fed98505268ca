// The keyed record file of the device identity: arbitrary bytes as the file. The first byte's
// low bit seals the rest with its digest, so the directory behind the digest gets explored too.
// Reads never fail hard; a record written reads back as written, and once removed is gone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/md5.h"
#include "device/device_settings.h"
#include "device/keyed_record_file.h"
#include "support/scratch_files.h"

namespace {

constexpr uint32_t kSealedIdRecord = 589825;
constexpr uint32_t kMarkerRecord = 4097;

ovdev::KeyedRecordFile& RecordFile() {
  static ovdev::KeyedRecordFile* const file = [] {
    ovdev::DeviceSettings settings = ovdev::GetDeviceSettings();
    settings.lock_dir = ov_fuzz::ScratchFolder();
    ovdev::SetDeviceSettings(settings);
    auto* made = new ovdev::KeyedRecordFile();
    made->SetPath(ov_fuzz::ScratchFolder() + "/isc.dat");
    return made;
  }();
  return *file;
}

uint32_t U32At(const std::string& image, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i]);
  return value;
}

// How many directory entries of the image carry `id`.
size_t EntriesWithId(const std::string& image, uint32_t id) {
  if (image.size() < ovdev::KeyedRecordFile::kHeaderSize) return 0;
  size_t found = 0;
  const uint64_t count = U32At(image, 24);
  for (uint64_t i = 0; i < count && 28 + 12 * (i + 1) <= image.size(); ++i) {
    found += U32At(image, 28 + 12 * i) == id;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) && image.size() >= ovdev::KeyedRecordFile::kHeaderSize) {
    common::MD5Digest digest;
    common::MD5Sum(image.data() + 24, image.size() - 24, &digest);
    std::memcpy(&image[8], digest.a, sizeof(digest.a));
  }
  ovdev::KeyedRecordFile& file = RecordFile();
  const std::string path = ov_fuzz::ScratchFolder() + "/isc.dat";
  ov_fuzz::WriteScratchFile(path, reinterpret_cast<const uint8_t*>(image.data()), image.size());

  std::string record;
  file.Read(kSealedIdRecord, &record);
  file.Read(kMarkerRecord, &record);
  const uint32_t first_id = image.size() >= 32 ? U32At(image, 28) : 0;
  file.Read(first_id, &record);

  // A file with another version word is taken by a write and deleted by the next read; with the
  // right one (or none yet) the written record must read back; removed, it is gone unless the
  // directory named the id twice.
  ov_fuzz::WriteScratchFile(path, reinterpret_cast<const uint8_t*>(image.data()), image.size());
  const bool readable_version =
      image.empty() || (image.size() >= 8 && U32At(image, 4) == ovdev::KeyedRecordFile::kVersion);
  const std::string written = "written record";
  if (file.Write(first_id, written.data(), written.size()) == ovdev::S_OK && readable_version) {
    if (file.Read(first_id, &record) != ovdev::S_OK || record != written) __builtin_trap();
    if (file.Write(first_id, nullptr, 0) != ovdev::S_OK) __builtin_trap();
    if (EntriesWithId(image, first_id) < 2 && file.Read(first_id, &record) == ovdev::S_OK)
      __builtin_trap();
  }
  return 0;
}
