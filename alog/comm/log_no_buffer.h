// The staging buffer the appender uses: staged blocks carry magic 9, nothing is compressed.
#pragma once

#include "log_base_buffer.h"

// Supplies the three hooks LogBaseBuffer leaves open; of the two magic values, MagicAsyncStart's
// is the one StartBlock writes.
class LogNoBuffer : public LogBaseBuffer {
 public:
  LogNoBuffer(void* area, size_t size, bool compress = false,
              const std::string& pubkey = std::string())
      : LogBaseBuffer(area, size, compress, pubkey) {}
  ~LogNoBuffer() override = default;

  size_t Compress(const void*, size_t, void*, size_t out_len) override { return out_len; }

 protected:
  uint8_t MagicSyncStart() const override {
    return is_crypt_ ? LogCrypt::kMagicSyncCryptStart : LogCrypt::kMagicSyncStart;
  }
  // Either value lies in the range IsMagic accepts, so a later process recognises a block it finds
  // in the area.
  uint8_t MagicAsyncStart() const override {
    return is_crypt_ ? LogCrypt::kMagicAsyncCryptStart : LogCrypt::kMagicAsyncStart;
  }
};
