#include "kit/kit_access.h"

#include <mutex>
#include <utility>

namespace ovroom {

namespace {

// What the REST client sees while no kit is installed: default options, the keys as texts, no
// services.
class DefaultKitAccess final : public KitAccess {
 public:
  KitHttpOptions getOptions() const override { return KitHttpOptions(); }
  std::string getLocalizedText(const std::string& key) const override { return key; }
  bool hasAuthService() const override { return false; }
  int getLoginState() const override { return kLoginStateIdle; }
  std::shared_ptr<const AccountInfo> getAccountInfo() const override { return nullptr; }
  bool hasMeetingService() const override { return false; }
  bool findMemberAccountIdByUid(uint64_t, std::string*) const override { return false; }
  bool isLiveEnabled() const override { return false; }
};

std::mutex& InstalledKitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<KitAccess>& InstalledKit() {
  static std::shared_ptr<KitAccess>* kit = new std::shared_ptr<KitAccess>;
  return *kit;
}

}  // namespace

void SetKitAccess(std::shared_ptr<KitAccess> kit) {
  std::shared_ptr<KitAccess> previous;
  {
    std::lock_guard<std::mutex> hold(InstalledKitMutex());
    previous = std::exchange(InstalledKit(), std::move(kit));
  }
  // `previous` is released outside the lock: its destructor may read the accessor.
}

std::shared_ptr<KitAccess> GetKitAccess() {
  {
    std::lock_guard<std::mutex> hold(InstalledKitMutex());
    if (InstalledKit()) return InstalledKit();
  }
  static const std::shared_ptr<KitAccess>* fallback =
      new std::shared_ptr<KitAccess>(std::make_shared<DefaultKitAccess>());
  return *fallback;
}

}  // namespace ovroom
