#include "device/md5_context.h"

#include <openssl/evp.h>

namespace ovdev {

struct Md5Context::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
  bool finished = false;
  Digest digest{};
};

Md5Context::Md5Context() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr) == 1;
}

Md5Context::~Md5Context() { EVP_MD_CTX_free(impl_->ctx); }

void Md5Context::Update(const void* data, size_t length) {
  if (impl_->finished || !impl_->ok || length == 0) return;
  impl_->ok = EVP_DigestUpdate(impl_->ctx, data, length) == 1;
}

const Md5Context::Digest& Md5Context::Finish() {
  if (!impl_->finished) {
    impl_->finished = true;
    unsigned int size = 0;
    if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, impl_->digest.data(), &size) != 1 ||
        size != impl_->digest.size()) {
      impl_->digest.fill(0);
    }
  }
  return impl_->digest;
}

std::string Md5Context::Text() { return HexDigest(Finish().data()); }

Md5Context::Digest Md5Context::Of(const void* data, size_t length) {
  Md5Context context;
  context.Update(data, length);
  return context.Finish();
}

std::string Md5Context::TextOf(const std::string& data) {
  Md5Context context;
  context.Update(data);
  return context.Text();
}

std::string HexDigest(const uint8_t digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (int i = 0; i < 16; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace ovdev
