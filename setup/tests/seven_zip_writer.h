/*
 * Builds a 7z archive in memory as one string: a fixed start of 32 bytes, the entries' data back
 * to back, then the header that describes them. Build walks the same entries several times in the
 * same order, because a reader matches sizes, checksums, names and attributes by position alone.
 * The header is finished before the start, which holds its size and checksum. WithHeaderAt edits a
 * finished archive and relies on the byte layout that Build and Empty share.
 */
#pragma once

// Writes small 7z archives by hand (stored data, plain headers), so tests can make entries the
// 7z tool never would: hostile names, links and devices, sizes that lie.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace setup_test {

struct HandMadeEntry {
  std::u16string name;
  std::string data;
  // Unix file type and permissions; a folder when S_ISDIR.
  uint32_t mode = S_IFREG | 0644;
  // The decoded size written into the header; -1 writes the real one.
  int64_t declared_size = -1;
};

class HandMade7z {
 public:
  static std::string Build(const std::vector<HandMadeEntry>& entries) {
    std::string packed;
    // Only entries with data get a stream. The pointers refer into `entries`, which stays
    // unchanged during the call.
    std::vector<const HandMadeEntry*> streams;
    for (const HandMadeEntry& entry : entries) {
      if (!entry.data.empty()) {
        streams.push_back(&entry);
        packed += entry.data;
      }
    }
    std::string header;
    header += '\x01';  // header
    if (!streams.empty()) {
      header += '\x04';  // main streams
      header += '\x06';  // pack info
      // Pack position 0: the data begins right behind the 32-byte start.
      Number(&header, 0);
      Number(&header, streams.size());
      header += '\x09';
      for (const HandMadeEntry* entry : streams) Number(&header, entry->data.size());
      header += '\x00';
      header += '\x07';  // unpack info
      header += '\x0B';
      Number(&header, streams.size());
      header += '\x00';
      for (size_t i = 0; i < streams.size(); ++i) {
        // Every stream has a folder of its own with the copy method, so its packed bytes are its
        // contents.
        Number(&header, 1);  // one coder
        header += '\x01';    // id of one byte, simple
        header += '\x00';    // copy
      }
      header += '\x0C';
      for (const HandMadeEntry* entry : streams) {
        // Only this number can lie; the packed size and the CRC follow the real data. "abc" with a
        // declared size of 1000 is written as 3 packed bytes, 1000 decoded ones and the CRC of
        // "abc".
        Number(&header, entry->declared_size >= 0 ? static_cast<uint64_t>(entry->declared_size)
                                                  : entry->data.size());
      }
      header += '\x00';
      header += '\x08';  // sub-streams: one per folder, with its CRC
      header += '\x0A';
      header += '\x01';
      for (const HandMadeEntry* entry : streams) UInt32(&header, Crc32(entry->data));
      header += '\x00';
      header += '\x00';
    }
    header += '\x05';  // files
    Number(&header, entries.size());
    // The leading zero says that the names follow inline. It is built by count, since a literal
    // would end at the zero.
    std::string names(1, '\x00');
    for (const HandMadeEntry& entry : entries) {
      for (char16_t c : entry.name) UInt16(&names, c);
      UInt16(&names, 0);
    }
    Property(&header, 0x11, names);
    std::vector<bool> empty_stream;
    bool any_empty = false;
    for (const HandMadeEntry& entry : entries) {
      empty_stream.push_back(entry.data.empty());
      any_empty = any_empty || entry.data.empty();
    }
    if (any_empty) {
      Property(&header, 0x0E, Bits(empty_stream));
      // One bit for each entry without data, not for each entry. A file with data, a folder and an
      // empty file give empty_stream 0,1,1 (0x60) and empty_file 0,1 (0x40).
      std::vector<bool> empty_file;
      for (const HandMadeEntry& entry : entries) {
        if (entry.data.empty()) empty_file.push_back(!S_ISDIR(entry.mode));
      }
      Property(&header, 0x0F, Bits(empty_file));
    }
    std::string attributes("\x01\x00", 2);
    for (const HandMadeEntry& entry : entries) {
      uint32_t windows = S_ISDIR(entry.mode) ? 0x10 : 0x20;
      // The Unix mode sits in the upper 16 bits, and 0x8000 tells the reader it is there. A
      // regular file with 0644 is 0x81A4, so the value is 0x81A48020.
      UInt32(&attributes, windows | 0x8000 | (entry.mode << 16));
    }
    Property(&header, 0x15, attributes);
    header += '\x00';
    header += '\x00';

    std::string start;
    // The header's offset counts from the end of the 32-byte start, so it equals the size of the
    // packed data.
    UInt64(&start, packed.size());
    UInt64(&start, header.size());
    UInt32(&start, Crc32(header));
    std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    UInt32(&archive, Crc32(start));
    return archive + start + packed + header;
  }

  // An archive of no entries: the signature header alone.
  static std::string Empty() {
    const std::string start(20, '\0');
    std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    UInt32(&archive, Crc32(start));
    return archive + start;
  }

  // `archive` with its start header naming another place and size for the header, its checksum
  // made to match.
  static std::string WithHeaderAt(std::string archive, uint64_t offset, uint64_t size) {
    // Bytes 8-11 hold the start's checksum, 12-19 the offset, 20-27 the size and 28-31 the
    // header's CRC, which is kept as it was. An archive shorter than 28 bytes makes substr throw.
    std::string start;
    UInt64(&start, offset);
    UInt64(&start, size);
    start += archive.substr(28, 4);
    std::string crc;
    UInt32(&crc, Crc32(start));
    archive.replace(8, 4, crc);
    archive.replace(12, 20, start);
    return archive;
  }

  static uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  }

 private:
  // The count of leading one bits in the first byte tells how many bytes follow, low byte first;
  // the bits left over hold the value's top part. 300 does not fit in 7 bits but fits in 14, so it
  // becomes 0x81 0x2C. From 2^56 on, the first byte is 0xFF and eight bytes follow.
  static void Number(std::string* out, uint64_t value) {
    unsigned char first = 0;
    unsigned char mask = 0x80;
    int i = 0;
    for (; i < 8; ++i) {
      if (value < (uint64_t{1} << (7 * (i + 1)))) {
        first |= static_cast<unsigned char>(value >> (8 * i));
        break;
      }
      first |= mask;
      mask >>= 1;
    }
    out->push_back(static_cast<char>(first));
    for (; i > 0; --i) {
      out->push_back(static_cast<char>(value & 0xFF));
      value >>= 8;
    }
  }
  static void UInt16(std::string* out, uint16_t value) {
    for (int i = 0; i < 2; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  static void UInt32(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  static void UInt64(std::string* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  // The first entry takes the highest bit of the first byte; unused bits at the end stay zero.
  static std::string Bits(const std::vector<bool>& bits) {
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
  }
  static void Property(std::string* out, unsigned char id, const std::string& body) {
    out->push_back(static_cast<char>(id));
    Number(out, body.size());
    *out += body;
  }
};

}  // namespace setup_test
