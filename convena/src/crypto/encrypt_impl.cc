/*
 * Picks one cipher or digest object by id and passes key, IV, padding and data calls on to it.
 * SetMethod looks among the registered methods first, builds a built-in one through CreateMethod
 * when there is none, and makes the result current. Until a SetMethod succeeds the forwarded bool
 * calls answer false, so callers select a method, then set its key, then encrypt or decrypt.
 * Methods stay registered after a switch, so going back to an id finds the same object with the
 * state it had.
 */
#include "crypto/encrypt_impl.h"

#include <utility>

#include "crypto/encrypt_methods.h"

namespace obase {

Encrypt_Impl::Encrypt_Impl() {
  // The presence of an id is what counts; the stored 1 is not read. A new built-in id needs an
  // entry here as well as a case in CreateMethod, which checks this map first.
  for (int id : {0, 1, 10, 13, 14, 15, 16, 17, 19, 20, 21, 100, 101, 102, 103, 104, 105, 106, 300})
    supported_[id] = 1;
}

Encrypt_Impl::~Encrypt_Impl() = default;

bool Encrypt_Impl::SetEncryptKey(const std::string& key) {
  return current_ && current_->SetEncryptKey(key);
}
bool Encrypt_Impl::SetDecryptKey(const std::string& key) {
  return current_ && current_->SetDecryptKey(key);
}
bool Encrypt_Impl::SetEncryptIV(const std::string& iv) {
  return current_ && current_->SetEncryptIV(iv);
}
bool Encrypt_Impl::SetDecryptIV(const std::string& iv) {
  return current_ && current_->SetDecryptIV(iv);
}
bool Encrypt_Impl::SetEncryptPadding(bool apply, int padding) {
  return current_ && current_->SetEncryptPadding(apply, padding);
}
bool Encrypt_Impl::SetDecryptPadding(bool apply, int padding) {
  return current_ && current_->SetDecryptPadding(apply, padding);
}
// With nothing selected this gives 0, the same number as ENCRYPT_NONE.
int Encrypt_Impl::GetMethodType() const { return current_ ? current_->GetMethodType() : 0; }
bool Encrypt_Impl::Encrypt(const void* data, size_t size, std::string& output) {
  return current_ && current_->Encrypt(data, size, output);
}
bool Encrypt_Impl::Encrypt(const std::string& input, std::string& output) {
  return current_ && current_->Encrypt(input, output);
}
bool Encrypt_Impl::Encrypt(std::string& text) { return current_ && current_->Encrypt(text); }
bool Encrypt_Impl::Decrypt(const void* data, size_t size, std::string& output) {
  return current_ && current_->Decrypt(data, size, output);
}
bool Encrypt_Impl::Decrypt(const std::string& input, std::string& output) {
  return current_ && current_->Decrypt(input, output);
}
bool Encrypt_Impl::Decrypt(std::string& text) { return current_ && current_->Decrypt(text); }
bool Encrypt_Impl::CreateKey(std::string& encrypt_key, std::string& decrypt_key) {
  return current_ && current_->CreateKey(encrypt_key, decrypt_key);
}
bool Encrypt_Impl::ReservedOperation(void* argument) {
  return current_ && current_->ReservedOperation(argument);
}

bool Encrypt_Impl::SetMethod(int id) {
  // Registered objects win over built-in ones, and their ids need not be in supported_: a caller's
  // own method that reports 500 can be selected once it is registered.
  auto registered = methods_.find(id);
  if (registered != methods_.end()) {
    current_ = registered->second;
    return true;
  }
  std::shared_ptr<EncryptMethodInterface> method = CreateMethod(id);
  if (!method) return false;
  // Must come before the move below, which empties `method`. A failed creation has already
  // returned, so the earlier selection stays in force.
  current_ = method;
  RegisterMethod(std::move(method));
  return true;
}

void Encrypt_Impl::GetMethods(std::vector<int>& ids) const {
  // Appends in ascending id order; what `ids` already held is kept.
  for (const auto& entry : methods_) ids.push_back(entry.first);
}

bool Encrypt_Impl::RegisterMethod(std::shared_ptr<EncryptMethodInterface> method) {
  if (!method) return false;
  const int id = method->GetMethodType();
  // A second method with the same id replaces the first in the map, but current_ keeps the old
  // object until SetMethod is called again.
  methods_[id] = std::move(method);
  return true;
}

bool Encrypt_Impl::UnregisterMethod(int id) {
  // An unknown id also answers true. If the erased method is current it stays usable through
  // current_; a later SetMethod with a built-in id then builds a new object.
  methods_.erase(id);
  return true;
}

std::shared_ptr<EncryptMethodInterface> Encrypt_Impl::CreateMethod(int id) {
  if (supported_.find(id) == supported_.end()) return nullptr;
  // The id is a template argument, so each one needs its own case. The new object is neither
  // registered nor selected here; SetMethod does both.
  switch (id) {
    case 0:
      return std::make_shared<Dummy_Encrypt<0>>();
    case 1:
      return std::make_shared<Openssl_Encrypt_Stream<1>>();
    case 10:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<10>>();
    case 13:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<13>>();
    case 14:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<14>>();
    case 15:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<15>>();
    case 16:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<16>>();
    case 17:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<17>>();
    case 19:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<19>>();
    case 20:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<20>>();
    case 21:
      return std::make_shared<Openssl_Encrypt_Symmetry_Key<21>>();
    case 101:
      return std::make_shared<Openssl_Encrypt_Hash<101>>();
    case 102:
      return std::make_shared<Openssl_Encrypt_Hash<102>>();
    case 103:
      return std::make_shared<Openssl_Encrypt_Hash<103>>();
    case 104:
      return std::make_shared<Openssl_Encrypt_Hash<104>>();
    case 105:
      return std::make_shared<Openssl_Encrypt_Hash<105>>();
    case 106:
      return std::make_shared<Openssl_Encrypt_Hash<106>>();
    default:
      return nullptr;  // 100 and 300 are supported ids without a method
  }
}

}  // namespace obase
