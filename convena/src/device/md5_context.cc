/*
 * Wraps the common MD5 routines so that a context is finished once and its digest kept; the text
 * form and the one-shot helpers all go through Finish.
 */
#include "device/md5_context.h"

#include <algorithm>

#include "common/hex.h"

namespace ovdev {

Md5Context::Md5Context() { common::MD5Init(&context_); }

void Md5Context::Update(const void* data, size_t length) {
  // A zero length returns before data is used, so data may then be null.
  if (finished_ || length == 0) return;
  common::MD5Update(&context_, data, length);
}

const Md5Context::Digest& Md5Context::Finish() {
  if (!finished_) {
    finished_ = true;
    common::MD5Digest digest;
    common::MD5Final(&digest, &context_);
    std::copy(std::begin(digest.a), std::end(digest.a), digest_.begin());
  }
  return digest_;
}

std::string Md5Context::Text() { return HexDigest(Finish().data()); }

Md5Context::Digest Md5Context::Of(const void* data, size_t length) {
  Md5Context context;
  context.Update(data, length);
  // Returned by value: the digest is copied before the local context goes away.
  return context.Finish();
}

std::string Md5Context::TextOf(const std::string& data) {
  Md5Context context;
  context.Update(data);
  return context.Text();
}

std::string HexDigest(const uint8_t digest[16]) { return common::HexEncode(digest, 16); }

}  // namespace ovdev
