#include "extension/device_id.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/environment.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/lock.h"
#include "base/time.h"
#include "extension/device_db.h"
#include "extension/file_util.h"
#include "extension/string_util.h"

namespace obase {

namespace {

constexpr size_t kMaxHardwareIdLength = 64;
constexpr int32_t kDeviceIdKey = 1;

std::atomic<MachineIdentityProvider> g_provider{nullptr};

// The caches, filled under the lock and never emptied.
struct DeviceIdState {
  base::Lock lock;
  std::string hardware_id;
  std::string generated_id;
  bool load_attempted = false;
  // The id handed out first; every later call returns it.
  std::string returned_id;
};

DeviceIdState& State() {
  static DeviceIdState* state = new DeviceIdState();  // kept until the process ends
  return *state;
}

bool FillFromSystemRandom(uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = getrandom(buffer + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == length) return true;

  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  done = 0;
  while (done < length) {
    ssize_t n = read(fd, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == length;
}

// 32 hexadecimal digits: random ones, or, should the system have no random source at all, the
// digest of the clock and the process id.
std::string RandomHexDigits() {
  uint8_t bytes[16];
  if (FillFromSystemRandom(bytes, sizeof(bytes))) return BinaryToHexString(bytes, sizeof(bytes));
  int64_t ms = (base::Time::Now() - base::Time::UnixEpoch()).InMilliseconds();
  std::string seed = std::to_string(static_cast<uint64_t>(ms)) + "-" + std::to_string(getpid());
  char digest[41];
  GetSHA1HexDigest(seed.data(), seed.size(), digest);
  return std::string(digest, 32);
}

// The variable's value when it is an absolute path, else empty.
std::string AbsolutePathFromEnv(const char* name) {
  std::string value;
  base::Environment::Create()->GetVar(name, &value);
  return (!value.empty() && value[0] == '/') ? value : std::string();
}

// An absolute home folder: $HOME, else the user database's entry.
std::string HomeFolder() {
  std::string home = AbsolutePathFromEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pwd;
  struct passwd* result = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return std::string();
}

std::string AskMachineIdentity() {
  MachineIdentityProvider provider = g_provider.load(std::memory_order_acquire);
  if (provider == nullptr) return std::string();
  std::u16string identity;
  if (provider(&identity) < 0) return std::string();
  std::string utf8 = UTF16ToUTF8(identity);
  if (utf8.size() > kMaxHardwareIdLength) utf8.resize(kMaxHardwareIdLength);
  return utf8;
}

}  // namespace

void SetMachineIdentityProvider(MachineIdentityProvider provider) {
  g_provider.store(provider, std::memory_order_release);
}

std::string GetDeviceId() {
  DeviceIdState& state = State();
  base::AutoLock lock(state.lock);
  if (!state.returned_id.empty()) return state.returned_id;
  if (state.hardware_id.empty()) state.hardware_id = AskMachineIdentity();
  std::string id = state.hardware_id.empty() ? LoadOrCreateDeviceId() : state.hardware_id;
  state.returned_id = id;
  return id;
}

std::string LoadOrCreateDeviceId() {
  DeviceIdState& state = State();
  base::AutoLock lock(state.lock);
  if (state.load_attempted) return state.generated_id;
  state.load_attempted = true;

  std::string app_data = GetLocalAppDataDirectory();
  if (app_data.empty()) {
    // No folder of the user's to keep it in: never fall back to the current directory.
    state.generated_id = GenerateDeviceId();
    return state.generated_id;
  }
  std::string folder = PathWithTrailingSeparator(app_data + "fenv");
  if (!PathExistsAs(folder, true) && !CreateDirectoryUTF8(folder)) return state.generated_id;
  state.generated_id = internal::LoadOrCreateDeviceIdIn(folder);
  return state.generated_id;
}

std::string GenerateDeviceId() {
  std::string hex = RandomHexDigits();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string GetLocalAppDataDirectory() {
  std::string folder = AbsolutePathFromEnv("XDG_DATA_HOME");
  if (folder.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) return std::string();
    folder = home + "/.local/share";
  }
  if (!base::CreateDirectory(base::FilePath(folder))) return std::string();
  return PathWithTrailingSeparator(folder);
}

namespace internal {

std::string LoadOrCreateDeviceIdIn(const std::string& folder) {
  base::extension::DeviceDB db;
  db.SetPath(folder + "fdev.db");
  base::extension::DeviceDB::Record record;
  record.key = kDeviceIdKey;
  record.value = GenerateDeviceId();
  db.ReadOrWrite(&record);  // a failed write still gives this run its new id
  return record.value;
}

}  // namespace internal

}  // namespace obase
