/*
 * Tests put values in through the setters, and the code under test reads them back through the
 * KitAccess overrides. One mutex guards the options, texts, members and account pointer, while the
 * single-value switches are atomics read without it. A getter therefore returns a whole value, but
 * two getter calls in a row may see the state before and after a change. A scoped holder installs
 * the fake and sets the kit access to null when it ends, so two such scopes must not overlap. The
 * MD5 helper stands apart and gives tests a digest to compare with.
 */
#pragma once

// A kit for the REST client's tests: options, localized texts, a login state, an account,
// meeting members and the live switch, all settable from the test while other threads read them.

#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kit/kit_access.h"

namespace ovroom_test {

class FakeKit : public ovroom::KitAccess {
 public:
  ovroom::KitHttpOptions getOptions() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return options_;
  }
  std::string getLocalizedText(const std::string& key) const override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = texts_.find(key);
    // A key with no text set comes back as itself, so a test can expect the key where a message
    // would be.
    return found == texts_.end() ? key : found->second;
  }
  bool hasAuthService() const override { return auth_service_.load(); }
  int getLoginState() const override { return login_state_.load(); }
  std::shared_ptr<const ovroom::AccountInfo> getAccountInfo() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return account_;
  }
  bool hasMeetingService() const override { return meeting_service_.load(); }
  bool findMemberAccountIdByUid(uint64_t uid, std::string* account_id) const override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = members_.find(uid);
    // On a miss the caller's string is left as it was, so the return value must be checked before
    // it is used.
    if (found == members_.end()) return false;
    *account_id = found->second;
    return true;
  }
  bool isLiveEnabled() const override { return live_enabled_.load(); }

  void SetOptions(ovroom::KitHttpOptions options) {
    std::lock_guard<std::mutex> hold(mutex_);
    options_ = std::move(options);
  }
  void SetText(const std::string& key, const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_[key] = text;
  }
  // Logged in with that account (an auth service exists).
  void LogIn(const std::string& account_id, const std::string& token, const std::string& app_key) {
    auto account = std::make_shared<ovroom::AccountInfo>();
    account->accountId = account_id;
    account->accountToken = token;
    account->appKey = app_key;
    {
      // The account is filled before the lock and then published whole. A later login swaps in a
      // new object, so a reader still holding the earlier pointer sees no change in it.
      std::lock_guard<std::mutex> hold(mutex_);
      account_ = account;
    }
    auth_service_ = true;
    // Set last, so on a first login a thread that sees this state also finds the account and the
    // auth service in place.
    login_state_ = ovroom::kLoginStateLoggedIn;
  }
  void SetAuthService(bool present) { auth_service_ = present; }
  void SetLoginState(int state) { login_state_ = state; }
  void SetMeetingService(bool present) { meeting_service_ = present; }
  void AddMember(uint64_t uid, const std::string& account_id) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Adding a uid again replaces its account id.
    members_[uid] = account_id;
  }
  void SetLiveEnabled(bool on) { live_enabled_ = on; }

 private:
  mutable std::mutex mutex_;
  ovroom::KitHttpOptions options_;
  std::map<std::string, std::string> texts_;
  std::shared_ptr<const ovroom::AccountInfo> account_;
  std::map<uint64_t, std::string> members_;
  std::atomic<bool> auth_service_{false};
  std::atomic<int> login_state_{ovroom::kLoginStateIdle};
  std::atomic<bool> meeting_service_{false};
  std::atomic<bool> live_enabled_{false};
};

// Installs a fresh FakeKit for the scope.
class ScopedFakeKit {
 public:
  ScopedFakeKit() : kit_(std::make_shared<FakeKit>()) { ovroom::SetKitAccess(kit_); }
  ~ScopedFakeKit() { ovroom::SetKitAccess(nullptr); }
  FakeKit* operator->() const { return kit_.get(); }
  FakeKit& operator*() const { return *kit_; }

 private:
  std::shared_ptr<FakeKit> kit_;
};

// An MD5 in lower-case hex straight from libcrypto, independent of the encryption wrapper.
inline std::string OpensslMd5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, and a leading zero is kept: the byte 0x0a becomes "0a", so the 16 bytes of
    // an MD5 give 32 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace ovroom_test
