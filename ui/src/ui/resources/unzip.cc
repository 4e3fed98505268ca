/*
 * Reads a zip archive from memory by giving minizip callbacks that work on a MemorySource instead
 * of a file. A caller opens a handle, finds an entry by name or index, asks for its record and
 * inflates it in one or more calls, where MoreData means that the same index can be asked for
 * again. A handle has one current position and one open entry, so these calls affect each other:
 * asking for a record or for another index ends a part-read entry. Encrypted entries are decrypted
 * whole at the first read and then copied out in parts.
 */
#include "ui/resources/unzip.h"

#include <minizip/unzip.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "common/path_query.h"
#include "ui/resources/zip_crypto.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

// The bytes minizip reads the archive from. Outside the anonymous namespace: ArchiveReader, which
// the header names, holds one.
struct MemorySource {
  // Borrowed from the caller of OpenArchiveFromMemory and not copied, so that buffer has to
  // outlive the handle.
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  // Stays between 0 and `length`: seeks past the end are refused and reads are cut to what is
  // left.
  uint64_t position = 0;
};

namespace {

constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// The source itself serves as the stream, so the callbacks below get it back as their `stream`
// argument. The file name is ignored.
voidpf ZCALLBACK OpenSource(voidpf opaque, const void*, int) {
  auto* source = static_cast<MemorySource*>(opaque);
  source->position = 0;
  return source;
}

uLong ZCALLBACK ReadSource(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* source = static_cast<MemorySource*>(stream);
  if (source->position >= source->length) return 0;
  // With 10 bytes left a request for 64 copies 10; the next one gets 0, the end of the data.
  const uint64_t count = std::min<uint64_t>(size, source->length - source->position);
  std::memcpy(buffer, source->data + source->position, count);
  source->position += count;
  return static_cast<uLong>(count);
}

// The archive is only read, so a write reports that no bytes were written.
uLong ZCALLBACK WriteSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf stream) {
  return static_cast<MemorySource*>(stream)->position;
}

long ZCALLBACK SeekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* source = static_cast<MemorySource*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = source->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = source->length;
      break;
    default:
      return -1;
  }
  // Testing the offset first keeps the subtraction from wrapping. With length 100, base 90 and
  // offset 20, 90 is more than 80 and the seek fails with the position unchanged.
  if (offset > source->length || base > source->length - offset) return -1;
  source->position = base + offset;
  return 0;
}

// The memory belongs to the caller, so there is nothing to release.
int ZCALLBACK CloseSource(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorSource(voidpf, voidpf) { return 0; }

// Second 0 gives the epoch constant itself. For times before 1970 the product wraps in unsigned
// arithmetic and the addition wraps it back, so -1 gives the constant less 10000000.
uint64_t UnixSecondsToFileTime(int64_t seconds) {
  return static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond + kUnixEpochInFileTime;
}

// A DOS date and time (date in the high 16 bits) read as local time.
uint64_t DosDateToFileTime(uint32_t dos_date) {
  struct tm local = {};
  // DOS years count from 1980 and tm_year from 1900: a field of 20 gives 100, the year 2000.
  // Months count from 1 in DOS but from 0 in tm, and seconds are stored in steps of two.
  local.tm_year = static_cast<int>((dos_date >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dos_date >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dos_date >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dos_date >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dos_date >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dos_date & 0x1F) * 2;
  // -1 lets mktime work out whether daylight saving time applies.
  local.tm_isdst = -1;
  const time_t seconds = ::mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return 0;
  return UnixSecondsToFileTime(seconds);
}

// The high byte of the version names the system that made the entry and decides how the external
// attributes are read. The four hosts listed keep DOS attribute bits in the low byte.
uint32_t AttributesFor(uint32_t version_made_by, uint32_t external) {
  const uint32_t host = (version_made_by >> 8) & 0xFF;
  uint32_t attributes = 0;
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    if (external & 0x01) attributes |= kAttributeReadOnly;
    if (external & 0x02) attributes |= kAttributeHidden;
    if (external & 0x04) attributes |= kAttributeSystem;
    if (external & 0x10) attributes |= kAttributeDirectory;
    if (external & 0x20) attributes |= kAttributeArchive;
  } else {
    // Other hosts are read as having a Unix mode in the high 16 bits: bit 23 is the owner's write
    // permission and bit 30 marks a directory. Mode 0644 gives only the archive attribute, 0444
    // adds read-only.
    if ((external & (1u << 23)) == 0) attributes |= kAttributeReadOnly;
    attributes |= kAttributeArchive;
    if (external & (1u << 30)) attributes |= kAttributeDirectory;
  }
  return attributes;
}

// Joining single bytes works at any alignment and on any byte order.
uint32_t ReadLittle32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Applies the times of an extended-timestamp ("UT") block of the local extra field.
void ApplyExtendedTimestamps(const std::vector<uint8_t>& extra, ArchiveEntry* entry) {
  const size_t length = extra.size();
  if (length <= 4) return;
  size_t offset = 0;
  // Each block has a two-byte id, a two-byte size and its data. The test leaves room for the
  // header and one data byte, so the header reads stay inside `extra`, and each step moves on by
  // at least 4.
  while (offset + 4 < length) {
    const size_t data_size = size_t{extra[offset + 2]} | size_t{extra[offset + 3]} << 8;
    if (extra[offset] == 'U' && extra[offset + 1] == 'T') {
      // The size comes from the archive, so the end is cut to the bytes really present. A block
      // with size 5 and flags 1 at offset 0 ends at 9: one flag byte and one time.
      const size_t end = std::min(length, offset + 4 + data_size);
      size_t p = offset + 4;
      if (p >= end) return;
      const uint8_t flags = extra[p++];
      uint64_t* const targets[] = {&entry->modification_time, &entry->access_time,
                                   &entry->creation_time};
      for (int bit = 0; bit < 3; ++bit) {
        // A time whose flag is off takes no bytes in the block, so `p` stays put and the entry
        // keeps the time it had.
        if ((flags & (1 << bit)) == 0) continue;
        if (p + 4 > end) return;
        // The stored seconds are signed: 0xFFFFFFFF means one second before 1970.
        const auto seconds = static_cast<int32_t>(ReadLittle32(&extra[p]));
        *targets[bit] = UnixSecondsToFileTime(seconds);
        p += 4;
      }
      return;
    }
    offset += data_size + 4;
  }
}

// Checks both sizes in 64 bits, before GetArchiveEntry narrows them to 32 bits and before
// DecryptEntry allocates a buffer of the compressed size.
bool EntryTooLarge(const unz_file_info64& info) {
  return info.compressed_size > static_cast<uint64_t>(kMaxArchiveEntrySize) ||
         info.uncompressed_size > static_cast<uint64_t>(kMaxArchiveEntrySize);
}

std::u16string CurrentFolder() {
  const std::optional<std::string> current = common::CurrentFolder();
  if (!current) return std::u16string();
  std::u16string folder = Utf8ToWideReplacing(current->data(), current->size());
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

}  // namespace

// The state behind a handle. `open_entry` is the index being read, or -1 for none; while
// `open_decrypted` is set the data comes from `decrypted` and minizip has no entry open.
struct ArchiveReader {
  ~ArchiveReader() {
    if (archive != nullptr) {
      if (open_entry >= 0) unzCloseCurrentFile(archive);
      unzClose(archive);
    }
  }

  void CloseOpenEntry() {
    if (open_entry >= 0 && !open_decrypted) unzCloseCurrentFile(archive);
    open_entry = -1;
    open_decrypted = false;
    decrypted.clear();
  }

  int32_t EntryCount() {
    unz_global_info64 info;
    // A failure counts as no entries, so the range checks of the callers refuse each index from 0
    // up.
    if (unzGetGlobalInfo64(archive, &info) != UNZ_OK) return 0;
    return static_cast<int32_t>(std::min<ZPOS64_T>(info.number_entry, INT32_MAX));
  }

  int32_t CurrentIndex() {
    unz64_file_pos pos;
    // minizip has no position to give when it does not stand on an entry; -1 then makes PositionOn
    // start from the first one.
    if (unzGetFilePos64(archive, &pos) != UNZ_OK) return -1;
    return static_cast<int32_t>(pos.num_of_file);
  }

  // The directory can only be walked forwards. Going from 3 to 5 takes two steps, while going from
  // 5 to 3 starts again at 0 and takes three.
  bool PositionOn(int32_t index) {
    int32_t current = CurrentIndex();
    if (current < 0 || index < current) {
      if (unzGoToFirstFile(archive) != UNZ_OK) return false;
      current = 0;
    }
    while (current < index) {
      if (unzGoToNextFile(archive) != UNZ_OK) return false;
      ++current;
    }
    return true;
  }

  // minizip keeps the address of this member while the archive is open, so the reader has to stay
  // at one place on the heap; only the pointer to it moves.
  MemorySource source;
  unzFile archive = nullptr;
  int32_t open_entry = -1;
  ArchiveEntry cached_entry;
  // The index `cached_entry` belongs to, -1 before the first record is read.
  int32_t cached_index = -1;
  std::optional<std::string> password;
  std::u16string base_folder;
  // The data stream of the open entry.
  bool open_encrypted = false;
  // The bytes handed out so far; for a decrypted entry this is also the read position in
  // `decrypted`.
  uint64_t open_produced = 0;
  // The size the directory gives, compared with the bytes produced when the data ends.
  uint64_t open_expected = 0;
  // An encrypted entry is decrypted whole when opened, then handed out from here.
  bool open_decrypted = false;
  std::vector<uint8_t> decrypted;
};

ArchiveHandle::ArchiveHandle() = default;
ArchiveHandle::~ArchiveHandle() = default;

namespace {
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
}  // namespace

// Removes one part per pass and starts over, because a cut can expose another part to remove.
// "C:/../a/b.txt" becomes "/../a/b.txt", then "../a/b.txt", then "a/b.txt". Each change shortens
// the name, so the loop ends.
std::u16string SanitizeArchiveName(std::u16string name) {
  static const char16_t* const kParentMarks[] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == u':') {
      name.erase(0, 2);
      changed = true;
      continue;
    }
    if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) {
      name.erase(0, 1);
      changed = true;
      continue;
    }
    for (const char16_t* mark : kParentMarks) {
      const size_t at = name.find(mark);
      if (at != std::u16string::npos) {
        // Each mark has four characters, and all the text before it goes too: "a/b/../c.txt"
        // becomes "c.txt", unlike ArchiveFormOfPath, which would give "a/c.txt".
        name.erase(0, at + 4);
        changed = true;
        break;
      }
    }
    if (changed) continue;
    // A ".." left at the start or the end would still climb out of the extraction folder.
    if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && IsSeparator(name[2])) {
      name.erase(0, 3);
      changed = true;
    } else if (name == u".." || (name.size() >= 3 && name.compare(name.size() - 2, 2, u"..") == 0 &&
                                 IsSeparator(name[name.size() - 3]))) {
      // A name such as "a/.." becomes empty, while "a.." is kept because no separator stands
      // before its dots.
      name.clear();
    }
  }
  return name;
}

std::unique_ptr<ArchiveHandle> OpenArchiveFromMemory(const void* buffer, size_t length,
                                                     const char* password) {
  if (buffer == nullptr || length == 0) return nullptr;
  auto reader = std::make_unique<ArchiveReader>();
  // A null pointer leaves the password unset, and DecryptEntry then answers BadPassword without
  // reading any data.
  if (password != nullptr) reader->password = std::string(password);
  reader->base_folder = CurrentFolder();
  reader->source.data = static_cast<const uint8_t*>(buffer);
  reader->source.length = length;
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = OpenSource;
  functions.zread_file = ReadSource;
  functions.zwrite_file = WriteSource;
  functions.ztell64_file = TellSource;
  functions.zseek64_file = SeekSource;
  functions.zclose_file = CloseSource;
  functions.zerror_file = ErrorSource;
  functions.opaque = &reader->source;
  reader->archive = unzOpen2_64(&reader->source, &functions);
  if (reader->archive == nullptr) return nullptr;
  auto handle = std::make_unique<ArchiveHandle>();
  handle->kind = kArchiveOpenedForReading;
  handle->reader = std::move(reader);
  return handle;
}

ArchiveResult CloseArchive(std::unique_ptr<ArchiveHandle>& handle) {
  if (!handle) return ArchiveResult::BadArguments;
  if (handle->kind != kArchiveOpenedForReading || !handle->reader) {
    return ArchiveResult::WrongHandleKind;
  }
  // The caller's pointer becomes null only on this path; after an error the handle is still the
  // caller's.
  handle.reset();
  return ArchiveResult::Ok;
}

// Index -1 asks for the number of entries, which comes back as the `index` of an otherwise empty
// record.
ArchiveResult GetArchiveEntry(ArchiveHandle* handle, int32_t index, ArchiveEntry* entry) {
  if (handle == nullptr || entry == nullptr) return ArchiveResult::BadArguments;
  if (handle->kind != kArchiveOpenedForReading || !handle->reader) {
    return ArchiveResult::WrongHandleKind;
  }
  ArchiveReader& reader = *handle->reader;
  const int32_t count = reader.EntryCount();
  if (index < -1 || index >= count) return ArchiveResult::BadArguments;
  // This comes before the cache test on purpose: GetZipData counts on the entry being closed even
  // when the record is already known.
  reader.CloseOpenEntry();
  // A cached answer does not move the archive's current position.
  if (index != -1 && index == reader.cached_index) {
    *entry = reader.cached_entry;
    return ArchiveResult::Ok;
  }
  if (index == -1) {
    *entry = ArchiveEntry();
    entry->index = count;
    return ArchiveResult::Ok;
  }
  if (!reader.PositionOn(index)) return ArchiveResult::Corrupt;
  unz_file_info64 info;
  // Longer names are refused below; the last byte stays NUL in any case.
  char stored_name[kArchiveNameLength] = {};
  if (unzGetCurrentFileInfo64(reader.archive, &info, stored_name, sizeof(stored_name) - 1, nullptr,
                              0, nullptr, 0) != UNZ_OK) {
    return ArchiveResult::Corrupt;
  }
  if (EntryTooLarge(info)) return ArchiveResult::Corrupt;
  // A name the buffer cannot hold whole would come back cut, naming another file.
  if (info.size_filename > kArchiveNameLength - 1) return ArchiveResult::Corrupt;
  // A raw open checks the local header against the directory without starting to inflate.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(reader.archive, &method, &level, 1) != UNZ_OK) {
    return ArchiveResult::Corrupt;
  }
  std::vector<uint8_t> extra;
  // A null buffer asks for the size only. With zero or an error, `extra` stays empty and the DOS
  // time stands.
  const int extra_size = unzGetLocalExtrafield(reader.archive, nullptr, 0);
  if (extra_size > 0) {
    extra.resize(static_cast<size_t>(extra_size));
    const int got =
        unzGetLocalExtrafield(reader.archive, extra.data(), static_cast<unsigned>(extra_size));
    if (got != extra_size) {
      // The raw entry is closed on this way out as well, so that no entry stays open behind
      // `open_entry`.
      unzCloseCurrentFile(reader.archive);
      return ArchiveResult::ReadError;
    }
  }
  unzCloseCurrentFile(reader.archive);

  ArchiveEntry result;
  result.index = index;
  std::u16string name = Utf8ToWideReplacing(stored_name, std::strlen(stored_name));
  result.name = SanitizeArchiveName(name);
  result.attributes =
      AttributesFor(static_cast<uint32_t>(info.version), static_cast<uint32_t>(info.external_fa));
  const uint64_t time = DosDateToFileTime(static_cast<uint32_t>(info.dosDate));
  // All three times get the DOS time first; the extended block then replaces just those it holds,
  // so the order matters.
  result.access_time = result.creation_time = result.modification_time = time;
  ApplyExtendedTimestamps(extra, &result);
  result.compressed_size = static_cast<int32_t>(info.compressed_size);
  result.uncompressed_size = static_cast<int32_t>(info.uncompressed_size);
  // The cache is filled only after every step has succeeded, so a failed entry is read again next
  // time.
  reader.cached_entry = result;
  reader.cached_index = index;
  *entry = result;
  return ArchiveResult::Ok;
}

// On success the entry found is the current one, which ArchiveCurrentIndex then reports.
ArchiveResult LocateArchiveEntry(ArchiveHandle* handle, const char* name) {
  if (handle == nullptr || name == nullptr || handle->kind != kArchiveOpenedForReading ||
      !handle->reader) {
    return ArchiveResult::NotFound;
  }
  // The limit counts bytes, and GetZipData passes UTF-8: 86 characters of three bytes each make
  // 258 and are not found.
  if (std::strlen(name) >= 256) return ArchiveResult::NotFound;
  // Case sensitivity 2 folds ASCII letters only.
  if (unzLocateFile(handle->reader->archive, name, 2) != UNZ_OK) return ArchiveResult::NotFound;
  return ArchiveResult::Ok;
}

int32_t ArchiveCurrentIndex(ArchiveHandle* handle) {
  if (handle == nullptr || handle->kind != kArchiveOpenedForReading || !handle->reader) return -1;
  return handle->reader->CurrentIndex();
}

namespace {

// Reads the raw (still encrypted) data of the current entry and decrypts it with the archive's
// password into reader.decrypted. Debian's minizip cannot decrypt, so minizip only reads.
ArchiveResult DecryptEntry(ArchiveReader& reader, const unz_file_info64& info) {
  if (!reader.password) return ArchiveResult::BadPassword;
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(reader.archive, &method, &level, 1) != UNZ_OK)
    return ArchiveResult::Corrupt;
  std::vector<uint8_t> raw(static_cast<size_t>(info.compressed_size));
  size_t filled = 0;
  // One read may give less than asked for, so the loop goes on until the buffer is full. An early
  // end or an error leaves `filled` short, which is reported as Corrupt below.
  while (filled < raw.size()) {
    const unsigned request = static_cast<unsigned>(std::min<size_t>(raw.size() - filled, INT_MAX));
    const int got = unzReadCurrentFile(reader.archive, raw.data() + filled, request);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  unzCloseCurrentFile(reader.archive);
  if (filled != raw.size()) return ArchiveResult::Corrupt;
  // With a data descriptor (flag bit 3) the header checks the file time's high byte, else the
  // CRC's.
  const uint8_t check = (info.flag & 8) != 0 ? static_cast<uint8_t>(info.dosDate >> 8)
                                             : static_cast<uint8_t>(info.crc >> 24);
  switch (DecryptZipEntry(raw, *reader.password, check, static_cast<int>(info.compression_method),
                          info.uncompressed_size, static_cast<uint32_t>(info.crc),
                          &reader.decrypted)) {
    case ZipCryptoResult::kOk:
      return ArchiveResult::Ok;
    case ZipCryptoResult::kBadPassword:
      return ArchiveResult::BadPassword;
    default:
      return ArchiveResult::Corrupt;
  }
}

// Hands out the next part of a decrypted entry; MoreData while some is left.
ArchiveResult ServeDecrypted(ArchiveReader& reader, void* buffer, size_t size) {
  const size_t left = reader.decrypted.size() - static_cast<size_t>(reader.open_produced);
  const size_t part = std::min(left, size);
  // The caller may pass a null buffer with size 0, which must not reach memcpy.
  if (part > 0) std::memcpy(buffer, reader.decrypted.data() + reader.open_produced, part);
  reader.open_produced += part;
  if (part < left) return ArchiveResult::MoreData;
  reader.open_entry = -1;
  reader.open_decrypted = false;
  reader.decrypted.clear();
  return ArchiveResult::Ok;
}

}  // namespace

// The first call for an index opens the entry, and later calls with the same index carry on where
// the last one stopped. After Ok or an error the next call starts at the beginning.
ArchiveResult UnzipItemToMemory(ArchiveHandle* handle, int32_t index, void* buffer, size_t size) {
  if (handle == nullptr) return ArchiveResult::BadArguments;
  if (handle->kind != kArchiveOpenedForReading || !handle->reader) {
    return ArchiveResult::WrongHandleKind;
  }
  ArchiveReader& reader = *handle->reader;
  if ((buffer == nullptr && size > 0) || index < 0) return ArchiveResult::BadArguments;
  if (index != reader.open_entry) {
    reader.CloseOpenEntry();
    if (index >= reader.EntryCount()) return ArchiveResult::BadArguments;
    if (!reader.PositionOn(index)) return ArchiveResult::Corrupt;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(reader.archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      return ArchiveResult::Corrupt;
    }
    if (EntryTooLarge(info)) return ArchiveResult::Corrupt;
    const bool encrypted = (info.flag & 1) != 0;
    if (encrypted) {
      const ArchiveResult result = DecryptEntry(reader, info);
      if (result != ArchiveResult::Ok) return result;
      // The state is set only after decryption has succeeded; on failure `open_entry` is still -1
      // from CloseOpenEntry above.
      reader.open_entry = index;
      reader.open_encrypted = true;
      reader.open_decrypted = true;
      reader.open_produced = 0;
      reader.open_expected = info.uncompressed_size;
      return ServeDecrypted(reader, buffer, size);
    }
    reader.open_decrypted = false;
    const int opened = unzOpenCurrentFilePassword(reader.archive, nullptr);
    if (opened == UNZ_BADZIPFILE) return ArchiveResult::Corrupt;
    if (opened != UNZ_OK) {
      return encrypted ? ArchiveResult::BadPassword : ArchiveResult::InflateError;
    }
    reader.open_entry = index;
    reader.open_encrypted = encrypted;
    reader.open_produced = 0;
    reader.open_expected = info.uncompressed_size;
  }
  if (reader.open_decrypted) return ServeDecrypted(reader, buffer, size);
  const auto failure = [&reader] {
    return reader.open_encrypted ? ArchiveResult::BadPassword : ArchiveResult::InflateError;
  };
  // minizip returns the count as an int, so one call asks for at most INT_MAX bytes; a larger
  // entry is continued by further calls.
  const unsigned request = static_cast<unsigned>(std::min<size_t>(size, INT_MAX));
  const int got = unzReadCurrentFile(reader.archive, buffer, request);
  if (got < 0) {
    const ArchiveResult result = failure();
    reader.CloseOpenEntry();
    return result;
  }
  reader.open_produced += static_cast<uint64_t>(got);
  // The end is seen as soon as the last byte is out, so a buffer of exactly the entry's size gives
  // Ok, not MoreData. A 100-byte buffer for a 60-byte entry ends here too.
  if (unzeof(reader.archive) == 1) {
    // minizip compares the checksum when a fully read entry is closed, so the result of the close
    // decides whether the data was good.
    const int closed = unzCloseCurrentFile(reader.archive);
    reader.open_entry = -1;
    if (closed == UNZ_CRCERROR) return failure();
    if (closed != UNZ_OK || reader.open_produced != reader.open_expected) {
      return ArchiveResult::InflateError;
    }
    return ArchiveResult::Ok;
  }
  if (static_cast<unsigned>(got) < request) {
    // The data ended before the size the directory gives: never hand out a partial entry.
    const ArchiveResult result = failure();
    reader.CloseOpenEntry();
    return result;
  }
  // The entry stays open, and `open_entry` lets the next call with this index go on from here.
  return ArchiveResult::MoreData;
}

}  // namespace ui
