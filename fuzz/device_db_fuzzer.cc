// "fdev.db", the device id file: arbitrary bytes as the file. The id comes out of it or is made
// and written; a written record reads back as written, and writing keeps the file's other records
// (those that are well-formed UTF-8: the file keeps jsoncpp's escaping writer's form, which
// decodes a stray byte loosely).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utf.h"
#include "extension/device_db.h"
#include "extension/device_id.h"
#include "support/scratch_files.h"

using Record = base::extension::DeviceDB::Record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ov_fuzz::ScratchFolder() + "/";
  const std::string path = folder + "fdev.db";
  ov_fuzz::WriteScratchFile(path, data, size);
  base::extension::DeviceDB db;
  db.SetPath(path);
  Record other{2, ""};
  const bool had_other = db.Read(&other);

  Record id{1, ""};
  const bool had_id = db.Read(&id);
  const std::string loaded = obase::internal::LoadOrCreateDeviceIdIn(folder);
  if (had_id ? loaded != id.value : loaded.size() != 36) __builtin_trap();

  const Record written{1, "written \xE4\xBC\x9A \"id\"\n"};
  if (!db.Write(written)) __builtin_trap();
  Record read_back{1, ""};
  if (!db.Read(&read_back) || read_back.value != written.value) __builtin_trap();
  Record other_after{2, ""};
  std::string unused;
  const bool other_well_formed = had_other && common::ReplaceIllFormedUtf8(other.value, &unused);
  if (other_well_formed && (!db.Read(&other_after) || other_after.value != other.value)) {
    __builtin_trap();
  }
  return 0;
}
