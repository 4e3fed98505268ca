// The method classes behind `Encrypt_Impl`: pass-through, stream cipher, block ciphers and
// digests. Each template is instantiated for the ids of its family only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "crypto/encrypt_impl.h"

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_st EVP_MD;

namespace obase {

namespace internal {

struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const;
};
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const;
};
struct DigestDeleter {
  void operator()(EVP_MD* digest) const;
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherDeleter>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;
using DigestPtr = std::unique_ptr<EVP_MD, DigestDeleter>;

// The cipher or digest of a method id from the kit's own library context; null when the id
// names none or the algorithm is unavailable.
CipherPtr FetchCipher(int id);
DigestPtr FetchDigest(int id);

// The key text as the cipher uses it: at most 15 bytes become their MD5 in hex; for keys longer
// than 16 bytes the text is widened by hex encoding until long enough; then it is cut to
// `key_length`.
std::string NormalizeKey(const std::string& key, size_t key_length);

// 32 lower-case hex digits from the random generator; false when it cannot be seeded.
bool CreateRandomKeyText(std::string& key);

// What every method does the same way.
class MethodBase : public EncryptMethodInterface {
 public:
  explicit MethodBase(int id) : id_(id) {}
  int GetMethodType() const override { return id_; }
  bool Encrypt(const std::string& input, std::string& output) override;
  bool Encrypt(std::string& text) override;
  bool Decrypt(const std::string& input, std::string& output) override;
  bool Decrypt(std::string& text) override;
  bool ReservedOperation(void*) override { return false; }
  using EncryptMethodInterface::Decrypt;
  using EncryptMethodInterface::Encrypt;

 private:
  const int id_;
};

class DummyMethod : public MethodBase {
 public:
  explicit DummyMethod(int id) : MethodBase(id) {}
  bool SetEncryptKey(const std::string&) override { return true; }
  bool SetDecryptKey(const std::string&) override { return true; }
  bool SetEncryptIV(const std::string&) override { return true; }
  bool SetDecryptIV(const std::string&) override { return true; }
  bool SetEncryptPadding(bool, int) override { return true; }
  bool SetDecryptPadding(bool, int) override { return true; }
  bool Encrypt(const void* data, size_t size, std::string& output) override;
  bool Decrypt(const void* data, size_t size, std::string& output) override;
  bool CreateKey(std::string& encrypt_key, std::string& decrypt_key) override;
  using MethodBase::Decrypt;
  using MethodBase::Encrypt;
};

class HashMethod : public MethodBase {
 public:
  explicit HashMethod(int id);
  ~HashMethod() override;
  bool SetEncryptKey(const std::string&) override { return true; }
  bool SetDecryptKey(const std::string&) override { return true; }
  bool SetEncryptIV(const std::string&) override { return true; }
  bool SetDecryptIV(const std::string&) override { return true; }
  bool SetEncryptPadding(bool, int) override { return true; }
  bool SetDecryptPadding(bool, int) override { return true; }
  bool Encrypt(const void* data, size_t size, std::string& output) override;
  bool Decrypt(const void*, size_t, std::string&) override { return false; }
  bool Decrypt(const std::string&, std::string&) override { return false; }
  bool Decrypt(std::string&) override { return false; }
  bool CreateKey(std::string&, std::string&) override { return false; }
  using MethodBase::Encrypt;

 private:
  DigestPtr digest_;
};

// Shared key, IV and padding of the cipher methods.
class CipherMethod : public MethodBase {
 public:
  explicit CipherMethod(int id);
  ~CipherMethod() override;
  bool SetEncryptIV(const std::string& iv) override { return SetIV(iv); }
  bool SetDecryptIV(const std::string& iv) override { return SetIV(iv); }
  bool SetEncryptPadding(bool apply, int padding) override { return SetPadding(apply, padding); }
  bool SetDecryptPadding(bool apply, int padding) override { return SetPadding(apply, padding); }
  bool CreateKey(std::string& encrypt_key, std::string& decrypt_key) override;

 protected:
  bool SetIV(const std::string& iv);
  bool SetPadding(bool apply, int padding);
  // Stores the normalised key; false without a cipher.
  bool StoreKey(const std::string& key);
  // The IV bytes for initialisation: null when the IV text is empty.
  const unsigned char* IVBytes() const;
  // False when the IV text is not empty but shorter than the cipher's IV.
  bool IVUsable() const;

  CipherPtr cipher_;
  std::string key_;
  bool key_set_ = false;
  std::string iv_;
  bool apply_padding_ = false;
  bool padding_ = false;
};

class SymmetryKeyMethod : public CipherMethod {
 public:
  explicit SymmetryKeyMethod(int id) : CipherMethod(id) {}
  bool SetEncryptKey(const std::string& key) override { return StoreKey(key); }
  bool SetDecryptKey(const std::string& key) override { return StoreKey(key); }
  bool Encrypt(const void* data, size_t size, std::string& output) override;
  bool Decrypt(const void* data, size_t size, std::string& output) override;
  using MethodBase::Decrypt;
  using MethodBase::Encrypt;

 private:
  bool Run(bool encrypt, const void* data, size_t size, std::string& output);
};

class StreamMethod : public CipherMethod {
 public:
  explicit StreamMethod(int id) : CipherMethod(id) {}
  bool SetEncryptKey(const std::string& key) override;
  bool SetDecryptKey(const std::string& key) override;
  bool Encrypt(const void* data, size_t size, std::string& output) override;
  bool Encrypt(std::string& text) override;
  bool Decrypt(const void* data, size_t size, std::string& output) override;
  bool Decrypt(std::string& text) override;
  using MethodBase::Decrypt;
  using MethodBase::Encrypt;

 private:
  struct Direction {
    CipherContextPtr context;
    bool ready = false;
  };
  bool SetUp(bool encrypt, const std::string& key);
  void Transform(Direction& direction, bool encrypt, const unsigned char* in, size_t size,
                 unsigned char* out);

  Direction encrypt_;
  Direction decrypt_;
};

}  // namespace internal

template <int kId>
class Dummy_Encrypt : public internal::DummyMethod {
 public:
  Dummy_Encrypt() : DummyMethod(kId) {}
};

template <int kId>
class Openssl_Encrypt_Stream : public internal::StreamMethod {
 public:
  Openssl_Encrypt_Stream() : StreamMethod(kId) {}
};

template <int kId>
class Openssl_Encrypt_Symmetry_Key : public internal::SymmetryKeyMethod {
 public:
  Openssl_Encrypt_Symmetry_Key() : SymmetryKeyMethod(kId) {}
};

template <int kId>
class Openssl_Encrypt_Hash : public internal::HashMethod {
 public:
  Openssl_Encrypt_Hash() : HashMethod(kId) {}
};

}  // namespace obase
