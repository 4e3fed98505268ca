// The install steps end to end without a window: the payload this test program carries (made by
// the real 7z tool), damaged and hostile archives, busy and unwritable files, a full disk, a stop
// at any point, a headless installer killed half-way, and links and registry entries that cannot
// be written.

#include "setup/window/install_session.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

#include "install_test_support.h"
#include "platform/registry/registry_store.h"
#include "platform/resources/resources.h"
#include "setup/headless_install.h"
#include "setup/main/setup_data.h"
#include "setup/window/payload_archive.h"
#include "setup_base/log/log.h"
#include "setup_base/util/at_exit.h"
#include "setup_test_support.h"
#include "seven_zip_writer.h"
#include "testing/desktop_file_validator.h"
#include "testing/program_lookup.h"
#include "testing/small_tmpfs.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::FileContents;
using ov_testing::TempDir;
using setup_test::HandMade7z;
using setup_test::HandMadeEntry;
using setup_test::InstallTest;
using setup_test::Outcome;
using setup_test::PayloadOf;
using setup_test::PayloadTree;
using setup_test::ScopedInstallScope;
using setup_test::U16;
using setup_test::U8;

// ---- The program's own payload ----

TEST_F(InstallTest, InstallsTheCarriedPayloadOverAnOlderInstall) {
  // An older install in a folder of ours, recorded in the registry.
  const std::string old = dir_.Child("old/Orvale/VOK_ROVORIV") + "/";
  // The checks below expect "notes" to survive, so it plays a file that is not the product's,
  // while the other names must go from a folder of the product's own name.
  for (const char* file : {"OrvaleRovoriv.exe", "Qt5Core.dll", "platforms/qwindows.dll", "notes"}) {
    ASSERT_TRUE(setup_test::WriteText(old + file, "old"));
  }
  platform::RegistryStore store = setup_test::Store();
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(old)));
  // Taken once the old files are in place and compared at the very end. "old" is left out because
  // the install is meant to change it.
  const auto outside = Outside({"old"});

  const Outcome outcome = Install(nullptr);
  // A failed install stops the test here, since everything below reads the files it should have
  // put in place.
  ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
  EXPECT_EQ(u"", outcome.text);
  EXPECT_TRUE(outcome.prompts.empty());
  EXPECT_EQ(0u, outcome.skipped_items);

  // The older install's files are gone, others stay.
  EXPECT_FALSE(fs::exists(old + "OrvaleRovoriv.exe"));
  // The folder itself must go, not just qwindows.dll inside it.
  EXPECT_FALSE(fs::exists(old + "platforms"));
  EXPECT_TRUE(fs::exists(old + "notes"));

  // Byte for byte what the tree holds, with its modes; nothing half-written left.
  const std::string tree = PayloadTree() + "/release";
  // Counts the files compared. Without the lower bound checked after the loop, an empty payload
  // tree would let the loop pass without comparing anything.
  size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(tree)) {
    const std::string relative = fs::relative(item.path(), tree).string();
    if (item.is_directory()) {
      EXPECT_TRUE(fs::is_directory(Inst() + relative)) << relative;
      continue;
    }
    ++files;
    EXPECT_EQ(FileContents(item.path()), FileContents(Inst() + relative)) << relative;
    // Just the owner's execute bit is compared, so the other mode bits may differ from the source
    // tree without failing the test.
    EXPECT_EQ(fs::status(item.path()).permissions() & fs::perms::owner_exec,
              fs::status(Inst() + relative).permissions() & fs::perms::owner_exec)
        << relative;
  }
  EXPECT_GE(files, 6u);
  for (const auto& item : fs::recursive_directory_iterator(Inst())) {
    EXPECT_EQ(std::string::npos, item.path().string().find(".vokpart")) << item.path();
  }

  // Progress: removal 0..10 (94 items), unpacking 10 + 80 i / N, 95, 95 + 5 i / 6, 100.
  int32_t code = 0;
  std::string error;
  const platform::ResourceView own = platform::Resources::Self().Find("ZIP", 132);
  // N is counted from the same resource that Install(nullptr) unpacks, so the expected series
  // follows the payload when files are added to it. It can't be taken from `files` above, because
  // folder entries move the progress too.
  const int64_t entries = CountPayloadEntries(own.data, own.size, &code, &error);
  ASSERT_GT(entries, 0) << error;
  std::vector<uint32_t> expected;
  // The cast truncates: i = 0 to 9 give 0, i = 10 gives 1 (1.06), and the last, i = 93, gives 9
  // (9.89). The removal therefore stops short of the 10 that opens the unpacking.
  for (int i = 0; i < 94; ++i) expected.push_back(static_cast<uint32_t>(i * 10.0 / 94));
  // The first entry reports 10 and the last 10 + 80 (N - 1) / N, so 90 is not reached: with N =
  // 100 the last value is 89.
  for (int64_t i = 0; i < entries; ++i)
    expected.push_back(10 + static_cast<uint32_t>(i * 80.0 / entries));
  expected.push_back(95);
  // After truncation the six values are 95, 95, 96, 97, 98 and 99. With the 95 pushed just before,
  // 95 stands three times in a row.
  for (int i = 0; i < 6; ++i) expected.push_back(95 + static_cast<uint32_t>(i * 5.0 / 6));
  expected.push_back(100);
  // Comparing the whole series pins the order and the repeats as well, so a step that reports once
  // too often fails here.
  EXPECT_EQ(expected, outcome.progress);

  // The run-time installer was started from the install folder with its two switches.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(Inst() + "vc_redist.started"); }));
  // A second wait is needed because the note can exist before its text is in it: a shell
  // redirection creates the file empty first. Reading at once could see an empty file.
  EXPECT_TRUE(ov_testing::WaitUntil(
      [&] { return FileContents(Inst() + "vc_redist.started") == "/quiet /norestart\n"; }));

  // Registry values name the new folder.
  EXPECT_EQ(U16(Inst()), ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV",
                                            u"install_dir"));
  // The empty value name reads the key's default value, where the command of a URL scheme is kept.
  // The quotes keep a folder name with spaces in one argument, and %1 is replaced by the URL.
  EXPECT_EQ(U16("\"" + Inst() + "OrvaleRovoriv.exe\" --url=\"%1\""),
            ReadRegistryString(u"HKEY_LOCAL_MACHINE",
                               u"Software\\Classes\\OVROVORIV\\shell\\open\\command", u""));

  // Shortcuts, the desktop folder made on the way, and the URL handler; all valid.
  const std::string menu = dir_.Child("home/.local/share/applications") + "/";
  const std::string handler = menu + "ovrovoriv-url-handler.desktop";
  const std::vector<std::string> links = {
      menu + "Orvale会议/卸载Orvale会议.desktop", menu + "Orvale会议/Orvale会议.desktop",
      menu + "Orvale会议.desktop", dir_.Child("home/Desktop/Orvale会议.desktop"), handler};
  // The steps below read and validate these files, so a missing one ends the test here.
  for (const std::string& link : links) ASSERT_TRUE(fs::exists(link)) << link;
  // In a desktop entry %u takes the place of the registry's %1. It stands outside the quotes
  // because field codes may not be used inside a quoted argument. The newlines in the searches tie
  // each match to a whole line.
  const std::string handler_text = FileContents(handler);
  EXPECT_NE(std::string::npos,
            handler_text.find("\nExec=\"" + Inst() + "OrvaleRovoriv.exe\" --url=%u\n"))
      << handler_text;
  EXPECT_NE(std::string::npos, handler_text.find("\nMimeType=x-scheme-handler/ovrovoriv;\n"));
  if (ov_testing::HasDesktopFileValidator()) {
    for (const std::string& link : links) {
      std::string output;
      EXPECT_EQ(0, ov_testing::ValidateDesktopFile(link, &output)) << link << ": " << output;
    }
  }

  // The desktop database was refreshed after the handler was written: the first install already
  // registers it, with GIO as with any reader of the cache.
  if (!ov_testing::FindProgram("update-desktop-database").empty()) {
    // The newlines on both sides make this the complete cache line, with our handler as the sole
    // program listed for the scheme.
    EXPECT_NE(std::string::npos,
              FileContents(menu + "mimeinfo.cache")
                  .find("\nx-scheme-handler/ovrovoriv=ovrovoriv-url-handler.desktop;\n"))
        << FileContents(menu + "mimeinfo.cache");
    const std::string gio = ov_testing::FindProgram("gio");
    if (!gio.empty()) {
      // An empty folder for XDG_DATA_DIRS keeps the machine's own handlers out of the answer: if
      // the variable were unset, the system's default data folders would be searched. For the same
      // reason env -i drops the caller's environment, which is why gio is given by its full path.
      fs::create_directories(dir_.Child("home/no-data-dirs"));
      const std::string command = "env -i HOME='" + dir_.Child("home") + "' XDG_DATA_HOME='" +
                                  dir_.Child("home/.local/share") + "' XDG_CONFIG_HOME='" +
                                  dir_.Child("home/.config") + "' XDG_DATA_DIRS='" +
                                  dir_.Child("home/no-data-dirs") + "' '" + gio +
                                  "' mime x-scheme-handler/ovrovoriv 2>&1";
      std::string answer;
      // If the pipe can't be opened, `answer` stays empty and the check after it fails. Error
      // output is merged in by 2>&1, so a failing gio shows its message there.
      if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) answer.append(buffer, got);
        pclose(pipe);
      }
      EXPECT_NE(std::string::npos, answer.find("ovrovoriv-url-handler.desktop")) << answer;
    }
  }

  // "tip:, res 0" is the unpacking's end with an empty message and a zero result, so an unpacking
  // that ended with an error text would not match.
  for (const char* line : {"DelFile begin", "BeginUnzip", "Everything is Ok",
                           "EndUnzip tip:, res 0", "CreateLink end", "WriteRegList end"}) {
    EXPECT_NE(std::string::npos, Log().find(line)) << line;
  }
  EXPECT_EQ(std::string::npos, Log().find("installed without")) << Log();
  EXPECT_EQ(outside, Outside({"old"}));
}

// ---- Damaged and hostile archives ----

// The archive 7z makes of `files` (name below "release/" -> contents) with `switches`.
std::string Made7z(const TempDir& dir, const std::map<std::string, std::string>& files,
                   const std::string& switches) {
  // Kept across calls so that each archive gets its own tree and file name, for instance tree1 and
  // tree1.7z, then tree2 and tree2.7z.
  static int serial = 0;
  const std::string tree = dir.Child("tree" + std::to_string(++serial));
  for (const auto& [name, text] : files) {
    EXPECT_TRUE(setup_test::WriteText(tree + "/release/" + name, text));
  }
  const std::string archive = tree + ".7z";
  // EXPECT is used because ASSERT returns without a value, which a function returning a string
  // can't do.
  EXPECT_TRUE(setup_test::Pack7z(tree, archive, switches));
  std::string bytes = FileContents(archive);
  // Tree and archive lie in the temp folder that Outside() looks at, so they are removed once the
  // bytes are in memory and don't show up in a test's snapshots.
  fs::remove_all(tree);
  fs::remove(archive);
  return bytes;
}

// XOR with a non-zero value is sure to change the byte (0x00 becomes 0x5A). `at` must be below the
// size. The string comes in by value, so the caller's archive stays intact for the next case.
std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

// One archive that must fail to install. `what` labels the case in failure messages, `code` must
// match exactly, and `log_line` need only occur somewhere in the log of that run.
struct FailureCase {
  const char* what;
  std::string payload;
  uint32_t code;
  const char* log_line;
};

// However the older install's folder was spelled when it was recorded (".", "..", a link on the
// way), the next install into another folder deletes its files there, and nothing beside them.
TEST_F(InstallTest, AnOlderInstallRecordedInAnySpellingLosesItsFiles) {
  const std::string old = dir_.Child("old/Orvale/VOK_ROVORIV") + "/";
  // "old/x" has to exist: the first spelling passes through it before its "..", and a path through
  // a missing folder doesn't resolve.
  fs::create_directories(dir_.Child("old/x"));
  // The link replaces a folder on the way, not the last part of the path. It lies outside "old",
  // so the snapshots record it with its target and the install must leave it as it is.
  fs::create_directory_symlink(dir_.Child("old/Orvale"), dir_.Child("linked"));
  for (const std::string& recorded :
       {dir_.Child("old/x/../Orvale/./VOK_ROVORIV/"), dir_.Child("linked/VOK_ROVORIV")}) {
    SCOPED_TRACE(recorded);
    ResetSetupDataForTesting();  // each install its own process, as in use
    // Written anew for each spelling, since the round before has deleted the program files.
    for (const char* file : {"OrvaleRovoriv.exe", "platforms/qwindows.dll", "notes"})
      ASSERT_TRUE(setup_test::WriteText(old + file, "old"));
    platform::RegistryStore store = setup_test::Store();
    ASSERT_TRUE(
        store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
    ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine,
                               "Software\\Orvale\\VOK_ROVORIV", "install_dir",
                               platform::RegistryValue::String(recorded)));
    const auto outside = Outside({"old"});
    const Outcome outcome = Install(nullptr);
    ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
    EXPECT_FALSE(fs::exists(old + "OrvaleRovoriv.exe"));
    EXPECT_FALSE(fs::exists(old + "platforms"));
    EXPECT_EQ("old", FileContents(old + "notes"));
    EXPECT_EQ(outside, Outside({"old"}));
    EXPECT_TRUE(setup_test::WaitForRuntimeInstaller(Inst()));
    // The next spelling starts without the files this round installed.
    fs::remove_all(Inst());
  }
}

TEST_F(InstallTest, DamagedAndHostileArchivesFailCleanlyInsideTheFolder) {
  if (setup_test::SevenZipTool().empty()) GTEST_SKIP() << "the 7z tool is not installed";
  // An absolute path inside the temp folder, used by the entries that try to leave the install
  // folder. A write that got there would change the snapshot.
  const std::string outside = dir_.Child("outside");
  const platform::ResourceView own = platform::Resources::Self().Find("ZIP", 132);
  const std::string carried(reinterpret_cast<const char*>(own.data), own.size);
  const std::string content = "stored content that the test can find";
  // Copy stores the data uncompressed, so the text can be found in the archive. One byte of it can
  // then be damaged while the headers stay valid.
  const std::string stored = Made7z(dir_, {{"a.txt", content}}, "-m0=Copy");
  const size_t content_at = stored.find(content);
  // Without this stop, npos + 3 would wrap round to 2 and flip a byte of the archive's signature,
  // which is a different failure from a bad checksum of the content.
  ASSERT_NE(std::string::npos, content_at);
  const std::string runtime = "#!/bin/sh\nexit 0\n";
  const std::string readable = "x";

  // The first cases fail while the archive is opened, the later ones at an entry. With a password
  // alone the names stay readable and the entry fails; with -mhe=on the list itself is encrypted,
  // so opening fails. PayloadOf puts a valid run-time installer first, so a bad entry follows a
  // good one. A declared size must match the data both ways: 100000 for one byte fails, and so
  // does 10 for 100 bytes. The 5 GiB entry also holds one byte, but fails for memory.
  std::vector<FailureCase> cases = {
      {"no payload", "", kPayloadMissing, "can not open input file"},
      {"not an archive", "plain text, no 7z signature", kPayloadNoArchive, "can not open db"},
      {"truncated", carried.substr(0, carried.size() / 2), kPayloadArchiveError, "can not open db"},
      {"damaged header checksum", Flipped(carried, 28), kPayloadCrcError, "can not open db"},
      {"malformed header", Flipped(carried, carried.size() - 8), kPayloadArchiveError,
       "can not open db"},
      {"header size beyond the archive",
       HandMade7z::WithHeaderAt(stored, 0, uint64_t{0xFFFFFF00000000A0}), kPayloadArchiveError,
       "lies beyond the archive"},
      {"header offset beyond the archive", HandMade7z::WithHeaderAt(stored, uint64_t{1} << 40, 16),
       kPayloadArchiveError, "lies beyond the archive"},
      {"bad CRC", Flipped(stored, content_at + 3), kPayloadEntryFailed, "can not open db file"},
      {"encrypted data", Made7z(dir_, {{"a.txt", content}}, "-psecret"), kPayloadEntryFailed,
       "can not open db file"},
      {"encrypted names", Made7z(dir_, {{"a.txt", content}}, "-psecret -mhe=on"),
       kPayloadUnsupported, "can not open db"},
      {"dot-dot name", PayloadOf({{u"../evil.txt", "evil"}}), kPayloadEntryFailed, "unsafe entry"},
      {"dot-dot inside", PayloadOf({{u"release/../../evil.txt", "evil"}}), kPayloadEntryFailed,
       "unsafe entry"},
      {"backslash dot-dot", PayloadOf({{u"release\\..\\..\\evil.txt", "evil"}}),
       kPayloadEntryFailed, "unsafe entry"},
      {"absolute name", PayloadOf({{U16(outside + "/absolute.txt"), "evil"}}), kPayloadEntryFailed,
       "unsafe entry"},
      {"drive letter", PayloadOf({{u"C:\\evil.txt", "evil"}}), kPayloadEntryFailed, "unsafe entry"},
      {"dot name", PayloadOf({{u"release/./evil.txt", "evil"}}), kPayloadEntryFailed,
       "unsafe entry"},
      {"undecodable name", PayloadOf({{std::u16string(u"release/x") + char16_t{0xD800}, "evil"}}),
       kPayloadEntryFailed, "unsafe entry"},
      {"link out", PayloadOf({{u"release/link", outside + "/linked", S_IFLNK | 0777}}),
       kPayloadEntryFailed, "unsafe entry"},
      {"file through a folder link",
       PayloadOf({{u"release/d", outside, S_IFLNK | 0777}, {u"release/d/through.txt", "evil"}}),
       kPayloadEntryFailed, "unsafe entry"},
      {"device", PayloadOf({{u"release/tty", "", S_IFCHR | 0666}}), kPayloadEntryFailed,
       "unsafe entry"},
      {"fifo", PayloadOf({{u"release/fifo", "", S_IFIFO | 0644}}), kPayloadEntryFailed,
       "unsafe entry"},
      {"several GB declared",
       PayloadOf({{u"release/huge.bin", readable, S_IFREG | 0644, int64_t{5} << 30}}),
       kPayloadNoMemory, "can not allocate memory"},
      {"longer than stored", PayloadOf({{u"release/long.bin", readable, S_IFREG | 0644, 100000}}),
       kPayloadEntryFailed, "can not open db file"},
      {"shorter than stored",
       PayloadOf({{u"release/short.bin", std::string(100, 's'), S_IFREG | 0644, 10}}),
       kPayloadEntryFailed, "can not open db file"},
  };
  // Taken after the table is built, when Made7z has already removed its working files.
  const auto before = Outside();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases expect the same log line, so a log kept from the case before could satisfy the
    // search.
    fs::remove_all(dir_.Child("log"));
    fs::create_directories(dir_.Child("log"));
    const Outcome outcome = Install(&c.payload);
    EXPECT_EQ(c.code, outcome.code) << U8(outcome.text);
    // The text is the same for every case; the code and the log tell them apart.
    EXPECT_EQ(kUnzipFailedText, outcome.text);
    EXPECT_NE(std::string::npos, Log().find(c.log_line)) << Log();
    EXPECT_EQ(before, Outside());
    if (fs::exists(Inst())) {
      for (const auto& item : fs::recursive_directory_iterator(Inst())) {
        EXPECT_EQ(std::string::npos, item.path().string().find(".vokpart")) << item.path();
        // Both queries follow links, so a device, a fifo or a link to nothing fails this check.
        EXPECT_TRUE(item.is_directory() || item.is_regular_file()) << item.path();
      }
    }
    // The steps after the unpacking never ran.
    EXPECT_FALSE(fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
    fs::remove_all(Inst());
  }
}

TEST_F(InstallTest, AnEmptyArchiveUnpacksNothingAndLacksTheRuntimeInstaller) {
  const std::string empty = HandMade7z::Empty();
  // The archive is valid and has no entries, so the unpacking succeeds. The failure comes one step
  // later, when the run-time installer is to be started, and its code is the plain errno value.
  const Outcome outcome = Install(&empty);
  EXPECT_EQ(static_cast<uint32_t>(ENOENT), outcome.code);
  EXPECT_EQ(kVcRedistMissingText, outcome.text);
  EXPECT_NE(std::string::npos, Log().find("Everything is Ok"));
  // Neither shortcuts nor registry values without the run-time installer.
  EXPECT_FALSE(fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV",
                                    u"install_dir"));
}

TEST_F(InstallTest, FoldersSkippedEntriesAndOddNamesLandUnderTheFolder) {
  // PayloadOf adds the run-time installer, which makes eight entries. The ELF literal is split
  // because a hex escape takes every hex digit that follows: in one piece, "\x7fE" would be read
  // as a single escape.
  const std::string payload = PayloadOf({
      {u"release/empty-folder/", "", S_IFDIR | 0755},
      {u"release\\win\\style.txt", "backslashes"},
      {u"release/文件/名字.txt", "unicode"},
      {u"release/zero.bin", ""},
      {u"release/setuid-tool", "#!/bin/sh\n", S_IFREG | 06777},
      {u"release/plain-program",
       "\x7f"
       "ELF....",
       S_IFREG | 0644},
      {u"release/skipped/by-rule.txt", "not written"},
  });
  // A rule without a destination skips what it matches.
  AddMappingRule(u"release/skipped/", u"", u"");
  // This prefix matches skipped/by-rule.txt as well, yet the file must not appear: the narrower
  // rule, added first, has to decide. For the others the prefix is replaced, so release/zero.bin
  // becomes zero.bin in the install folder.
  AddMappingRule(u"release/", u"$INSTDIR/", u"");
  const Outcome outcome = Install(&payload);
  ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
  // A folder entry creates nothing by itself; "win" and "文件" exist because files were written into
  // them.
  EXPECT_FALSE(fs::exists(Inst() + "empty-folder"));
  EXPECT_EQ("backslashes", FileContents(Inst() + "win/style.txt"));
  EXPECT_EQ("unicode", FileContents(Inst() + "文件/名字.txt"));
  EXPECT_TRUE(fs::is_regular_file(Inst() + "zero.bin"));
  EXPECT_EQ(0u, fs::file_size(Inst() + "zero.bin"));
  struct stat info;
  ASSERT_EQ(0, stat((Inst() + "setuid-tool").c_str(), &info));
  // The 07777 mask keeps the setuid, setgid and sticky bits in the comparison: 06777 in the
  // archive must lose both 06000 and the write bits of group and others.
  EXPECT_EQ(0755u, info.st_mode & 07777);
  ASSERT_EQ(0, stat((Inst() + "plain-program").c_str(), &info));
  // The archive gives this file 0644, without any execute bit. Its contents begin with the ELF
  // magic, and it must come out executable.
  EXPECT_EQ(0755u, info.st_mode & 07777);
  EXPECT_FALSE(fs::exists(Inst() + "skipped"));
  // Progress of the unpacking: 10 + 80 i / N for each of the 8 entries, never 90.
  const std::vector<uint32_t> unpacking(outcome.progress.begin() + 4,
                                        outcome.progress.begin() + 12);
  // The folder entry and the skipped file count too, so N is 8 and the last value is 10 + 80 * 7 /
  // 8 = 80.
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80}), unpacking);
}

// ---- Links and registry entries that cannot be written ----

// A folder nobody may write into while this lives: a read-only tmpfs over it as root (root
// ignores modes), mode 0555 otherwise.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& path) : path_(path) {
    fs::create_directories(path_);
    // Mode 0555 is enough for an ordinary user. For root, writes have to fail because the file
    // system is read-only, and the mount also hides whatever the folder held.
    if (geteuid() != 0) {
      made_ = chmod(path_.c_str(), 0555) == 0;
    } else {
      mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                       "size=64k,mode=0755") == 0;
      made_ = mounted_;
    }
    // errno still belongs to the chmod or mount just tried, so the reason is recorded here before
    // another call can change it.
    if (!made_) problem_ = path_ + ": " + std::strerror(errno);
  }
  ~UnwritableFolder() {
    if (mounted_) {
      // MNT_DETACH takes the mount out of the tree even if something still has it open, so the
      // folder below can be deleted afterwards.
      umount2(path_.c_str(), MNT_DETACH);
    } else {
      // Gives back the write permission, without which an ordinary user could not delete entries
      // from the folder.
      chmod(path_.c_str(), 0755);
    }
  }
  // A copy would lift the protection when it is destroyed, while the original still counts on it.
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // To be asked before relying on the folder: if this is false it may still be writable, and a
  // test of skipped links would prove nothing.
  bool made() const { return made_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  bool mounted_ = false;
  bool made_ = false;
  std::string problem_;
};

// A link or registry entry that cannot be written is skipped without a question and the install
// ends well, every file in place; the end names what was skipped, and so does one line of the
// log.
TEST_F(InstallTest, LinksAndEntriesThatCannotBeWrittenAreSkippedAndNamedAtTheEnd) {
  const std::string data = "home/.local/share/";
  const std::string menu = data + "applications";
  const std::string registry = data + "orvale-vok";
  // `skipped` is a set of flags, and `logged` names the same items in words. The URL handler is a
  // file in the menu folder, so blocking that folder costs both; blocking the registry costs the
  // uninstall entry and the values together.
  const struct {
    const char* what;
    std::vector<std::string> unwritable;
    InstallUi::SkippedItems skipped;
    std::string logged;
  } cases[] = {
      {"the menu folder",
       {menu},
       InstallUi::kMenuLinks | InstallUi::kUrlHandler,
       "installed without the menu links, the URL handler"},
      // The hidden link beside the folder and the URL handler are written.
      {"the product's menu folder",
       {menu + "/Orvale会议"},
       InstallUi::kMenuLinks,
       "installed without the menu links"},
      {"the desktop",
       {"home/Desktop"},
       InstallUi::kDesktopLink,
       "installed without the desktop link"},
      {"the registry",
       {registry},
       InstallUi::kUninstallEntry | InstallUi::kRegistryValues,
       "installed without the uninstall entry, the registry values"},
      {"all of them",
       {menu, "home/Desktop", registry},
       InstallUi::kMenuLinks | InstallUi::kDesktopLink | InstallUi::kUrlHandler |
           InstallUi::kUninstallEntry | InstallUi::kRegistryValues,
       "installed without the menu links, the desktop link, the URL handler, the uninstall "
       "entry, the registry values"},
  };
  const std::string payload = PayloadOf({{u"release/a.txt", "first"}, {u"release/b.txt", "b"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Links and registry entries from the case before would otherwise pass for ones written now.
    // This works because `folders` below dies at the end of each round, so its mounts and modes
    // are undone before the next removal.
    fs::remove_all(dir_.Child("home"));
    fs::remove_all(dir_.Child("log"));
    for (const char* folder : {"home/.local/share", "home/.config", "log"})
      fs::create_directories(dir_.Child(folder));
    // Held by pointer because the class can't be copied, and a vector that grows has to relocate
    // its elements.
    std::vector<std::unique_ptr<UnwritableFolder>> folders;
    for (const std::string& folder : c.unwritable) {
      folders.push_back(std::make_unique<UnwritableFolder>(dir_.Child(folder)));
      // Root may lack the right to mount, for example in a container. The test is then skipped
      // with the reason.
      if (!folders.back()->made()) GTEST_SKIP() << folders.back()->problem();
    }
    const Outcome outcome = Install(&payload);
    EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
    EXPECT_EQ(u"", outcome.text);
    EXPECT_TRUE(outcome.prompts.empty());
    // Exact equality also fails an item reported as skipped although it could be written.
    EXPECT_EQ(c.skipped, outcome.skipped_items);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(100u, outcome.progress.back());
    EXPECT_EQ("first", FileContents(Inst() + "a.txt"));
    EXPECT_EQ("b", FileContents(Inst() + "b.txt"));
    // The "\r\n" in the search ends the match at the line's end: "the menu links" must not be
    // accepted where the log goes on with ", the URL handler".
    const std::string log = Log();
    // One line, and it names them all.
    EXPECT_NE(std::string::npos, log.find(c.logged + "\r\n")) << log;
    // The first and the last occurrence coincide when there is just one; that there is one at all
    // was checked above.
    EXPECT_EQ(log.find("installed without"), log.rfind("installed without")) << log;
    // What was not skipped is there.
    EXPECT_EQ(!(c.skipped & InstallUi::kDesktopLink),
              fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
    EXPECT_EQ(!(c.skipped & InstallUi::kUrlHandler),
              fs::exists(dir_.Child(menu + "/ovrovoriv-url-handler.desktop")));
    // An entry that was not written reads back as an empty string, so a non-empty uninstall
    // command is the sign that it exists.
    EXPECT_EQ(
        !(c.skipped & InstallUi::kUninstallEntry),
        !ReadRegistryString(u"HKEY_LOCAL_MACHINE",
                            u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvale会议",
                            u"UninstallString")
             .empty());
  }
}

}  // namespace
