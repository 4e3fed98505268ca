#pragma once

// The installer's payload: a 7z archive read in place from memory through libarchive.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct archive;

// Result codes of unpacking the payload, in the code space of the 7z decoder library.
enum PayloadResult : int32_t {
  kPayloadOk = 0,
  kPayloadNoMemory = 2,
  kPayloadCrcError = 3,
  kPayloadUnsupported = 4,
  kPayloadEntryFailed = 11,
  kPayloadArchiveError = 16,
  kPayloadNoArchive = 17,
  kPayloadMissing = 101,
};

// An entry's decoded bytes are held whole; a header asking for more is refused.
inline constexpr int64_t kMaxPayloadEntryBytes = int64_t{2} << 30;

struct PayloadEntry {
  enum class Kind { kFile, kFolder, kOther };
  // UTF-8; empty when the stored name cannot be decoded.
  std::string name;
  Kind kind = Kind::kOther;
  mode_t permissions = 0;
  // The decoded size the header declares; -1 when it declares none.
  int64_t size = -1;
};

// One forward pass over the archive's entries. Entry names are decoded under a UTF-8 character
// type whatever the process locale is.
class PayloadArchive {
 public:
  PayloadArchive();
  ~PayloadArchive();
  PayloadArchive(const PayloadArchive&) = delete;
  PayloadArchive& operator=(const PayloadArchive&) = delete;

  // Starts reading the archive in `data` (used in place, kept alive by the caller); 0 or a
  // PayloadResult code, with error() saying why.
  int32_t Open(const uint8_t* data, size_t size);

  enum class Next { kEntry, kEnd, kFailed };
  // Moves to the next entry without decoding it. kFailed sets failure_code() and error().
  Next NextEntry(PayloadEntry* entry);

  // Decodes the current entry whole into `out` (its capacity is reused); false when the data is
  // damaged (bad CRC included), differs from the declared size (-1: none declared), exceeds
  // `limit`, or memory runs out (failure_code() then says kPayloadNoMemory).
  bool ReadData(std::string* out, int64_t declared_size, int64_t limit = kMaxPayloadEntryBytes);

  int32_t failure_code() const { return failure_code_; }
  const std::string& error() const { return error_; }

 private:
  void Fail(int32_t code, const std::string& error);
  // The code a failure of the decoder library maps to, from its errno and message.
  int32_t CodeOfLibraryFailure(bool opening) const;

  struct archive* archive_ = nullptr;
  int32_t failure_code_ = kPayloadOk;
  std::string error_;
};

// The number of entries, or -1 with `code` and `error` set when the headers cannot be read.
int64_t CountPayloadEntries(const uint8_t* data, size_t size, int32_t* code, std::string* error);

// Whether the stored name may be unpacked: after turning '\' into '/', not absolute, no drive
// prefix, and no empty, "." or ".." component (one trailing '/' of a folder aside).
bool IsSafePayloadName(const std::u16string& name);

// The mode an unpacked file gets: the stored permissions without set-id, sticky or write bits
// for group and others; a program made on a system without modes ("\x7fELF" or "#!" at the
// start, no execute bit) becomes executable.
mode_t PayloadFileMode(mode_t stored, const std::string& data);
