#pragma once

// Fixtures shared by the device identity tests: a temp folder that stands for the machine
// (fake sysfs/DMI tree, common application data folder, lock folder) and fakes of the probes
// that talk to the kernel.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/device_settings.h"
#include "device/disk_probe.h"
#include "device/machine_sources.h"
#include "device/net_facts.h"
#include "testing/temp_dir.h"

namespace ovdev_test {

// The host text's pieces in the legacy code page, written out here so the tests check the bytes.
inline const std::string kHostPrefix = "\xD6\xF7\xBB\xFA\x3A";                      // "主机:"
inline const std::string kLaptopText = "\xB1\xCA\xBC\xC7\xB1\xBE\xB5\xE7\xC4\xD4";  // "笔记本电脑"
inline const std::string kDesktopText = "\xCC\xA8\xCA\xBD\xB5\xE7\xC4\xD4";  // "台式电脑"

inline void WriteTreeFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(ov_testing::WriteFile(path, contents)) << path;
}

inline void MakeLink(const std::string& target, const std::string& link) {
  std::filesystem::create_directories(std::filesystem::path(link).parent_path());
  std::filesystem::create_symlink(target, link);
}

// A temp machine: root/ (fake tree), common/ (application data), locks/. The settings point at
// it for the test's life.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ovdev::GetDeviceSettings();
    root_ = temp_.Child("root");
    common_ = temp_.Child("common");
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(common_);
    std::filesystem::create_directories(temp_.Child("locks"));
    ovdev::DeviceSettings settings = saved_;
    settings.common_app_data_dir = common_;
    settings.lock_dir = temp_.Child("locks");
    settings.machine_root = root_;
    settings.record_key = ovdev::DefaultRecordKey();
    ovdev::SetDeviceSettings(settings);
  }
  void TearDown() override { ovdev::SetDeviceSettings(saved_); }

  std::string Root(const std::string& relative) const { return root_ + "/" + relative; }
  std::string StorePath() const { return common_ + "/OrvaleWinDev/isc.dat"; }

  // A network card (device link and driver) with its current address and index.
  void AddCard(const std::string& name, const std::string& driver, const std::string& mac,
               int ifindex, int arp_type = 1) {
    const std::string base = Root("sys/class/net/" + name);
    WriteTreeFile(base + "/address", mac + "\n");
    WriteTreeFile(base + "/type", std::to_string(arp_type) + "\n");
    WriteTreeFile(base + "/ifindex", std::to_string(ifindex) + "\n");
    WriteTreeFile(Root("sys/devices/pci0/" + name + "/vendor"), "0x8086\n");
    std::filesystem::create_directories(Root("sys/bus/pci/drivers/" + driver));
    MakeLink(Root("sys/devices/pci0/" + name), base + "/device");
    MakeLink(Root("sys/bus/pci/drivers/" + driver), Root("sys/devices/pci0/" + name + "/driver"));
  }
  // An interface with no device behind it (bridge, veth, loopback).
  void AddVirtualInterface(const std::string& name, const std::string& mac, int ifindex,
                           int arp_type = 1) {
    const std::string base = Root("sys/class/net/" + name);
    WriteTreeFile(base + "/address", mac + "\n");
    WriteTreeFile(base + "/type", std::to_string(arp_type) + "\n");
    WriteTreeFile(base + "/ifindex", std::to_string(ifindex) + "\n");
  }
  void AddDisk(const std::string& name, const std::string& serial_file, const std::string& serial,
               bool removable = false) {
    const std::string base = Root("sys/block/" + name);
    WriteTreeFile(base + "/removable", removable ? "1\n" : "0\n");
    if (!serial_file.empty()) WriteTreeFile(base + "/" + serial_file, serial);
  }
  void SetDmi(const std::map<std::string, std::string>& values) {
    std::filesystem::create_directories(Root("sys/devices/virtual/dmi/id"));
    for (const auto& value : values) {
      WriteTreeFile(Root("sys/devices/virtual/dmi/id/" + value.first), value.second + "\n");
    }
    if (!std::filesystem::exists(Root("sys/class/dmi/id"))) {
      MakeLink(Root("sys/devices/virtual/dmi/id"), Root("sys/class/dmi/id"));
    }
  }

  // Every user reaches it, whatever the folders above $TMPDIR allow: some tests act as nobody too.
  ov_testing::TempDir temp_{ov_testing::TempDirAccess::kEveryUser};
  std::string root_;
  std::string common_;
  ovdev::DeviceSettings saved_;
};

// What is read from `fd` until its writers have all closed it; `fd` is then closed.
inline std::string ReadUntilClosed(int fd) {
  std::string all;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) all.append(buffer, n);
  ::close(fd);
  return all;
}

// In a child process: gives up root's privileges for "nobody"'s (nothing to give up otherwise).
inline bool DropRootInChild() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

// Runs `body` in a child process without root's privileges (as "nobody" when the test runs as
// root), so permission checks really apply. 0 when the body returned true, 1 when false, 3 when
// `reachable` cannot be reached by the unprivileged user (the test cannot run here).
inline int RunUnprivileged(const std::string& reachable, const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    if (!DropRootInChild()) ::_exit(3);
    if (::access(reachable.c_str(), X_OK) != 0) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status);
}

// Another process holding the flock on `path` (made when missing) until this object goes, as
// any local user who can open a lock file may; `unprivileged`: as "nobody" when the test runs as
// root.
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(const std::string& path, bool unprivileged = false) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    holder_ = ::fork();
    if (holder_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = -1;
      if (!unprivileged || DropRootInChild()) {
        // An existing file is opened without O_CREAT, which a sticky folder may refuse for a
        // file of another user.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
          fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      }
      char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      while (::read(release[0], &held, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = holder_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
  }
  ~LockHeldElsewhere() {
    if (release_ >= 0) ::close(release_);  // the holder reads the end of the pipe and exits
    if (holder_ > 0) ::waitpid(holder_, nullptr, 0);
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

  bool held() const { return held_; }

 private:
  pid_t holder_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Network facts of a fake tree with the kernel's answers given by the test.
class FakeNetFacts : public ovdev::NetFacts {
 public:
  using NetFacts::NetFacts;
  bool PermanentAddress(const std::string& name, std::array<uint8_t, 6>* out) const override {
    auto it = permanent.find(name);
    if (it == permanent.end()) return false;
    *out = it->second;
    return true;
  }
  std::string HostName() const override { return host_name; }
  std::vector<std::pair<std::string, uint32_t>> InterfaceAddresses() const override {
    return addresses;
  }

  std::map<std::string, std::array<uint8_t, 6>> permanent;
  std::string host_name;
  std::vector<std::pair<std::string, uint32_t>> addresses;  // network order
};

inline uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t value;
  uint8_t bytes[4] = {a, b, c, d};
  std::memcpy(&value, bytes, 4);
  return value;
}

// IDENTIFY data with the 20-character serial (each word high byte first) and a model.
inline std::array<uint16_t, 256> IdentifyWords(const std::string& serial20,
                                               const std::string& model = "TESTDISK") {
  std::array<uint16_t, 256> words{};
  std::string serial = serial20;
  serial.resize(20, '\0');
  for (int i = 0; i < 10; ++i) {
    words[10 + i] = static_cast<uint16_t>((static_cast<uint8_t>(serial[2 * i]) << 8) |
                                          static_cast<uint8_t>(serial[2 * i + 1]));
  }
  std::string name = model;
  name.resize(40, ' ');
  for (int i = 0; i < 20; ++i) {
    words[27 + i] = static_cast<uint16_t>((static_cast<uint8_t>(name[2 * i]) << 8) |
                                          static_cast<uint8_t>(name[2 * i + 1]));
  }
  return words;
}

// Disk queries answered from tables; a missing entry does not answer.
class FakeDiskProbe : public ovdev::DiskProbe {
 public:
  FakeDiskProbe() : DiskProbe("/nonexistent") {}
  bool SmartIdentify(int drive, uint16_t* words) const override {
    return Copy(smart, drive, words);
  }
  bool ScsiMiniportIdentify(int controller, int target, uint16_t* words) const override {
    return Copy(miniport, controller * 2 + target, words);
  }
  bool QueryStorageSerial(int drive, std::string* text) const override {
    return Text(storage, drive, text);
  }
  bool QueryMediaSerial(int drive, std::string* text) const override {
    return Text(media, drive, text);
  }
  bool SmartIdentifyPassThrough(int drive, uint16_t* words) const override {
    return Copy(pass_through, drive, words);
  }

  std::map<int, std::array<uint16_t, 256>> smart, miniport, pass_through;
  std::map<int, std::string> storage, media;

 private:
  static bool Copy(const std::map<int, std::array<uint16_t, 256>>& table, int key,
                   uint16_t* words) {
    auto it = table.find(key);
    if (it == table.end()) return false;
    std::copy(it->second.begin(), it->second.end(), words);
    return true;
  }
  static bool Text(const std::map<int, std::string>& table, int key, std::string* text) {
    auto it = table.find(key);
    if (it == table.end()) return false;
    *text = it->second;
    return true;
  }
};

}  // namespace ovdev_test
