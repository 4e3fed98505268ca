#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace extension {

// A small store of string records in one JSON file: an object whose member names are the decimal
// record keys. Writes keep the other members, take the store's lock (an advisory lock on the
// folder holding the file, so processes of the same user take turns) and replace the file
// atomically, so a reader never sees it empty or half-written.
class DeviceDB {
 public:
  struct Record {
    int32_t key = 0;
    std::string value;
  };

  DeviceDB();
  virtual ~DeviceDB();
  DeviceDB(const DeviceDB&) = delete;
  DeviceDB& operator=(const DeviceDB&) = delete;

  bool SetPath(const std::string& path);
  const std::string& path() const { return path_; }

  // True, with the value, when the file maps the record's key to a string.
  bool Read(Record* record) const;
  // Sets the record's member; false when the file could not be replaced.
  bool Write(const Record& record);
  // Reads the record and, when it is not there, writes `*record` as given, in one turn of the
  // lock. Afterwards `*record` holds the stored value (or the given one when the write failed).
  // True when the record was read.
  bool ReadOrWrite(Record* record);

 private:
  bool WriteLocked(const Record& record);

  std::string path_;
};

}  // namespace extension
}  // namespace base
