/*
 * Reads a 7z archive from memory through libarchive, entry by entry, and maps failures to
 * PayloadResult codes. Open must succeed first; each NextEntry then moves to an entry, whose data
 * ReadData may decode before the next move, given the size NextEntry reported. Failures go through
 * Fail, which keeps code and text for the caller. The free functions count entries, judge stored
 * names and choose file modes.
 */
#include "setup/window/payload_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <locale.h>
#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

// Names of 7z entries are UTF-16 and are turned into the character type of the calling thread;
// under "C" every non-ASCII name would be lost.
class ScopedUtf8CharacterType {
 public:
  // uselocale changes the calling thread alone, so other threads keep their locale. If newlocale
  // fails, nothing is switched and the destructor has nothing to undo.
  ScopedUtf8CharacterType() {
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~ScopedUtf8CharacterType() {
    if (!utf8_) return;
    // The old locale goes back first, since a locale still in use must not be freed.
    uselocale(previous_);
    freelocale(utf8_);
  }
  ScopedUtf8CharacterType(const ScopedUtf8CharacterType&) = delete;
  ScopedUtf8CharacterType& operator=(const ScopedUtf8CharacterType&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

// Signature 6 bytes, version 2, checksum 4, then the 20 bytes that checksum covers: the header's
// offset 8, length 8 and own checksum 4.
constexpr size_t kSignatureHeaderSize = 32;

// Starts at the last byte, the most significant: 34 12 (hex) with count 2 gives 0x1234. Count may
// be at most 8.
uint64_t LittleEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// The 7z signature header names where the archive's header lies. The decoder trusts those
// numbers (it allocates what they say, and tries to recover from a bad checksum), so they are
// checked first: a damaged start header, or a header outside the bytes we have, is refused.
int32_t CheckStartHeader(const uint8_t* data, size_t size, std::string* error) {
  static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  // The size is tested first, so a short buffer is not read past its end.
  if (size < kSignatureHeaderSize || !std::equal(kSignature, kSignature + 6, data)) {
    return kPayloadOk;  // not a 7z: the decoder says so itself
  }
  if (crc32(0, data + 12, 20) != LittleEndian(data + 8, 4)) {
    *error = "Damaged 7-Zip start header";
    return kPayloadCrcError;
  }
  const uint64_t offset = LittleEndian(data + 12, 8);
  const uint64_t length = LittleEndian(data + 20, 8);
  const uint64_t room = size - kSignatureHeaderSize;
  // The offset counts from the end of the signature header. Subtracting avoids a sum that could
  // wrap: with 100 bytes of room, offset 90 and length 20 fail because 20 > 10, and an offset
  // above 100 fails before the subtraction.
  if (offset > room || length > room - offset) {
    *error = "7-Zip header lies beyond the archive";
    return kPayloadArchiveError;
  }
  return kPayloadOk;
}

bool Contains(const char* text, const char* part) {
  return text && std::string(text).find(part) != std::string::npos;
}

}  // namespace

PayloadArchive::PayloadArchive() = default;

PayloadArchive::~PayloadArchive() {
  if (archive_) archive_read_free(archive_);
}

void PayloadArchive::Fail(int32_t code, const std::string& error) {
  failure_code_ = code;
  error_ = error;
}

// The order matters: lack of memory first, then the words of the message, and EILSEQ last and only
// while opening, because later it does not mean a foreign format.
int32_t PayloadArchive::CodeOfLibraryFailure(bool opening) const {
  const char* text = archive_error_string(archive_);
  const int number = archive_errno(archive_);
  if (number == ENOMEM) return kPayloadNoMemory;
  if (Contains(text, "CRC") || Contains(text, "Damaged")) return kPayloadCrcError;
  if (Contains(text, "supported")) return kPayloadUnsupported;  // "unsupported", "not supported"
  // The library reports "not an archive of this format" as EILSEQ on Linux.
  if (opening && number == EILSEQ) return kPayloadNoArchive;
  return kPayloadArchiveError;
}

int32_t PayloadArchive::Open(const uint8_t* data, size_t size) {
  std::string header_error;
  if (const int32_t code = CheckStartHeader(data, size, &header_error)) {
    Fail(code, header_error);
    return failure_code_;
  }
  ScopedUtf8CharacterType utf8;
  archive_ = archive_read_new();
  if (!archive_) {
    Fail(kPayloadNoMemory, "out of memory");
    return failure_code_;
  }
  archive_read_support_format_7zip(archive_);
  // On failure the handle stays in archive_, because the message is read from it; the destructor
  // frees it.
  if (archive_read_open_memory(archive_, data, size) != ARCHIVE_OK) {
    const char* text = archive_error_string(archive_);
    Fail(CodeOfLibraryFailure(true), text ? text : "cannot open");
    return failure_code_;
  }
  return kPayloadOk;
}

PayloadArchive::Next PayloadArchive::NextEntry(PayloadEntry* entry) {
  if (!archive_) {
    Fail(kPayloadArchiveError, "not open");
    return Next::kFailed;
  }
  // Must last until the name has been fetched below, as the conversion depends on the thread's
  // character type.
  ScopedUtf8CharacterType utf8;
  struct archive_entry* header = nullptr;
  const int status = archive_read_next_header(archive_, &header);
  if (status == ARCHIVE_EOF) return Next::kEnd;
  // A warning is a name that cannot be decoded; the entry itself is readable.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    const char* text = archive_error_string(archive_);
    Fail(CodeOfLibraryFailure(false), text ? text : "damaged header");
    return Next::kFailed;
  }
  // A name that cannot be converted comes back null and is stored empty, which IsSafePayloadName
  // refuses.
  const char* name = archive_entry_pathname_utf8(header);
  entry->name = name ? name : "";
  switch (archive_entry_filetype(header)) {
    case AE_IFREG:
      entry->kind = PayloadEntry::Kind::kFile;
      break;
    case AE_IFDIR:
      entry->kind = PayloadEntry::Kind::kFolder;
      break;
    default:
      entry->kind = PayloadEntry::Kind::kOther;
  }
  entry->permissions = archive_entry_perm(header);
  entry->size = archive_entry_size_is_set(header) ? archive_entry_size(header) : -1;
  return Next::kEntry;
}

bool PayloadArchive::ReadData(std::string* out, int64_t declared_size, int64_t limit) {
  out->clear();
  // Checked before the reserve below, so a header cannot make it allocate more than the limit.
  if (declared_size > limit) {
    Fail(kPayloadNoMemory, "entry size out of bounds");
    return false;
  }
  const uint64_t bound = static_cast<uint64_t>(declared_size < 0 ? limit : declared_size);
  try {
    out->reserve(static_cast<size_t>(std::max<int64_t>(declared_size, 0)));
    for (;;) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(archive_, &block, &length, &offset);
      if (status == ARCHIVE_EOF) break;
      // Anything but OK is a failure: a bad CRC comes as a warning.
      if (status != ARCHIVE_OK) {
        const char* text = archive_error_string(archive_);
        Fail(kPayloadEntryFailed, text ? text : "cannot decode");
        return false;
      }
      // Blocks must move forward and stay within bound. With 10 bytes declared and 6 held, a block
      // of 2 at offset 8 passes and the gap becomes two zeros; a block of 3 would end at 11 and is
      // refused.
      if (offset < 0 || static_cast<uint64_t>(offset) < out->size() ||
          static_cast<uint64_t>(offset) + length > bound) {
        Fail(kPayloadEntryFailed, "entry data beyond its declared size");
        return false;
      }
      out->resize(static_cast<size_t>(offset));  // a hole reads as zeros
      out->append(static_cast<const char*>(block), length);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    // clear keeps the capacity, so the memory is given back explicitly.
    out->shrink_to_fit();
    Fail(kPayloadNoMemory, "out of memory");
    return false;
  }
  // Only a shorter result can get here, since the loop refuses data beyond the bound. Without a
  // declared size, whatever was decoded counts.
  if (declared_size >= 0 && static_cast<int64_t>(out->size()) != declared_size) {
    Fail(kPayloadEntryFailed, "entry shorter than its header says");
    return false;
  }
  return true;
}

int64_t CountPayloadEntries(const uint8_t* data, size_t size, int32_t* code, std::string* error) {
  PayloadArchive archive;
  if (archive.Open(data, size) != kPayloadOk) {
    *code = archive.failure_code();
    *error = archive.error();
    return -1;
  }
  // Folders and other kinds count too, and no data is decoded. An archive without entries gives 0,
  // not -1.
  int64_t count = 0;
  PayloadEntry entry;
  for (;;) {
    switch (archive.NextEntry(&entry)) {
      case PayloadArchive::Next::kEntry:
        ++count;
        break;
      case PayloadArchive::Next::kEnd:
        return count;
      case PayloadArchive::Next::kFailed:
        *code = archive.failure_code();
        *error = archive.error();
        return -1;
    }
  }
}

bool IsSafePayloadName(const std::u16string& stored) {
  std::u16string name = stored;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  if (name.empty() || name[0] == u'/') return false;
  if (name.size() >= 2 && name[1] == u':') return false;
  // Drops one slash only: "dir/" passes as "dir", while "dir//" leaves an empty last part and is
  // refused.
  if (name.back() == u'/') name.pop_back();
  size_t start = 0;
  for (;;) {
    const size_t end = name.find(u'/', start);
    // For the last part end is npos, and substr cuts the huge count down to the rest of the name.
    const std::u16string part = name.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

mode_t PayloadFileMode(mode_t stored, const std::string& data) {
  mode_t mode = stored & 0755;
  // A file stored without any read bit would be unreadable, so mode 0 becomes 0644.
  if ((mode & 0444) == 0) mode |= 0644;
  // Execute bits follow the read bits: 0644 becomes 0755 and 0640 becomes 0750. The literal is
  // split because the E would otherwise be read as part of the hex escape. Data shorter than the
  // prefix just does not match.
  if ((mode & 0111) == 0 && (data.compare(0, 4,
                                          "\x7f"
                                          "ELF") == 0 ||
                             data.compare(0, 2, "#!") == 0)) {
    mode |= (mode & 0444) >> 2;
  }
  return mode;
}
