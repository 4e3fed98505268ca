// The staging block: an 8-byte header, the staged text and a one-byte tailer written when the
// block is taken out. The owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "autobuffer.h"
#include "log_crypt.h"
#include "ptrbuffer.h"

class LogBaseBuffer {
 public:
  LogBaseBuffer(void* area, size_t size, bool compress, const std::string& pubkey);
  virtual ~LogBaseBuffer() = default;
  LogBaseBuffer(const LogBaseBuffer&) = delete;
  LogBaseBuffer& operator=(const LogBaseBuffer&) = delete;

  virtual size_t Compress(const void* src, size_t in_len, void* dst, size_t out_len) = 0;
  // Takes the staged text out into `out` and zeroes the area.
  virtual void Flush(AutoBuffer& out);
  virtual bool StartBlock();

  // Appends to the staged block.
  bool Write(const void* data, size_t length);
  // Copies the text into `out` unchanged, with no header.
  bool Write(const void* data, size_t length, AutoBuffer& out);

  PtrBuffer& GetData() { return buff_; }
  // How many bytes from the area's start may be non-zero: what Flush and StartBlock zero.
  size_t dirty_length() const { return dirty_; }

 protected:
  virtual uint8_t MagicSyncStart() const = 0;
  virtual uint8_t MagicAsyncStart() const = 0;

  PtrBuffer buff_;
  bool is_compress_;
  std::unique_ptr<LogCrypt> log_crypt_;
  bool is_crypt_;
  int32_t remain_nocrypt_len_ = 0;
  // Beyond it the area is all zeros, so emptying it zeroes only what was used; unknown (the whole
  // area) for an area taken over from a file.
  size_t dirty_ = 0;

 private:
  void Clear();
};
