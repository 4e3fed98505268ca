// One interface over message digests and symmetric ciphers, chosen at run time by a method id.
// The legacy algorithms (MD4, RC4, RC2, CAST5, DES) come from OpenSSL's legacy provider, loaded
// into a library context of our own so the host process's default context stays as it is.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace obase {

// Ids for SetMethod and CreateMethod. The supported list and the switch in CreateMethod repeat
// these numbers as literals, so a changed value has to be changed there too.
enum EncryptMethod : int {
  ENCRYPT_NONE = 0,
  ENCRYPT_RC4 = 1,
  ENCRYPT_RC2_ECB = 10,
  ENCRYPT_CAST5_ECB = 13,
  ENCRYPT_AES_128_ECB = 14,
  ENCRYPT_AES_192_ECB = 15,
  ENCRYPT_AES_256_ECB = 16,
  ENCRYPT_DES_ECB = 17,
  ENCRYPT_AES_128_CBC = 19,
  ENCRYPT_AES_256_CBC = 20,
  ENCRYPT_SM4_ECB = 21,
  ENCRYPT_HASH_BEGIN = 100,
  ENCRYPT_HASH_MD4 = 101,
  ENCRYPT_HASH_MD5 = 102,
  // CreateMethod builds an object for the reserved ids, but DigestName has no algorithm name for
  // them.
  ENCRYPT_HASH_RESERVED_103 = 103,
  ENCRYPT_HASH_SHA1 = 104,
  ENCRYPT_HASH_RESERVED_105 = 105,
  ENCRYPT_HASH_RESERVED_106 = 106,
  ENCRYPT_CUSTOM = 300,
};

// One algorithm together with its key, IV and padding settings, which last from call to call, so
// the setters come before the data calls. A digest is computed through Encrypt.
class EncryptMethodInterface {
 public:
  virtual ~EncryptMethodInterface() = default;

  virtual bool SetEncryptKey(const std::string& key) = 0;
  virtual bool SetDecryptKey(const std::string& key) = 0;
  virtual bool SetEncryptIV(const std::string& iv) = 0;
  virtual bool SetDecryptIV(const std::string& iv) = 0;
  // With `apply` false the cipher library's default padding stays in place; with `apply` true a
  // nonzero `padding` turns it on and 0 turns it off.
  virtual bool SetEncryptPadding(bool apply, int padding) = 0;
  virtual bool SetDecryptPadding(bool apply, int padding) = 0;
  virtual int GetMethodType() const = 0;
  // `output` receives raw bytes, not hex text, and may contain zero bytes.
  virtual bool Encrypt(const void* data, size_t size, std::string& output) = 0;
  virtual bool Encrypt(const std::string& input, std::string& output) = 0;
  virtual bool Encrypt(std::string& text) = 0;
  virtual bool Decrypt(const void* data, size_t size, std::string& output) = 0;
  virtual bool Decrypt(const std::string& input, std::string& output) = 0;
  virtual bool Decrypt(std::string& text) = 0;
  // Hands back key texts without installing them; the caller still passes them to SetEncryptKey
  // and SetDecryptKey.
  virtual bool CreateKey(std::string& encrypt_key, std::string& decrypt_key) = 0;
  // Reserved; every method answers false.
  virtual bool ReservedOperation(void* argument) = 0;
};

// Adds the choice of method to the algorithm calls, so code that just encrypts can be given the
// base interface.
class EncryptInterface : public EncryptMethodInterface {
 public:
  virtual bool SetMethod(int id) = 0;
  virtual void GetMethods(std::vector<int>& ids) const = 0;
  virtual bool RegisterMethod(std::shared_ptr<EncryptMethodInterface> method) = 0;
  virtual bool UnregisterMethod(int id) = 0;
  virtual std::shared_ptr<EncryptMethodInterface> CreateMethod(int id) = 0;
  ~EncryptInterface() override = default;
};

class Encrypt_Impl : public EncryptInterface {
 public:
  Encrypt_Impl();
  ~Encrypt_Impl() override;
  // A copy would share the method objects through their pointers, so a key set on one copy would
  // change the other.
  Encrypt_Impl(const Encrypt_Impl&) = delete;
  Encrypt_Impl& operator=(const Encrypt_Impl&) = delete;

  bool SetEncryptKey(const std::string& key) override;
  bool SetDecryptKey(const std::string& key) override;
  bool SetEncryptIV(const std::string& iv) override;
  bool SetDecryptIV(const std::string& iv) override;
  bool SetEncryptPadding(bool apply, int padding) override;
  bool SetDecryptPadding(bool apply, int padding) override;
  int GetMethodType() const override;
  bool Encrypt(const void* data, size_t size, std::string& output) override;
  bool Encrypt(const std::string& input, std::string& output) override;
  bool Encrypt(std::string& text) override;
  bool Decrypt(const void* data, size_t size, std::string& output) override;
  bool Decrypt(const std::string& input, std::string& output) override;
  bool Decrypt(std::string& text) override;
  bool CreateKey(std::string& encrypt_key, std::string& decrypt_key) override;
  bool ReservedOperation(void* argument) override;

  bool SetMethod(int id) override;
  void GetMethods(std::vector<int>& ids) const override;
  bool RegisterMethod(std::shared_ptr<EncryptMethodInterface> method) override;
  bool UnregisterMethod(int id) override;
  std::shared_ptr<EncryptMethodInterface> CreateMethod(int id) override;

 private:
  // Keyed by what each method's GetMethodType reports, not by the id a caller asked for.
  std::map<int, std::shared_ptr<EncryptMethodInterface>> methods_;
  // Used as a set of the ids CreateMethod may build.
  std::map<int, int> supported_;
  // Null until the first successful SetMethod. It shares ownership with methods_, so unregistering
  // or replacing a method does not destroy it while it is selected.
  std::shared_ptr<EncryptMethodInterface> current_;
};

}  // namespace obase
