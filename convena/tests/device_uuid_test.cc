#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "device/cov_des_crypt.h"
#include "device/cov_p_uuid.h"
#include "device/keyed_record_file.h"
#include "device/machine_identity.h"
#include "device/md5_context.h"
#include "device/shared_folder.h"
#include "device/text_convert.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

using ovdev_test::FakeDiskProbe;
using ovdev_test::FakeNetFacts;
using ovdev_test::kDesktopText;
using ovdev_test::kHostPrefix;

std::string ExpectedId(const std::string& facts_bytes) {
  const std::string hash = Md5Context::TextOf(facts_bytes);
  return hash + Md5Context::TextOf(hash);
}

class DeviceUuid : public ovdev_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    AddCard("eth0", "e1000e", "52:54:00:00:00:0b", 2);
    SetDmi({{"sys_vendor", "Acme"}, {"product_name", "Box 9"}, {"chassis_type", "3"}});
    net_ = std::make_shared<FakeNetFacts>(root_);
    net_->permanent["eth0"] = {0x00, 0x1b, 0x21, 0x3a, 0x4b, 0x5c};
    disk_ = std::make_shared<FakeDiskProbe>();
    disk_->storage[0] = "WD-WCC4N1234567";
  }
  MachineSources Sources() const {
    MachineSources sources;
    sources.root = root_;
    sources.net = net_;
    sources.disk = disk_;
    return sources;
  }
  std::string Uuid(HRESULT* status = nullptr, const std::string& common = std::string()) {
    COVPUuid uuid(Sources(), common.empty() ? common_ : common);
    std::u16string id;
    HRESULT result = E_FAIL;
    uuid.GetUuid(&id, &result);
    if (status) *status = result;
    return ToAnsi(id);
  }
  std::string ThisMachineId() const {
    return ExpectedId(
        "00:1B:21:3A:4B:5C"
        "WD-WCC4N1234567" +
        kHostPrefix + "Acme Box 9 " + kDesktopText);
  }

  std::shared_ptr<FakeNetFacts> net_;
  std::shared_ptr<FakeDiskProbe> disk_;
};

TEST_F(DeviceUuid, FirstRunDerivesTheIdAndStoresTwoRecords) {
  HRESULT status = E_FAIL;
  const std::string id = Uuid(&status);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(id, ThisMachineId());
  const std::string image = ov_testing::FileContents(StorePath());
  ASSERT_EQ(image.size(), 216u);
  KeyedRecordFile file;
  file.SetPath(StorePath());
  std::string record;
  ASSERT_EQ(file.Read(COVPUuid::kIdRecordKey, &record), S_OK);
  ASSERT_EQ(record.size(), 80u);
  EXPECT_EQ(DecodeIdPayload(record).value_or(""), id);
  ASSERT_EQ(file.Read(COVPUuid::kMarkerRecordKey, &record), S_OK);
  EXPECT_EQ(record.size(), 84u);
  EXPECT_EQ(
      record.substr(0, 16),
      std::string(reinterpret_cast<const char*>(Md5Context::Of(COVPUuid::kMarkerText, 68).data()),
                  16));
}

TEST_F(DeviceUuid, LaterRunsReadTheStoredIdEvenWhenFactsChange) {
  const std::string first = Uuid();
  const std::string image = ov_testing::FileContents(StorePath());
  disk_->storage[0] = "OTHER-DISK-99";
  HRESULT status = E_FAIL;
  EXPECT_EQ(Uuid(&status), first);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(ov_testing::FileContents(StorePath()), image);  // never rewritten
}

TEST_F(DeviceUuid, DeletingTheStoreGivesTheSameIdAgain) {
  const std::string first = Uuid();
  ASSERT_EQ(::unlink(StorePath().c_str()), 0);
  EXPECT_EQ(Uuid(), first);
  EXPECT_EQ(ov_testing::FileContents(StorePath()).size(), 216u);
}

TEST_F(DeviceUuid, TamperedStoreIsDerivedAgain) {
  const std::string first = Uuid();
  std::string image = ov_testing::FileContents(StorePath());
  image[100] ^= 0x40;
  ovdev_test::WriteTreeFile(StorePath(), image);
  HRESULT status = E_FAIL;
  EXPECT_EQ(Uuid(&status), first);
  EXPECT_EQ(status, S_OK);
  KeyedRecordFile file;
  file.SetPath(StorePath());
  EXPECT_TRUE(file.Validate(ov_testing::FileContents(StorePath())));
  ovdev_test::WriteTreeFile(StorePath(), image.substr(0, 150));  // truncated
  EXPECT_EQ(Uuid(), first);
}

TEST_F(DeviceUuid, StoredRecordsThatAreNotAnIdAreDerivedAgain) {
  const std::string first = Uuid();
  KeyedRecordFile file;
  file.SetPath(StorePath());
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      // Sealed properly, but a header injection rather than an id.
      {"control characters", *EncodeRecordPayload(std::string(30, 'a') + "\r\nX-Evil: 1\r\n" +
                                                  std::string(64 - 30 - 13, 'b'))},
      {"upper-case hex", *EncodeRecordPayload(std::string(64, 'A'))},
      {"short record", *EncodeRecordPayload(std::string(60, 'a'))},
      {"digest mismatch",
       [] {
         std::string sealed = *EncodeRecordPayload(std::string(64, 'c'));
         sealed[0] ^= 1;
         return sealed;
       }()},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(file.Write(COVPUuid::kIdRecordKey, c.record.data(), c.record.size()), S_OK);
    HRESULT status = E_FAIL;
    EXPECT_EQ(Uuid(&status), first) << c.what;
    EXPECT_EQ(status, S_OK) << c.what;
  }
}

TEST_F(DeviceUuid, StoreThatCannotBeCreatedIsAccessDenied) {
  ovdev_test::WriteTreeFile(temp_.Child("plain-file"), "x");
  HRESULT status = S_OK;
  EXPECT_EQ(Uuid(&status, temp_.Child("plain-file")), "");
  EXPECT_EQ(status, E_ACCESSDENIED);
  COVPUuid uuid(Sources(), "");
  EXPECT_FALSE(uuid.store_ready());
}

TEST_F(DeviceUuid, UnwritableStoreFolderIsAccessDenied) {
  // A machine-wide folder an unprivileged process cannot write to, as the default one is.
  const std::string folder = temp_.Child("machine");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Child("locks").c_str(), 0777), 0);
  const int result = ovdev_test::RunUnprivileged(folder, [&] {
    HRESULT status = S_OK;
    const std::string id = Uuid(&status, folder);
    return id.empty() && status == E_ACCESSDENIED;
  });
  if (result == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/OrvaleWinDev"));
}

TEST_F(DeviceUuid, AnotherUserReadsTheSameStoredId) {
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Child("locks").c_str(), 0777), 0);
  const std::string first = Uuid();
  disk_->storage[0] = "OTHER-DISK-99";  // so a derived id would differ
  const int result = ovdev_test::RunUnprivileged(common_, [&] {
    HRESULT status = E_FAIL;
    return Uuid(&status) == first && status == S_OK;
  });
  if (result == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
  EXPECT_EQ(result, 0);
}

// The disk serial that root reads through the drive itself (SMART identify, SG_IO) does not enter
// the id: an ordinary user cannot read it, and every user must derive the same id.
TEST_F(DeviceUuid, RootAndAnOrdinaryUserDeriveTheSameId) {
  struct Case {
    const char* what;
    std::string privileged_serial;  // what the drive answers root; empty: nobody is answered
  } cases[] = {
      {"an ordinary user: the drive does not answer", ""},
      {"root: the drive gives the serial the storage stack reports", "WD-WCC4N1234567"},
      {"root: the drive gives a serial of its own", "PRIVILEGED-ONLY-77"},
  };
  for (const Case& c : cases) {
    disk_ = std::make_shared<FakeDiskProbe>();
    disk_->storage[0] = "WD-WCC4N1234567";  // every user reads this one
    if (!c.privileged_serial.empty()) {
      disk_->smart[0] = ovdev_test::IdentifyWords(c.privileged_serial);
      disk_->miniport[0] = ovdev_test::IdentifyWords(c.privileged_serial);
      disk_->pass_through[0] = ovdev_test::IdentifyWords(c.privileged_serial);
      disk_->media[0] = c.privileged_serial;
    }
    std::filesystem::remove_all(common_ + "/" + COVPUuid::kFolderName);  // derived afresh
    HRESULT status = E_FAIL;
    EXPECT_EQ(Uuid(&status), ThisMachineId()) << c.what;
    EXPECT_EQ(status, S_OK) << c.what;
  }
  // The disk part of the identity still takes the drive's own answer.
  std::u16string disk_part;
  BuildMachineIdentity(PCINFO_DISK, nullptr, disk_part, Sources(), common_);
  EXPECT_EQ(ToAnsi(disk_part), "PRIVILEGED-ONLY-77");
}

TEST_F(DeviceUuid, ThisMachineDerivesTheSameIdForRootAndAnOrdinaryUser) {
  // The real /sys, /etc and drives, read only.
  COVPUuid uuid(MachineSources::ForRoot("/"), common_);
  const std::string derived = uuid.HashMachineFacts();
  const int result = ovdev_test::RunUnprivileged("/", [&] {
    COVPUuid unprivileged(MachineSources::ForRoot("/"), common_);
    return unprivileged.HashMachineFacts() == derived;
  });
  if (result == 3) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(result, 0);
}

// The machine-wide folder stands for one every user shares, sticky like /var/tmp: the first user
// to ask makes the store there. Anyone could have made it, so it serves that user alone; every
// other user, root included, derives the id (the same one from the same facts) and leaves that
// user's store as it is.
TEST_F(DeviceUuid, AnOrdinaryUsersStoreServesItAloneAndOtherUsersDeriveTheSameId) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Child("locks").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(common_.c_str(), 01777), 0);
  const auto as_ordinary_user_the_id_is = [&](const std::string& expected) {
    return ovdev_test::RunUnprivileged(common_, [&] {
      HRESULT status = E_FAIL;
      return Uuid(&status) == expected && status == S_OK;
    });
  };
  const int result = as_ordinary_user_the_id_is(ThisMachineId());
  if (result == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
  ASSERT_EQ(result, 0);
  struct stat folder;
  ASSERT_EQ(::stat((common_ + "/" + COVPUuid::kFolderName).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  struct stat store;
  ASSERT_EQ(::stat(StorePath().c_str(), &store), 0);
  EXPECT_EQ(store.st_mode & 07777, 0644u);
  const uid_t maker = store.st_uid;
  EXPECT_NE(maker, ::geteuid());
  const std::string image = ov_testing::FileContents(StorePath());
  HRESULT status = E_FAIL;
  EXPECT_EQ(Uuid(&status), ThisMachineId());
  EXPECT_EQ(status, S_OK);
  disk_->storage[0] = "OTHER-DISK-99";  // the id derived from now on differs from the stored one
  const std::string derived = Uuid(&status);
  EXPECT_NE(derived, ThisMachineId());
  EXPECT_TRUE(COVPUuid::IsWellFormedId(derived)) << derived;
  EXPECT_EQ(status, S_OK);
  ASSERT_EQ(::stat(StorePath().c_str(), &store), 0);
  EXPECT_EQ(store.st_uid, maker);
  EXPECT_EQ(ov_testing::FileContents(StorePath()), image);
  EXPECT_EQ(as_ordinary_user_the_id_is(ThisMachineId()), 0);  // its maker still reads it
}

// Two users of the machine, each in turn in the other's place: what one leaves where the store
// belongs, a store sealed with the built-in key or no store at all, neither chooses the other's id
// nor sends it to an id of its own; the other derives the id every user derives and leaves the
// entry as it was. Only root's store is believed by everyone.
TEST_F(DeviceUuid, WhatOneUserLeavesInTheStoresPlaceNeitherChoosesNorHidesAnothersId) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Child("locks").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(common_.c_str(), 01777), 0);
  const std::string chosen_id(64, 'e');
  const auto plant_file = [&](const std::string& contents) {
    const int fd = ::open(StorePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, contents.data(), contents.size()) ==
                                        static_cast<ssize_t>(contents.size());
    return ::close(fd) == 0 && written;
  };
  struct Case {
    const char* what;
    std::function<bool()> plant;
    bool is_a_store;
  } cases[] = {
      {"a store sealing an id of that user's choice",
       [&] {
         KeyedRecordFile file;
         file.SetPath(StorePath());
         const std::optional<std::string> sealed = EncodeRecordPayload(chosen_id);
         return sealed &&
                file.Write(COVPUuid::kIdRecordKey, sealed->data(), sealed->size()) == S_OK;
       },
       true},
      {"an empty file", [&] { return plant_file(""); }, false},
      {"a file of garbage", [&] { return plant_file(std::string(300, '\x5a')); }, false},
      {"a FIFO", [&] { return ::mkfifo(StorePath().c_str(), 0644) == 0; }, false},
      {"a folder", [&] { return ::mkdir(StorePath().c_str(), 0755) == 0; }, false},
  };
  // What the store's place holds: kind, owner and bytes, links not followed.
  const auto entry = [&] {
    struct stat info;
    if (::lstat(StorePath().c_str(), &info) != 0) return std::string("missing");
    return std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
           (S_ISREG(info.st_mode) ? ov_testing::FileContents(StorePath()) : std::string());
  };
  for (const Case& c : cases) {
    for (const bool root_looks : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (root_looks ? ", left for root" : ", left by root"));
      const std::string folder = common_ + "/" + COVPUuid::kFolderName;
      std::filesystem::remove_all(folder);
      ASSERT_TRUE(SharedFolder::Open(common_, COVPUuid::kFolderName, /*create=*/true));
      if (root_looks) {
        const int planted = ovdev_test::RunUnprivileged(common_, c.plant);
        if (planted == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
        ASSERT_EQ(planted, 0);
      } else {
        ASSERT_TRUE(c.plant());
      }
      const std::string left = entry();
      if (root_looks) {
        HRESULT status = E_FAIL;
        EXPECT_EQ(Uuid(&status), ThisMachineId());
        EXPECT_EQ(status, S_OK);
      } else {
        const std::string expected = c.is_a_store ? chosen_id : ThisMachineId();
        EXPECT_EQ(ovdev_test::RunUnprivileged(common_,
                                              [&] {
                                                HRESULT status = E_FAIL;
                                                return Uuid(&status) == expected && status == S_OK;
                                              }),
                  0);
      }
      EXPECT_EQ(entry(), left);
    }
  }
}

// Another user of the machine can write the shared folder: what is found there is never followed
// elsewhere, and a file that is not this user's own is never replaced or removed. The id is then
// derived as every user derives it.
TEST_F(DeviceUuid, WhatAnotherUserLeavesInTheSharedFolderIsNeverFollowedOrOverwritten) {
  const std::string folder = common_ + "/" + COVPUuid::kFolderName;
  const std::string elsewhere = temp_.Child("elsewhere");
  const std::string victim = temp_.Child("victim");
  constexpr uid_t kOtherUser = 65534;
  // The file's bytes when it is a regular file (links are not followed), else a mark.
  const auto contents = [](const std::string& path) {
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path))
               ? ov_testing::FileContents(path)
               : std::string("(not a file)");
  };
  struct Case {
    const char* what;
    bool folder_is_link;
    std::function<void()> plant;  // into the store folder
  } cases[] = {
      {"the folder is a link to another folder", true, [] {}},
      {"the store is a link to another file", false,
       [&] { ASSERT_EQ(::symlink(victim.c_str(), StorePath().c_str()), 0); }},
      {"the store is a second name of another file", false,
       [&] { ASSERT_EQ(::link(victim.c_str(), StorePath().c_str()), 0); }},
      {"the store is another user's damaged file", false,
       [&] {
         ovdev_test::WriteTreeFile(StorePath(), "not a store");
         ASSERT_EQ(::chown(StorePath().c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"the store is a FIFO", false, [&] { ASSERT_EQ(::mkfifo(StorePath().c_str(), 0666), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(elsewhere);
    ovdev_test::WriteTreeFile(victim, "precious");
    if (c.folder_is_link) {
      ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    } else {
      std::filesystem::create_directories(folder);
    }
    c.plant();
    const std::string planted = contents(StorePath());
    const auto planted_type = std::filesystem::symlink_status(StorePath()).type();
    HRESULT status = E_FAIL;
    EXPECT_EQ(Uuid(&status), ThisMachineId());
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(ov_testing::FileContents(victim), "precious");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(contents(StorePath()), planted);
    EXPECT_EQ(std::filesystem::symlink_status(StorePath()).type(), planted_type);
  }
}

// Any local user can open a lock file and hold it forever. One lookup of the id takes the store's
// lock six times and the cipher's twice; it gives up after one time-out in all and serves the id
// every user derives.
TEST_F(DeviceUuid, ALookupWaitsOneTimeOutHoweverManyOfItsLocksAreHeldElsewhere) {
  constexpr std::chrono::milliseconds kTimeOut(1500);
  DeviceSettings settings = GetDeviceSettings();
  settings.lock_timeout = kTimeOut;
  SetDeviceSettings(settings);
  struct Case {
    const char* held;
    bool id_stored;  // the cipher's lock is taken to open a stored id, and again to seal one
  } cases[] = {
      {KeyedRecordFile::kMutexName, false},
      {COVDesCrypt::kMutexName, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    std::filesystem::remove_all(common_ + "/" + COVPUuid::kFolderName);
    if (c.id_stored) {
      ASSERT_EQ(Uuid(), ThisMachineId());
    }
    ovdev_test::LockHeldElsewhere held(settings.lock_dir + "/" + c.held + ".lock");
    ASSERT_TRUE(held.held());
    const auto start = std::chrono::steady_clock::now();
    std::u16string id;
    EXPECT_EQ(BuildMachineIdentity(PCINFO_UUID, nullptr, id, Sources(), common_), S_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ToAnsi(id), ThisMachineId());
    EXPECT_GE(waited, kTimeOut);
    EXPECT_LT(waited, 2 * kTimeOut);  // waiting at each lock takes twice or six times as long
  }
}

// Another user can hold the store open or one of its locks forever, or put a link, a FIFO or a
// folder where a lock file belongs. Root's lookup then waits one time-out at most and serves the
// id every user derives (the one the store holds), as the other users' lookups do; it leaves what
// it found as it was, and once the lock is free again the store serves as before.
TEST_F(DeviceUuid, WhatAnotherUserHoldsOrPutsInALocksPlaceStillGivesTheId) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  constexpr std::chrono::milliseconds kTimeOut(1000);
  DeviceSettings settings = GetDeviceSettings();
  settings.lock_timeout = kTimeOut;
  SetDeviceSettings(settings);
  const std::string locks = settings.lock_dir;
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locks.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(common_.c_str(), 01777), 0);
  const std::string store_lock = locks + "/" + KeyedRecordFile::kMutexName + ".lock";
  const std::string cipher_lock = locks + "/" + COVDesCrypt::kMutexName + ".lock";
  const std::string elsewhere = temp_.Child("elsewhere");  // where a planted link points
  const std::function<bool(const std::string&)> link = [&](const std::string& place) {
    return ::symlink(elsewhere.c_str(), place.c_str()) == 0;
  };
  const std::function<bool(const std::string&)> fifo = [](const std::string& place) {
    return ::mkfifo(place.c_str(), 0644) == 0;
  };
  const std::function<bool(const std::string&)> folder = [](const std::string& place) {
    return ::mkdir(place.c_str(), 0755) == 0;
  };
  struct Case {
    const char* what;
    std::string held;   // the file whose flock the other user holds, or none
    std::string place;  // the lock file's place where the other user puts `plant`, or none
    std::function<bool(const std::string&)> plant;
    bool id_stored;
  } cases[] = {
      {"the store held open", StorePath(), "", nullptr, true},
      {"the store's lock held, no id stored yet", store_lock, "", nullptr, false},
      {"the store's lock held", store_lock, "", nullptr, true},
      {"the cipher's lock held", cipher_lock, "", nullptr, true},
      {"a link as the store's lock", "", store_lock, link, true},
      {"a FIFO as the store's lock", "", store_lock, fifo, false},
      {"a folder as the store's lock", "", store_lock, folder, true},
      {"a link as the cipher's lock", "", cipher_lock, link, false},
  };
  // What is in a place: kind and owner, links not followed.
  const auto entry = [](const std::string& place) {
    struct stat info;
    if (place.empty() || ::lstat(place.c_str(), &info) != 0) return std::string("missing");
    return std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
  };
  const auto clear_locks = [&] {
    std::filesystem::remove_all(store_lock);
    std::filesystem::remove_all(cipher_lock);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(common_ + "/" + COVPUuid::kFolderName);
    clear_locks();
    if (c.id_stored) {
      ASSERT_EQ(Uuid(), ThisMachineId());
      clear_locks();  // root's lock files would keep the other user from the places
    }
    std::optional<ovdev_test::LockHeldElsewhere> held;
    if (!c.held.empty()) {
      held.emplace(c.held, /*unprivileged=*/true);
      ASSERT_TRUE(held->held());
    }
    if (c.plant) {
      const int planted = ovdev_test::RunUnprivileged(locks, [&] { return c.plant(c.place); });
      if (planted == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
      ASSERT_EQ(planted, 0);
    }
    const std::string left = entry(c.place);
    const std::string store = ov_testing::FileContents(StorePath());
    const auto start = std::chrono::steady_clock::now();
    HRESULT status = E_FAIL;
    EXPECT_EQ(Uuid(&status), ThisMachineId());
    EXPECT_EQ(status, S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kTimeOut);
    EXPECT_EQ(entry(c.place), left);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere)));
    EXPECT_EQ(ov_testing::FileContents(StorePath()), store);
    if (held) {
      held.reset();
      EXPECT_EQ(Uuid(&status), ThisMachineId());
      EXPECT_EQ(status, S_OK);
      EXPECT_EQ(ov_testing::FileContents(StorePath()).size(), 216u);
    }
  }
}

TEST_F(DeviceUuid, MachineWithoutFactsStillGetsAnId) {
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  net_ = std::make_shared<FakeNetFacts>(root_);
  disk_ = std::make_shared<FakeDiskProbe>();
  COVPUuid uuid(Sources(), common_);
  EXPECT_EQ(uuid.CollectMachineFacts(), u"");
  EXPECT_EQ(uuid.HashMachineFacts(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Uuid(), ExpectedId(""));
}

TEST_F(DeviceUuid, ThreadsAskingAtOnceAgree) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      COVPUuid uuid(Sources(), common_);
      std::u16string id;
      HRESULT status;
      uuid.GetUuid(&id, &status);
      ids[i] = ToAnsi(id);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& id : ids) EXPECT_EQ(id, ThisMachineId());
  EXPECT_EQ(ov_testing::FileContents(StorePath()).size(), 216u);
}

TEST_F(DeviceUuid, ProcessesAskingAtOnceLeaveOneValidFile) {
  // The real sources of the fake tree: no kernel is asked, so every process sees the same facts.
  constexpr int kProcesses = 6;
  int gate[2];
  int results[2];
  ASSERT_EQ(::pipe(gate), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0) {
      }
      std::u16string id;
      HRESULT status = GetMachineIdentity(PCINFO_UUID, nullptr, id);
      std::string line = ToAnsi(id);
      line.resize(64, '?');
      line.push_back(status == S_OK ? '+' : '-');
      ssize_t written = ::write(results[1], line.data(), line.size());
      ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate for all at once
  ::close(results[1]);
  const std::string all = ovdev_test::ReadUntilClosed(results[0]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(all.size(), 65u * kProcesses);
  const std::string first = all.substr(0, 64);
  EXPECT_TRUE(COVPUuid::IsWellFormedId(first)) << first;
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(all.substr(65 * i, 65), first + "+");
  }
  KeyedRecordFile file;
  file.SetPath(StorePath());
  const std::string image = ov_testing::FileContents(StorePath());
  EXPECT_EQ(image.size(), 216u);
  EXPECT_TRUE(file.Validate(image));
  std::string record;
  ASSERT_EQ(file.Read(COVPUuid::kIdRecordKey, &record), S_OK);
  EXPECT_EQ(DecodeIdPayload(record).value_or(""), first);
  // Nothing but the store (no temp files) is left in the folder.
  size_t entries = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(common_ + "/" + COVPUuid::kFolderName)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(DeviceUuid, ThisMachineGivesAStableId) {
  // The real /sys and /etc, read only; the store lives in the temp folder.
  DeviceSettings settings = GetDeviceSettings();
  settings.machine_root = "/";
  SetDeviceSettings(settings);
  std::u16string first;
  ASSERT_EQ(GetMachineIdentity(PCINFO_UUID, nullptr, first), S_OK);
  EXPECT_TRUE(COVPUuid::IsWellFormedId(ToAnsi(first))) << ToAnsi(first);
  std::u16string second;
  ASSERT_EQ(GetMachineIdentity(PCINFO_UUID, nullptr, second), S_OK);
  EXPECT_EQ(second, first);
  ASSERT_EQ(::unlink(StorePath().c_str()), 0);
  std::u16string third;
  ASSERT_EQ(GetMachineIdentity(PCINFO_UUID, nullptr, third), S_OK);
  EXPECT_EQ(third, first);
}

}  // namespace
}  // namespace ovdev
