#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/md5.h"

namespace ovdev {

// MD5 (RFC 1321) as the device identity uses it. Finish is idempotent: a second call returns the
// same digest, and updates after it are ignored.
class Md5Context {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  void Update(const void* data, size_t length);
  void Update(const std::string& data) { Update(data.data(), data.size()); }
  const Digest& Finish();
  // The digest as 32 lower-case hexadecimal digits (finishes first).
  std::string Text();

  // One-shot helpers.
  static Digest Of(const void* data, size_t length);
  static std::string TextOf(const std::string& data);

 private:
  common::MD5Context context_;
  bool finished_ = false;
  Digest digest_{};
};

// 16 digest bytes as 32 lower-case hexadecimal digits ("%02x" per byte, in order).
std::string HexDigest(const uint8_t digest[16]);

}  // namespace ovdev
