/*
 * Finds one disk serial by trying four query methods of a DiskProbe and writes it into the
 * caller's fixed buffer. ReadDiskSerial clears the buffer and runs the methods in order until one
 * reports an answer, which may come without a serial. The methods share the buffer as their state:
 * an empty first character means that no serial has been taken yet, and the first usable one is
 * kept. Identify replies go through TakeIdentifySerial, while storage texts are decoded and then
 * stored as clean text or hexadecimal.
 */
#include "device/disk_serial_reader.h"

#include <cstring>

#include "common/hex.h"
#include "device/device_settings.h"

namespace ovdev {
namespace {

constexpr int kMaxDrives = 16;
constexpr size_t kMaxText = kDiskSerialBufferSize - 1;
constexpr size_t kMaxStorageText = 999;

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSerialChar(unsigned char c) { return IsAsciiAlnum(c) || c == ' ' || c == '-'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Cuts the text at 259 characters, which leaves room for the terminator in the 260-byte buffer.
void PutText(const std::string& text, char* result) {
  size_t length = std::min(text.size(), kMaxText);
  std::memcpy(result, text.data(), length);
  result[length] = '\0';
}

// The last rule of the storage query: a clean text goes in as it is, anything else as hex.
void PutStorageText(const std::string& text, char* result) {
  bool clean = !text.empty();
  // One character outside letters, digits, space and hyphen turns the whole text into hexadecimal:
  // "AB_1" is stored as "41425F31".
  for (unsigned char c : text) clean = clean && IsSerialChar(c);
  if (clean) {
    PutText(text, result);
  } else {
    std::string hex = HexEncodeBytes(reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<int>(text.size()));
    PutText(hex.substr(0, kMaxText), result);
  }
}

}  // namespace

std::string HexEncodeBytes(const uint8_t* bytes, int count) {
  if (!bytes) return std::string();
  size_t length =
      count < 0 ? std::strlen(reinterpret_cast<const char*>(bytes)) : static_cast<size_t>(count);
  return common::HexEncode(bytes, length, common::HexCase::kUpper);
}

// The serial's characters are packed high byte first, so a word 0x4142 reads as "AB". Ten words
// give 20 characters, and the 21st byte stays NUL. `result` must already be terminated, because
// its first character is tested.
void TakeIdentifySerial(const uint16_t* words, char* result) {
  char serial[21] = {};
  for (int i = 0; i < 10; ++i) {
    serial[2 * i] = static_cast<char>(words[10 + i] >> 8);
    serial[2 * i + 1] = static_cast<char>(words[10 + i] & 0xFF);
  }
  for (int i = 19; i >= 1 && serial[i] == ' '; --i) serial[i] = '\0';
  if (result[0] != '\0') return;
  // A left-aligned serial has its first character at index 0, a right-aligned one its last at
  // index 19. If neither is a letter or digit the field counts as blank, and a later drive may
  // still fill the buffer. Leading spaces of a right-aligned serial are kept.
  if (IsAsciiAlnum(static_cast<unsigned char>(serial[0])) ||
      IsAsciiAlnum(static_cast<unsigned char>(serial[19]))) {
    PutText(std::string(serial, strnlen(serial, 20)), result);
  }
}

std::string DecodeStorageSerial(const std::string& text) {
  // Bounded to the text: whatever lies behind it counts as the NUL padding, value 0.
  const std::string t = text.substr(0, std::min(text.find('\0'), kMaxStorageText));
  const size_t length = t.size();
  const auto at = [&](size_t k) { return k < length ? t[k] : '\0'; };
  const auto pair = [&](size_t k) { return 16 * HexDigitValue(at(k)) + HexDigitValue(at(k + 1)); };
  std::string decoded;
  for (size_t i = 0; i < length; i += 4) {
    // Each group of four digits holds two characters in swapped order, so the second pair is
    // decoded first: "44573231" becomes "WD12". A pair of value 0 adds nothing.
    for (size_t k : {i + 2, i}) {
      int value = pair(k);
      if (value > 0) decoded.push_back(static_cast<char>(value));
    }
  }
  const size_t half = length / 2;
  // Characters that are no hexadecimal digits count as 0, so a plain serial normally fails this
  // test or the next one: "WD12" decodes to 0x12 and 0x0D, which are not serial characters, and
  // the text is returned unchanged. A single character has no half and also stays as it is.
  bool use_decoded = half > 0 && decoded.size() >= half;
  for (size_t i = 0; use_decoded && i < half; ++i) {
    use_decoded = IsSerialChar(static_cast<unsigned char>(decoded[i]));
  }
  return use_decoded ? decoded : t;
}

int ReadDiskSmartAdmin(const DiskProbe& probe, char* result) {
  int answered = 0;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    uint16_t words[256] = {};
    if (!probe.SmartIdentify(drive, words)) continue;
    // The loop goes on after an answer, because this drive may have had no usable serial; once the
    // buffer is filled, later drives no longer change it.
    TakeIdentifySerial(words, result);
    answered = 1;
  }
  return answered;
}

int ReadDiskScsiMiniport(const DiskProbe& probe, char* result) {
  int answered = 0;
  for (int controller = 0; controller < kMaxDrives; ++controller) {
    for (int target = 0; target < 2; ++target) {
      uint16_t words[256] = {};
      if (!probe.ScsiMiniportIdentify(controller, target, words)) continue;
      if ((words[27] & 0xFF) == 0) continue;  // no model number: nothing behind this target
      TakeIdentifySerial(words, result);
      answered = 1;
    }
  }
  return answered;
}

// Unlike the identify methods, this stops at the first drive that answers. The medium's serial is
// used only if the storage serial left the buffer empty, and an existing drive 0 with neither
// still ends the search with an empty text.
int ReadDiskStorageQuery(const DiskProbe& probe, char* result) {
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    int answered = 0;
    std::string text;
    if (probe.QueryStorageSerial(drive, &text)) {
      if (result[0] == '\0') PutStorageText(DecodeStorageSerial(text), result);
      answered = 1;
    }
    std::string media;
    if (probe.QueryMediaSerial(drive, &media) && result[0] == '\0') {
      PutStorageText(media.substr(0, media.find('\0')), result);
      answered = 1;
    }
    if (answered) return 1;
  }
  return 0;
}

int ReadDiskSmartIdentify(const DiskProbe& probe, char* result) {
  int answered = 0;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    uint16_t words[256] = {};
    if (!probe.SmartIdentifyPassThrough(drive, words)) continue;
    TakeIdentifySerial(words, result);
    answered = 1;
  }
  return answered;
}

int ReadDiskSerial(const DiskProbe& probe, char* result) {
  // Has to come before the methods, since they write only into an empty buffer and old content
  // would pass for a found serial.
  std::memset(result, 0, kDiskSerialBufferSize);
  int answered = ReadDiskSmartAdmin(probe, result);
  if (!answered) answered = ReadDiskScsiMiniport(probe, result);
  if (!answered) answered = ReadDiskStorageQuery(probe, result);
  if (!answered) answered = ReadDiskSmartIdentify(probe, result);
  return answered;
}

int ReadDiskSerial(char* result) {
  // Built anew for each call, so a machine_root changed through SetDeviceSettings applies from the
  // next call on.
  DiskProbe probe(GetDeviceSettings().machine_root);
  return ReadDiskSerial(probe, result);
}

}  // namespace ovdev
