#include "platform/desktop_entry/desktop_entry.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <thread>

#include "platform/fsutil/path_control.h"
#include "testing/desktop_file_validator.h"
#include "testing/temp_dir.h"

// Every allocation through new counts while `g_counting` is set.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

void* operator new(size_t size) {
  if (g_counting) ++g_allocations;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Out of line: inlined, free() would meet the pointer from operator new, which g++ warns of.
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace platform {
namespace {

// Undoes the key-file escaping of a value.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      out.push_back(next == 'n'   ? '\n'
                    : next == 't' ? '\t'
                    : next == 'r' ? '\r'
                    : next == 's' ? ' '
                                  : next);
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// Splits an unescaped Exec value into its arguments (quoted form only, as we write it).
std::string UnquoteExec(const std::string& exec) {
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    value.push_back(exec[i]);
  }
  value = Unescape(value);
  EXPECT_GE(value.size(), 2u);
  EXPECT_EQ('"', value.front());
  EXPECT_EQ('"', value.back());
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\') ++i;
    out.push_back(value[i]);
  }
  return out;
}

std::map<std::string, std::string> Parse(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(DesktopEntry, WrittenLinksPassTheValidatorAndParseBack) {
  ov_testing::TempDir dir;
  struct Case {
    const char* file;
    DesktopEntry entry;
  } cases[] = {
      {"Orvale会议.desktop",
       {"Orvale会议", "/opt/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe", "/opt/Orvale/VOK_ROVORIV",
        "/opt/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe"}},
      {"卸载Orvale会议.desktop",
       {"卸载Orvale会议", "/opt/with space/$HOME `x` \"q\" 100%/back\\slash/uninstall.exe",
        "/opt/with space", ""}},
      {"plain.desktop", {"plain", "prog", "", ""}},
  };
  const bool can_validate = ov_testing::HasDesktopFileValidator();
  for (const Case& c : cases) {
    std::string path = dir.Child(c.file);
    ASSERT_TRUE(WriteDesktopEntry(path, c.entry)) << c.file;
    if (can_validate) {
      std::string output;
      EXPECT_EQ(0, ov_testing::ValidateDesktopFile(path, &output)) << c.file << ": " << output;
      EXPECT_EQ("", output) << c.file;
    }

    std::string text;
    ASSERT_TRUE(ov_testing::ReadFile(path, &text));
    EXPECT_EQ(0u, text.find("[Desktop Entry]\n"));
    auto keys = Parse(text);
    EXPECT_EQ(c.entry.working_dir.empty(), keys.count("Path") == 0);
    EXPECT_EQ(c.entry.icon.empty(), keys.count("Icon") == 0);
    EXPECT_EQ("Application", keys["Type"]);
    EXPECT_EQ(c.entry.name, Unescape(keys["Name"]));
    EXPECT_EQ(c.entry.program, UnquoteExec(keys["Exec"]));
    EXPECT_EQ(c.entry.working_dir, Unescape(keys["Path"]));
    EXPECT_EQ(c.entry.icon, Unescape(keys["Icon"]));
  }
  if (!can_validate) GTEST_SKIP() << ov_testing::kNoDesktopFileValidator;
}

TEST(DesktopEntry, ModeAndOwnerFollowTheOptions) {
  ov_testing::TempDir dir;
  DesktopEntry entry{"App", "/opt/a", "/opt", ""};
  ASSERT_TRUE(WriteDesktopEntry(dir.Child("a.desktop"), entry));
  struct stat st;
  ASSERT_EQ(0, stat(dir.Child("a.desktop").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);

  DesktopEntryFileOptions options;
  options.executable = true;
  if (geteuid() == 0) {
    options.owner = 65534;
    options.group = 65534;
  }
  ASSERT_TRUE(WriteDesktopEntry(dir.Child("b.desktop"), entry, options));
  ASSERT_EQ(0, stat(dir.Child("b.desktop").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  if (geteuid() == 0) {
    EXPECT_EQ(65534u, st.st_uid);
  }
}

TEST(DesktopEntry, RefusesAnEntryWithoutProgramOrName) {
  ov_testing::TempDir dir;
  EXPECT_FALSE(WriteDesktopEntry(dir.Child("a.desktop"), {"A", "", "", ""}));
  EXPECT_FALSE(WriteDesktopEntry(dir.Child("b.desktop"), {"", "/x", "", ""}));
  EXPECT_FALSE(WriteDesktopEntry(dir.Child("missing/c.desktop"), {"C", "/x", "", ""}));
}

// A child forked from a threaded process may write prepared links: the writing takes no memory,
// and makes the missing folders on the way.
TEST(DesktopEntry, PreparedLinksAreWrittenWithoutMemoryIntoFoldersTheyMake) {
  ov_testing::TempDir dir;
  DesktopEntryFileOptions launcher;
  launcher.executable = true;
  const std::string link = dir.Child("home/Desktop/app.desktop");
  const DesktopEntry entry{"App", "/opt/app", "/opt", ""};
  PreparedDesktopEntries prepared({{link, entry, launcher}}, /*make_folders=*/true);
  g_allocations = 0;
  g_counting = true;
  const bool written = prepared.Write();
  g_counting = false;
  EXPECT_TRUE(written);
  EXPECT_EQ(0u, g_allocations.load());
  EXPECT_EQ(FormatDesktopEntry(entry), ov_testing::FileContents(link));
  struct stat st;
  ASSERT_EQ(0, stat(link.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST(DesktopEntry, UrlHandlerPassesTheUrlAsOneArgument) {
  ov_testing::TempDir dir;
  DesktopEntry entry{"Orvale会议", "/opt/with space/OrvaleRovoriv.exe", "/opt/with space", ""};
  entry.url_option = "--url=";
  entry.mime_types = {"x-scheme-handler/ovrovoriv"};
  entry.no_display = true;
  const std::string path = dir.Child("handler.desktop");
  ASSERT_TRUE(WriteDesktopEntry(path, entry));
  auto keys = Parse(ov_testing::FileContents(path));
  // The URL is joined to the option, never quoted into the command: it stays one argument.
  EXPECT_EQ("\"/opt/with space/OrvaleRovoriv.exe\" --url=%u", keys["Exec"]);
  EXPECT_EQ("x-scheme-handler/ovrovoriv;", keys["MimeType"]);
  EXPECT_EQ("true", keys["NoDisplay"]);
  if (!ov_testing::HasDesktopFileValidator()) GTEST_SKIP() << ov_testing::kNoDesktopFileValidator;
  std::string output;
  EXPECT_EQ(0, ov_testing::ValidateDesktopFile(path, &output)) << output;
}

TEST(DesktopEntry, ArgumentsFollowTheProgramEachAsOneArgument) {
  ov_testing::TempDir dir;
  DesktopEntry entry{"卸载Orvale会议", "/opt/with space/uninstall.exe", "", ""};
  entry.arguments = {"--message-box", "two words", "100%"};
  const std::string path = dir.Child("uninstall.desktop");
  ASSERT_TRUE(WriteDesktopEntry(path, entry));
  auto keys = Parse(ov_testing::FileContents(path));
  EXPECT_EQ("\"/opt/with space/uninstall.exe\" \"--message-box\" \"two words\" \"100%%\"",
            keys["Exec"]);
  if (!ov_testing::HasDesktopFileValidator()) GTEST_SKIP() << ov_testing::kNoDesktopFileValidator;
  std::string output;
  EXPECT_EQ(0, ov_testing::ValidateDesktopFile(path, &output)) << output;
}

TEST(DesktopEntry, ExecQuoting) {
  EXPECT_EQ("\"/a b\"", QuoteExecArgument("/a b"));
  EXPECT_EQ("\"\\\\$x\\\\`\\\\\\\\\"", QuoteExecArgument("$x`\\"));
  EXPECT_EQ("\"100%%\"", QuoteExecArgument("100%"));
}

TEST(DesktopEntry, OneInstallsLinksLandTogetherAndAFailedOneLeavesItsOldFile) {
  ov_testing::TempDir dir;
  const std::string menu = dir.Child("menu");
  const std::string desktop = dir.Child("desktop");
  std::filesystem::create_directories(menu);
  std::filesystem::create_directories(desktop);
  ASSERT_TRUE(ov_testing::WriteFile(menu + "/old.desktop", "kept"));
  DesktopEntryFileOptions launcher;
  launcher.executable = true;
  const std::vector<DesktopEntryFile> files = {
      {menu + "/app.desktop", {"App", "/opt/app", "", ""}},
      {desktop + "/app.desktop", {"App", "/opt/app", "", ""}, launcher},
      {menu + "/handler.desktop", {"App", "/opt/app", "", ""}},
      {menu + "/old.desktop", {"", "/opt/app", "", ""}},
      {dir.Child("missing/app.desktop"), {"App", "/opt/app", "", ""}},
  };
  EXPECT_FALSE(WriteDesktopEntries(files));

  for (size_t i = 0; i < 3; ++i) {
    std::string text;
    ASSERT_TRUE(ov_testing::ReadFile(files[i].path, &text)) << files[i].path;
    EXPECT_EQ(FormatDesktopEntry(files[i].entry), text);
    struct stat st;
    ASSERT_EQ(0, stat(files[i].path.c_str(), &st));
    EXPECT_EQ(files[i].options.executable ? 0755u : 0644u, st.st_mode & 07777);
  }
  std::string old;
  ASSERT_TRUE(ov_testing::ReadFile(menu + "/old.desktop", &old));
  EXPECT_EQ("kept", old);
  // No temp file is left beside any link.
  size_t names = 0;
  for (const auto& folder : {menu, desktop}) {
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(".desktop", item.path().extension()) << item.path();
      ++names;
    }
  }
  EXPECT_EQ(4u, names);
  EXPECT_TRUE(WriteDesktopEntries({files[0], files[1]}));
}

// A path whose missing parts anyone may make (a sticky folder lets anyone) is no one's to act at.
// Should root act at it with its own rights all the same (decided while only root could make
// names there, the folder opened to all since), and another user makes the first missing part
// before root does, root makes nothing in that user's folder and writes no link there; left
// alone, it makes its own.
TEST(DesktopEntry, RootMakesNoFolderInOneAnotherUserMadeAfterItsRightsWereDecided) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::TempDir dir;
  if (!OnlyRootCanChange(dir.path())) GTEST_SKIP() << WhoCanChange(dir.path()).Describe();
  const std::string sticky = dir.Child("sticky");
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0755));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  const std::string menu = sticky + "/usr/local/share/applications";
  EXPECT_EQ(ActingRights::Whose::kNobodys,
            RightsToActAt(menu + "/app.desktop", std::nullopt).whose);
  const ActingRights decided;
  ASSERT_EQ(ActingRights::Whose::kOurs, decided.whose);
  ASSERT_EQ(0, mkdir((sticky + "/usr").c_str(), 0777));
  ASSERT_EQ(0, chown((sticky + "/usr").c_str(), nobody->pw_uid, nobody->pw_gid));

  EXPECT_FALSE(MakeFolderWithRights(decided, menu));
  EXPECT_FALSE(WriteDesktopEntryWithRights(
      decided, {menu + "/app.desktop", {"App", "/opt/app", "", ""}}, /*make_folders=*/true));
  EXPECT_TRUE(std::filesystem::is_empty(sticky + "/usr"));

  const std::string own = sticky + "/own/share/applications";
  ASSERT_TRUE(WriteDesktopEntryWithRights(
      decided, {own + "/app.desktop", {"App", "/opt/app", "", ""}}, /*make_folders=*/true));
  struct stat st;
  ASSERT_EQ(0, stat((sticky + "/own").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_TRUE(std::filesystem::exists(own + "/app.desktop"));
}

// A place root cannot look at (EACCES on a file system that maps root to nobody) is one no one's
// rights stand for: root writes no link there.
TEST(DesktopEntry, RootWritesNoLinkWhereItCannotLook) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ov_testing::TempDir dir;
  if (!OnlyRootCanChange(dir.path())) GTEST_SKIP() << WhoCanChange(dir.path()).Describe();
  const std::string closed = dir.Child("closed");
  ASSERT_EQ(0, mkdir(closed.c_str(), 0700));
  ASSERT_EQ(0, mkdir((closed + "/menu").c_str(), 0755));
  ASSERT_EQ(0, chmod(closed.c_str(), 0600));
  bool dropped = false;
  ActingRights rights;
  // Capabilities belong to a thread: only this one loses the power to pass by a folder's mode.
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped = syscall(SYS_capset, &header, data) == 0;
    if (dropped) rights = RightsToActAt(closed + "/menu/app.desktop", std::nullopt);
  }).join();
  if (!dropped) GTEST_SKIP() << "capabilities cannot be dropped here";
  EXPECT_EQ(ActingRights::Whose::kNobodys, rights.whose);
  EXPECT_EQ(closed +
                "/menu may be written by other users for all root can tell, as it cannot be "
                "looked at (Permission denied)",
            rights.why);
  EXPECT_FALSE(WriteDesktopEntryWithRights(
      rights, {closed + "/menu/app.desktop", {"App", "/opt/app", "", ""}}, false));
  ASSERT_EQ(0, chmod(closed.c_str(), 0700));
  EXPECT_TRUE(std::filesystem::is_empty(closed + "/menu"));
}

// Links of our own rights go into the folders the walk held when they were prepared: a folder
// renamed away and a link to another folder put in its place before the writing leaves that other
// folder untouched, and a folder the walk did not reach gets nothing, even once it is there.
TEST(DesktopEntry, OurLinksGoIntoTheFoldersTheWalkHeld) {
  ov_testing::TempDir dir;
  const std::string menu = dir.Child("menu");
  const std::string other = dir.Child("other");
  std::filesystem::create_directories(menu);
  std::filesystem::create_directories(other);
  const DesktopEntry entry{"App", "/opt/app", "", ""};
  using Folders = PreparedDesktopEntries::Folders;
  PreparedDesktopEntries prepared(
      {{menu + "/app.desktop", entry}, {dir.Child("later/app.desktop"), entry}},
      /*make_folders=*/false, Folders::kWalkedNow);
  std::filesystem::rename(menu, dir.Child("away"));
  std::filesystem::create_directory_symlink(other, menu);
  std::filesystem::create_directories(dir.Child("later"));

  EXPECT_FALSE(prepared.Write());
  EXPECT_EQ(FormatDesktopEntry(entry), ov_testing::FileContents(dir.Child("away/app.desktop")));
  EXPECT_TRUE(std::filesystem::is_empty(other));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Child("later")));
  // Only the link: no temp file is left in the folder.
  size_t names = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir.Child("away"))) {
    EXPECT_EQ(".desktop", item.path().extension()) << item.path();
    ++names;
  }
  EXPECT_EQ(1u, names);
}

}  // namespace
}  // namespace platform
