#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ui {

// The result of every skin archive operation.
enum class ArchiveResult : uint32_t {
  Ok = 0x00000000,
  OpenFailed = 0x00000200,
  NotFound = 0x00000500,
  MoreData = 0x00000600,
  Corrupt = 0x00000700,
  ReadError = 0x00000800,
  BadPassword = 0x00001000,
  BadArguments = 0x00010000,
  WrongHandleKind = 0x00080000,
  InflateError = 0x05000000,
};

// Entries larger than this (compressed or not) are refused: skin files are small, and a size from
// the directory must never decide an unbounded allocation.
constexpr int64_t kMaxArchiveEntrySize = 64 * 1024 * 1024;

constexpr size_t kArchiveNameLength = 260;

// Windows file attribute bits, as the archive's entries are described.
enum ArchiveAttribute : uint32_t {
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
  kAttributeDirectory = 0x10,
  kAttributeArchive = 0x20,
};

// One entry of the archive. Times are FILETIME values: 100 ns units since 1601-01-01 UTC.
struct ArchiveEntry {
  int32_t index = 0;
  std::u16string name;  // sanitised, at most 259 characters
  uint32_t attributes = 0;
  uint64_t access_time = 0;
  uint64_t creation_time = 0;
  uint64_t modification_time = 0;
  int32_t compressed_size = 0;
  int32_t uncompressed_size = 0;
};

struct ArchiveReader;

constexpr int32_t kArchiveOpenedForReading = 1;

// An archive held in memory, opened for reading. The memory must outlive the handle.
struct ArchiveHandle {
  ArchiveHandle();
  ~ArchiveHandle();
  ArchiveHandle(const ArchiveHandle&) = delete;
  ArchiveHandle& operator=(const ArchiveHandle&) = delete;

  int32_t kind = 0;
  std::unique_ptr<ArchiveReader> reader;
};

// Opens the zip archive in buffer[0, length); the password is used only for encrypted entries.
// Null when the block is not a readable archive.
std::unique_ptr<ArchiveHandle> OpenArchiveFromMemory(const void* buffer, size_t length,
                                                     const char* password);

// Closes the archive and releases the handle (which is then null).
ArchiveResult CloseArchive(std::unique_ptr<ArchiveHandle>& handle);

// Describes entry `index` (0 .. count-1), or the archive itself for -1 (index = entry count).
ArchiveResult GetArchiveEntry(ArchiveHandle* handle, int32_t index, ArchiveEntry* entry);

// Makes the first entry whose stored name equals `name` (ASCII letters in any case) the current
// entry; its index is then ArchiveCurrentIndex().
ArchiveResult LocateArchiveEntry(ArchiveHandle* handle, const char* name);

// The index of the archive's current entry, or -1.
int32_t ArchiveCurrentIndex(ArchiveHandle* handle);

// Inflates entry `index` into buffer[0, size). MoreData when the buffer is full before the end;
// calling again with the same index continues where the last call stopped.
ArchiveResult UnzipItemToMemory(ArchiveHandle* handle, int32_t index, void* buffer, size_t size);

// The stored-name clean-up: drive prefixes, one leading separator and everything up to a
// "\..\", "\../", "/../" or "/..\" are removed until none is left.
std::u16string SanitizeArchiveName(std::u16string name);

}  // namespace ui
