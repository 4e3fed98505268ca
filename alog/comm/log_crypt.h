// Writes and reads the 8-byte block header of the staging area. Nothing is enciphered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class LogCrypt {
 public:
  static constexpr size_t kHeaderLen = 8;
  static constexpr uint8_t kMagicSyncStart = 8;
  static constexpr uint8_t kMagicAsyncStart = 9;
  static constexpr uint8_t kMagicSyncCryptStart = 6;
  static constexpr uint8_t kMagicAsyncCryptStart = 7;
  static constexpr uint8_t kMagicLowest = 6;
  static constexpr uint8_t kMagicHighest = 13;
  static constexpr uint8_t kTailer = 0x00;

  explicit LogCrypt(const std::string& pubkey = std::string());
  virtual ~LogCrypt() = default;

  bool IsCrypt() const { return is_crypt_; }
  static bool IsMagic(uint8_t magic) { return magic >= kMagicLowest && magic <= kMagicHighest; }

  // Writes magic, sequence 0, text length 0 and 0x0A into `header` (kHeaderLen bytes).
  void SetHeaderInfo(char* header, uint8_t magic);
  // Reads the text length (bytes 3-6, little-endian) and remembers the sequence (bytes 1-2).
  uint32_t GetLogLen(const char* header);
  static void UpdateLogLen(char* header, uint32_t add_len);

  uint16_t seq() const { return seq_; }

 private:
  uint16_t seq_ = 0;
  bool is_crypt_ = false;
};
