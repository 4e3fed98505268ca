/*
 * Drives RegistryStore end to end on real files in a temporary folder, then checks the default
 * hive paths and the folding used to match names. The store keeps no document between calls: a
 * look-up loads the hive file anew, and a change loads, edits and rewrites it under a lock. Tests
 * can therefore replace or re-own a hive file under a live store and judge the outcome by return
 * values and by the bytes left on disk. Those that plant a file at Location() first make a change
 * through the store, which creates the hive's folder. Two tests give files to another user, so
 * they need root and are skipped without it.
 */
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fsutil/path_control.h"
#include "platform/registry/hive_reader.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using Root = RegistryRoot;

// The framework builds a new fixture for each test, so no hive carries over from one test to the
// next.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // Neither "machine" nor "user" exists at first; a change makes the folder it needs.
  // hives_must_be_root_only keeps its default of false, so the tests also run as an ordinary user.
  RegistryLocation Location() const {
    RegistryLocation location;
    location.machine_hive = dir_.path() + "/machine/HKLM.json";
    location.user_hive = dir_.path() + "/user/HKCU.json";
    return location;
  }

  ov_testing::TempDir dir_;
};

TEST_F(RegistryStoreTest, CreatesParentsAndReadsValuesBack) {
  RegistryStore store(Location());
  EXPECT_FALSE(store.KeyExists(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  // SetValue looks the key up with FindKey and does not make it, unlike SetValues, so a CreateKey
  // has to come first.
  EXPECT_FALSE(store.SetValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "version",
                              RegistryValue::String("1.0.0.0")));
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  EXPECT_TRUE(store.KeyExists(Root::kLocalMachine, "Software\\Orvale"));
  ASSERT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "version",
                             RegistryValue::String("1.0.0.0")));
  // The empty value name is an ordinary member name in the hive, stored and found like the others.
  ASSERT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "",
                             RegistryValue::String("Orvale会议")));
  // 0xFFFFFFFF is the largest number ValueFromJson accepts for a dword; one more would read as no
  // value.
  ASSERT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "n",
                             RegistryValue::Dword(0xFFFFFFFFu)));

  // A second store shares nothing in memory with the first, so what it returns must have come from
  // the file.
  RegistryStore reopened(Location());
  EXPECT_EQ(RegistryValue::String("1.0.0.0"),
            reopened.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "version"));
  EXPECT_EQ(RegistryValue::String("Orvale会议"),
            reopened.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", ""));
  EXPECT_EQ(RegistryValue::Dword(0xFFFFFFFFu),
            reopened.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "n"));
  EXPECT_FALSE(reopened.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "x"));
  // The user hive is a separate file.
  EXPECT_FALSE(reopened.KeyExists(Root::kCurrentUser, "Software\\Orvale"));
}

TEST_F(RegistryStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  RegistryStore store(Location());
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software\\Élan"));
  // The first two parts match the existing keys by their folded names, so MakeKey adds "Sub" alone
  // and leaves the earlier spellings in place.
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "SOFTWARE\\éLAN\\Sub"));
  ASSERT_TRUE(
      store.SetValue(Root::kLocalMachine, "software\\élan", "Name", RegistryValue::String("a")));
  // PutValue finds "Name" when asked for "NAME" and overwrites its data in place, so there is
  // still one value, now "b".
  ASSERT_TRUE(
      store.SetValue(Root::kLocalMachine, "SOFTWARE\\ÉLAN", "NAME", RegistryValue::String("b")));
  EXPECT_EQ(RegistryValue::String("b"),
            store.QueryValue(Root::kLocalMachine, "Software\\Élan", "name"));
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(Location().machine_hive, &text));
  EXPECT_NE(std::string::npos, text.find("\"Software\""));
  EXPECT_NE(std::string::npos, text.find("\"Élan\""));
  EXPECT_NE(std::string::npos, text.find("\"Name\""));
  // A second key spelled in capitals would mean that MakeKey had missed the match and split the
  // tree in two.
  EXPECT_EQ(std::string::npos, text.find("SOFTWARE"));
}

TEST_F(RegistryStoreTest, ClassesRootIsTheMachineClassesKey) {
  RegistryStore store(Location());
  ASSERT_TRUE(store.CreateKey(Root::kClassesRoot, "OVROVORIV\\shell\\open\\command"));
  ASSERT_TRUE(store.SetValue(Root::kClassesRoot, "OVROVORIV\\shell\\open\\command", "",
                             RegistryValue::String("first")));
  // Resolve puts "Software" and "Classes" before a kClassesRoot path, so this names the key made
  // above. Opening an existing key succeeds without an edit, and ChangeHive then skips the
  // rewrite.
  ASSERT_TRUE(
      store.CreateKey(Root::kLocalMachine, "SOFTWARE\\Classes\\OVROVORIV\\shell\\open\\command"));
  ASSERT_TRUE(store.SetValue(Root::kLocalMachine,
                             "SOFTWARE\\Classes\\OVROVORIV\\shell\\open\\command", "",
                             RegistryValue::String("second")));
  EXPECT_EQ(RegistryValue::String("second"),
            store.QueryValue(Root::kClassesRoot, "OVROVORIV\\shell\\open\\command", ""));
}

TEST_F(RegistryStoreTest, DeletesValuesAndOnlyLeafKeys) {
  RegistryStore store(Location());
  ASSERT_TRUE(store.CreateKey(Root::kCurrentUser, "Software\\Orvale\\Rovoriv"));
  ASSERT_TRUE(store.SetValue(Root::kCurrentUser, "Software\\Orvale\\Rovoriv", "localAppKey",
                             RegistryValue::String("k")));
  EXPECT_TRUE(store.DeleteValue(Root::kCurrentUser, "Software\\Orvale\\Rovoriv", "LOCALAPPKEY"));
  // The value went with the call before, so deleting it again reports false and leaves the file
  // alone.
  EXPECT_FALSE(store.DeleteValue(Root::kCurrentUser, "Software\\Orvale\\Rovoriv", "localAppKey"));
  EXPECT_FALSE(store.DeleteValue(Root::kCurrentUser, "Software\\Missing", "x"));
  // "Orvale" still holds the sub-key "Rovoriv". DeleteKey does not remove a subtree, so callers
  // have to work from the leaves up.
  EXPECT_FALSE(store.DeleteKey(Root::kCurrentUser, "Software\\Orvale"));
  EXPECT_TRUE(store.DeleteKey(Root::kCurrentUser, "Software\\Orvale\\Rovoriv"));
  EXPECT_FALSE(store.KeyExists(Root::kCurrentUser, "Software\\Orvale\\Rovoriv"));
  EXPECT_TRUE(store.KeyExists(Root::kCurrentUser, "Software\\Orvale"));
  // The mode follows the hive: ChangeHive writes the user hive as 0600 and the machine hive as
  // 0644.
  struct stat st;
  ASSERT_EQ(0, stat(Location().user_hive.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// Each change is a load, an edit and a rewrite of the whole file. Without the lock around all
// three, two processes could load the same document and the later rename would drop the other's
// value.
TEST_F(RegistryStoreTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  RegistryStore store(Location());
  // The key must exist before the children start, since their SetValue calls would otherwise
  // return false.
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software\\Race"));
  constexpr int kChildren = 4;
  constexpr int kValuesEach = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Every change opens the lock file anew, so each process holds its own flock rather than one
      // shared through a descriptor inherited over fork.
      RegistryStore child_store(Location());
      bool ok = true;
      for (int v = 0; v < kValuesEach; ++v) {
        // The call stands to the left of &&, so a child goes on writing its remaining values after
        // a failure while still remembering it.
        ok = child_store.SetValue(Root::kLocalMachine, "Software\\Race",
                                  "v" + std::to_string(c) + "_" + std::to_string(v),
                                  RegistryValue::Dword(static_cast<uint32_t>(v))) &&
             ok;
      }
      // _exit ends the child without running destructors or exit handlers, so the fixture and the
      // test framework are torn down in the parent alone.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // All the children must have ended before the values are counted. A child that could not get the
  // lock in time reports it through its exit status.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All 4 * 15 = 60 values must be there; the names carry the child's number, so no child
  // overwrites another's.
  for (int c = 0; c < kChildren; ++c) {
    for (int v = 0; v < kValuesEach; ++v) {
      EXPECT_EQ(RegistryValue::Dword(static_cast<uint32_t>(v)),
                store.QueryValue(Root::kLocalMachine, "Software\\Race",
                                 "v" + std::to_string(c) + "_" + std::to_string(v)));
    }
  }
}

TEST_F(RegistryStoreTest, DamagedHiveReadsEmptyAndIsNotOverwritten) {
  RegistryLocation location = Location();
  RegistryStore store(location);
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software"));
  // The text breaks off inside an object, so ReadHiveText refuses it.
  ASSERT_TRUE(ov_testing::WriteFile(location.machine_hive, "{\"keys\": {"));
  // LoadHive sets the document to an empty key before it opens the file and replaces it only after
  // a full parse, so a refused hive looks empty to readers.
  EXPECT_FALSE(store.KeyExists(Root::kLocalMachine, "Software"));
  // Changes must tell a refused hive from a missing one: starting from the empty document here
  // would replace the damaged file and lose whatever could still be recovered from it.
  EXPECT_FALSE(store.CreateKey(Root::kLocalMachine, "Software\\New"));
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(location.machine_hive, &text));
  EXPECT_EQ("{\"keys\": {", text);
}

TEST_F(RegistryStoreTest, DeeplyNestedHiveIsRefusedAndKeptAsItWas) {
  RegistryLocation location = Location();
  RegistryStore store(location);
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software"));
  std::string deep;
  // Each round opens two objects, so the text nests about 200,000 deep. At 31 bytes a round it is
  // some 3 MB, well under kMaxHiveBytes, so the depth is what gets it refused.
  for (int i = 0; i < 100000; ++i) deep += "{\"keys\": {\"k\": ";
  deep += "{\"keys\": {}, \"values\": {}}";
  for (int i = 0; i < 100000; ++i) deep += "}, \"values\": {}}";
  ASSERT_TRUE(ov_testing::WriteFile(location.machine_hive, deep));
  // The text is well-formed and does hold a key "k" at the top, so false here shows that the whole
  // hive was refused.
  EXPECT_FALSE(store.KeyExists(Root::kLocalMachine, "k"));
  EXPECT_FALSE(store.QueryValue(Root::kLocalMachine, "k", "v"));
  EXPECT_FALSE(store.SetValue(Root::kLocalMachine, "k", "v", RegistryValue::Dword(1)));
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(location.machine_hive, &text));
  EXPECT_EQ(text, deep);
}

// A hive written by hand keeps its members in file order when rewritten, and a name repeated
// within an object keeps its first place and takes its last value, in objects of a few members
// and of thousands.
TEST_F(RegistryStoreTest, RewriteKeepsFileOrderAndARepeatedNameTakesItsLastValue) {
  // Few and many siblings must give the same result, whichever way the reader looks up names in
  // objects of different sizes.
  for (int siblings : {3, 3000}) {
    RegistryLocation location = Location();
    std::string text = "{\"keys\": {\"Software\": {\"keys\": {";
    // The names count down, K2, K1, K0 for three siblings, so a document that sorted its members
    // would come out in a different order.
    for (int i = siblings - 1; i >= 0; --i) {
      text += "\"K" + std::to_string(i) +
              "\": {\"keys\": {}, \"values\": {\"v\": {\"type\": \"dword\", \"data\": " +
              std::to_string(i) + "}}}, ";
    }
    // K1 appears a second time, after K0, and with another type, so the two entries are easy to
    // tell apart.
    text += "\"K1\": {\"keys\": {}, \"values\": {\"v\": {\"type\": \"sz\", \"data\": \"last\"}}}";
    text += "}, \"values\": {}}}, \"values\": {}}";
    RegistryStore store(location);
    ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software"));  // makes the hive's folder
    ASSERT_TRUE(ov_testing::WriteFile(location.machine_hive, text));
    EXPECT_EQ(RegistryValue::String("last"),
              store.QueryValue(Root::kLocalMachine, "Software\\K1", "v"));
    EXPECT_EQ(RegistryValue::Dword(0), store.QueryValue(Root::kLocalMachine, "Software\\K0", "v"));
    // Adding a value forces a rewrite; the order is then checked in the text the store wrote, not
    // in the text planted above.
    ASSERT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\K0", "w", RegistryValue::Dword(7)));

    ASSERT_TRUE(ov_testing::ReadFile(location.machine_hive, &text));
    // Each search starts where the last name was found, so the names must follow one another. Had
    // K1 moved to its second place, behind K0, the search for K0 would run off the end.
    size_t at = 0;
    for (int i = siblings - 1; i >= 0; --i) {
      at = text.find("\"K" + std::to_string(i) + "\":", at);
      ASSERT_NE(std::string::npos, at) << siblings << " K" << i;
    }
    // The first and last match coincide, so K1 was written once. The quotes and the colon keep K10
    // or K100 from matching.
    EXPECT_EQ(text.find("\"K1\":"), text.rfind("\"K1\":")) << siblings;
    EXPECT_EQ(RegistryValue::String("last"),
              store.QueryValue(Root::kLocalMachine, "Software\\K1", "v"));
    EXPECT_EQ(RegistryValue::Dword(7), store.QueryValue(Root::kLocalMachine, "Software\\K0", "w"));
  }
}

TEST_F(RegistryStoreTest, KeyPathsOfHundredsOfLevelsStillWork) {
  RegistryStore store(Location());
  std::string path = "Software";
  // "Software" and 500 sub-keys make 501 levels. At two nesting levels each, plus the root, the
  // last key sits at level 1003 and the value's object at 1005, within the limit of 2048.
  for (int i = 0; i < 500; ++i) path += "\\k";
  ASSERT_TRUE(store.CreateKey(Root::kCurrentUser, path));
  ASSERT_TRUE(store.SetValue(Root::kCurrentUser, path, "v", RegistryValue::String("deep")));
  EXPECT_EQ(store.QueryValue(Root::kCurrentUser, path, "v"), RegistryValue::String("deep"));
}

// A hive nested as deep as the reader allows stays about its size when rewritten, so every
// later call still reads it: written indented, 41 KB of deep arrays grew to 84 MB, past the
// reader's limit, and the store lost every setting.
TEST_F(RegistryStoreTest, ADeeplyNestedHiveStaysReadableAfterARewrite) {
  RegistryLocation location = Location();
  RegistryStore store(location);
  ASSERT_TRUE(store.SetValues(
      {{Root::kLocalMachine, "Software\\Orvale", "kept", RegistryValue::String("before")}})[0]);
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(location.machine_hive, &text));
  // The root object and the "extra" array take two levels, which leaves kMaxHiveNesting - 2 = 2046
  // for each nest of arrays.
  const std::string arrays =
      std::string(kMaxHiveNesting - 2, '[') + std::string(kMaxHiveNesting - 2, ']');
  std::string extra = "\"extra\": [" + arrays;
  // With the first copy this makes ten, 10 * 4092 = 40,920 bytes of brackets.
  for (int i = 1; i < 10; ++i) extra += ", " + arrays;
  // The last closing brace is the root's, so "extra" becomes a third member beside "keys" and
  // "values". IsKeyNode asks for those two and does not mind others.
  text.insert(text.rfind('}'), ", " + extra + "]");
  ASSERT_TRUE(ov_testing::WriteFile(location.machine_hive, text));
  ASSERT_EQ(store.QueryValue(Root::kLocalMachine, "Software\\Orvale", "kept"),
            RegistryValue::String("before"));

  // Making a key forces the whole document, arrays included, through the writer.
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  std::string written;
  ASSERT_TRUE(ov_testing::ReadFile(location.machine_hive, &written));
  // The new key adds 37 bytes, its name and an empty {"keys":{},"values":{}}, so an allowance of
  // 100 is ample as long as nothing is indented.
  EXPECT_LT(written.size(), text.size() + 100);
  EXPECT_NE(written.find(arrays), std::string::npos) << "what the store does not know is kept";
  EXPECT_TRUE(store.KeyExists(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  // A second change has to load the rewritten file first, so it succeeds only if that file is
  // still within the reader's limits.
  EXPECT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\Orvale", "kept",
                             RegistryValue::String("after")));
  EXPECT_EQ(store.QueryValue(Root::kLocalMachine, "Software\\Orvale", "kept"),
            RegistryValue::String("after"));
}

// A change after which the hive would not read back is refused, and the file stays as it was: a
// key path nested past the reader's limit, or far past it (hive_writer_test has the other limits).
TEST_F(RegistryStoreTest, AChangeTheReaderCouldNotReadBackIsRefused) {
  // Each level of a key path nests two deeper ("keys", then the key), its "values" one more.
  std::string deepest = "Software";
  // (2048 - 2) / 2 - 1 = 1022 sub-keys, 1023 levels with "Software". The last key is then at 1 + 2
  // * 1023 = 2047 and its empty "keys" and "values" at 2048, the limit.
  for (int i = 0; i < (kMaxHiveNesting - 2) / 2 - 1; ++i) deepest += "\\k";
  std::string far_too_deep = "Software";
  // This document would nest about 40,000 deep. The writer measures it with a list of its own
  // instead of recursion, so the call returns false rather than exhausting the stack.
  for (int i = 0; i < 20000; ++i) far_too_deep += "\\k";
  RegistryLocation location = Location();
  RegistryStore store(location);
  ASSERT_TRUE(
      store.SetValues({{Root::kCurrentUser, "Software", "kept", RegistryValue::Dword(7)}})[0]);
  std::string before;
  ASSERT_TRUE(ov_testing::ReadFile(location.user_hive, &before));
  // One level more puts the innermost objects at 2050. MakeKey builds the path in memory in both
  // cases; the refusal comes from FormatHiveText, before the file is touched.
  for (const std::string& path : {deepest + "\\k", far_too_deep}) {
    EXPECT_FALSE(store.CreateKey(Root::kCurrentUser, path));
    EXPECT_FALSE(store.SetValues({{Root::kCurrentUser, path, "v", RegistryValue::Dword(1)}})[0]);
    std::string after;
    ASSERT_TRUE(ov_testing::ReadFile(location.user_hive, &after));
    EXPECT_EQ(after, before);
  }
  // The key itself would fit, but a value is an object inside "values" and would lie at level
  // 2049, so neither the value nor its key is written.
  EXPECT_FALSE(store.SetValues({{Root::kCurrentUser, deepest, "v", RegistryValue::Dword(1)}})[0]);
  EXPECT_TRUE(store.CreateKey(Root::kCurrentUser, deepest)) << "the deepest the reader takes";
  EXPECT_TRUE(store.KeyExists(Root::kCurrentUser, deepest));
  EXPECT_EQ(store.QueryValue(Root::kCurrentUser, "Software", "kept"), RegistryValue::Dword(7));
}

// Bytes that are not UTF-8, such as the encoded lone surrogate a UTF-16 conversion can give, are
// refused wherever they appear; the hive keeps what it had.
TEST_F(RegistryStoreTest, TextThatIsNotUtf8IsRefused) {
  RegistryLocation location = Location();
  RegistryStore store(location);
  ASSERT_TRUE(store.CreateKey(Root::kCurrentUser, "Software"));
  ASSERT_TRUE(store.SetValue(Root::kCurrentUser, "Software", "kept", RegistryValue::Dword(7)));
  std::string before;
  ASSERT_TRUE(ov_testing::ReadFile(location.user_hive, &before));
  // An encoded surrogate, a byte that UTF-8 does not use, a lead byte without its continuation and
  // an overlong form. The second literal is split because "\xFFb" would read the b as another hex
  // digit.
  const std::string bad[] = {"\xED\xA0\x80",
                             "a\xFF"
                             "b",
                             "\xC3", "\xC0\xAF"};
  // The same bytes are tried as a value's text, as a value's name and as a key's name, which are
  // the places where a caller's text enters the hive.
  for (const std::string& text : bad) {
    EXPECT_FALSE(store.SetValue(Root::kCurrentUser, "Software", "v", RegistryValue::String(text)));
    EXPECT_FALSE(store.SetValue(Root::kCurrentUser, "Software", text, RegistryValue::Dword(1)));
    EXPECT_FALSE(store.CreateKey(Root::kCurrentUser, "Software\\" + text));
  }
  std::string after;
  ASSERT_TRUE(ov_testing::ReadFile(location.user_hive, &after));
  // The edits were made in memory and then dropped when the writer refused the text, so the file
  // is unchanged to the byte.
  EXPECT_EQ(after, before);
  EXPECT_EQ(store.QueryValue(Root::kCurrentUser, "Software", "kept"), RegistryValue::Dword(7));
}

TEST_F(RegistryStoreTest, RootDoesNotTrustAMachineHiveOthersCouldWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  RegistryLocation location = Location();
  location.hives_must_be_root_only = true;
  RegistryStore store(location);
  ASSERT_TRUE(store.CreateKey(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "install_dir",
                             RegistryValue::String("/opt/x/VOK_ROVORIV/")));
  EXPECT_TRUE(
      store.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "install_dir"));

  // LoadHive refuses a hive if either write bit of the mask 022 is set; 0666 sets both, although
  // root still owns the file.
  ASSERT_EQ(0, chmod(location.machine_hive.c_str(), 0666));
  EXPECT_FALSE(
      store.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "install_dir"));
  ASSERT_EQ(0, chmod(location.machine_hive.c_str(), 0644));
  // The mode is back at 0644, so the owner is now the one thing that is wrong.
  ASSERT_EQ(0, chown(location.machine_hive.c_str(), 65534, 65534));
  EXPECT_FALSE(
      store.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "install_dir"));
  // The refusal covers changes as well: a rewrite would carry another user's contents over into a
  // file owned by root.
  EXPECT_FALSE(store.CreateKey(Root::kLocalMachine, "Software\\Other"));
  // A symbolic link in place of the hive is not followed either.
  ASSERT_EQ(0, chown(location.machine_hive.c_str(), 0, 0));
  // The real file is owned by root again and keeps its mode of 0644, so what is refused below is
  // the link, not the file behind it.
  ASSERT_EQ(0, rename(location.machine_hive.c_str(), (location.machine_hive + ".real").c_str()));
  ASSERT_EQ(0, symlink((location.machine_hive + ".real").c_str(), location.machine_hive.c_str()));
  EXPECT_FALSE(
      store.QueryValue(Root::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV", "install_dir"));
  // Without the check the same root-owned file is read.
  location.hives_must_be_root_only = false;
  // The path now names the real file, since the plain open in LoadHive also refuses a link as the
  // last part of the path.
  location.machine_hive += ".real";
  EXPECT_TRUE(RegistryStore(location).QueryValue(Root::kLocalMachine,
                                                 "Software\\Orvale\\VOK_ROVORIV", "install_dir"));
}

// Root keeping HOME of a user (sudo -E): the user hive lies in the user's folders, which the user
// may swap for a link to one of root's between root's look and root's write.
TEST_F(RegistryStoreTest, RootNeitherReadsNorWritesAHiveThroughAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  // If others could change the temporary folder, the hive at the end of this test would be refused
  // as well, and that check could not pass.
  if (!OnlyRootCanChange(dir_.path())) GTEST_SKIP() << "the temp folder is not root's alone";
  RegistryLocation location = Location();
  location.hives_must_be_root_only = true;
  const std::string users = dir_.Child("users");
  const std::string root_only = dir_.Child("root_only");
  ASSERT_EQ(0, mkdir(users.c_str(), 0755));
  ASSERT_EQ(0, mkdir(root_only.c_str(), 0700));
  ASSERT_EQ(0, chown(users.c_str(), 65534, 65534));
  ASSERT_EQ(0, symlink(root_only.c_str(), (users + "/linked").c_str()));
  // lchown gives away the link itself; chown would follow it and hand over the root_only folder
  // instead.
  ASSERT_EQ(0, lchown((users + "/linked").c_str(), 65534, 65534));
  // The target is a valid hive that holds "Software", so a false answer through the link means it
  // was refused, not that the key was missing.
  ASSERT_TRUE(ov_testing::WriteFile(root_only + "/HKCU.json",
                                    R"({"keys":{"Software":{"keys":{},"values":{}}},"values":{})"));
  // The first path needs a folder made inside the user's own; the second leads through the user's
  // link into a folder of root's.
  for (const std::string& hive : {users + "/config/HKCU.json", users + "/linked/HKCU.json"}) {
    location.user_hive = hive;
    RegistryStore store(location);
    EXPECT_FALSE(store.KeyExists(Root::kCurrentUser, "Software")) << hive;
    EXPECT_FALSE(store.CreateKey(Root::kCurrentUser, "Software\\New")) << hive;
  }
  struct stat st;
  // lstat has to fail: the store must refuse before it makes any folder in a place the user
  // controls.
  EXPECT_NE(0, lstat((users + "/config").c_str(), &st)) << "a folder was made in the user's";
  EXPECT_EQ(ov_testing::FileContents(root_only + "/HKCU.json"),
            R"({"keys":{"Software":{"keys":{},"values":{}}},"values":{})");
  // No lock file either: ChangeHive checks the folders before HiveLock creates "<hive>.lock", so
  // nothing is left behind the link.
  EXPECT_NE(0, lstat((root_only + "/HKCU.json.lock").c_str(), &st));
  // Root's own folders, made fresh, serve as before.
  location.user_hive = dir_.Child("root/config/HKCU.json");
  RegistryStore own(location);
  ASSERT_TRUE(own.CreateKey(Root::kCurrentUser, "Software"));
  EXPECT_TRUE(own.SetValue(Root::kCurrentUser, "Software", "v", RegistryValue::Dword(1)));
  EXPECT_EQ(own.QueryValue(Root::kCurrentUser, "Software", "v"), RegistryValue::Dword(1));
}

TEST(RegistryLocationTest, HivesFollowTheScope) {
  FolderEnvironment env;
  env.euid = 0;
  env.scope = "system";
  env.system_prefix = "/p";
  env.home = "/h";
  env.xdg_data_home = "/h/data";
  env.xdg_config_home = "/h/config";
  RegistryLocation system = DefaultRegistryLocation(KnownFolders(env));
  EXPECT_EQ("/p/var/lib/orvale-vok/registry/HKLM.json", system.machine_hive);
  // The scope moves the machine hive alone; the user hive stays under the configuration folder.
  EXPECT_EQ("/h/config/orvale-vok/registry/HKCU.json", system.user_hive);
  // This follows from the effective user id of 0, not from the scope: root working in user scope
  // gets the same strict check.
  EXPECT_TRUE(system.hives_must_be_root_only);
  env.scope = "user";
  env.euid = 1000;
  RegistryLocation user = DefaultRegistryLocation(KnownFolders(env));
  EXPECT_EQ("/h/data/orvale-vok/registry/HKLM.json", user.machine_hive);
  EXPECT_FALSE(user.hives_must_be_root_only);
}

TEST(RegistryNameTest, FoldsUnicodeLetters) {
  EXPECT_EQ(FoldRegistryName("SOFTWARE"), FoldRegistryName("Software"));
  EXPECT_EQ(FoldRegistryName("ÉLAN"), FoldRegistryName("élan"));
  // Guards against a fold that makes the checks above pass by mapping everything to the same text.
  EXPECT_NE(FoldRegistryName("a"), FoldRegistryName("b"));
  // The Chinese characters have no upper case and pass through unchanged while the Latin letters
  // around them fold.
  EXPECT_EQ(FoldRegistryName("ORVALE会议"), FoldRegistryName("Orvale会议"));
}

// Bytes that are not well-formed UTF-8 are kept as they are: an overlong form never folds into the
// character it would spell (C1 9C is not the separator "\\", C1 A1 not "A").
TEST(RegistryNameTest, KeepsIllFormedBytesAsTheyAre) {
  // A byte that does not decode is copied alone and decoding resumes at the next one, so the
  // letters around it still fold: a and b become A and B while C1 9C stays. The literals are split
  // where a following letter would be read as part of the hex escape.
  struct Case {
    std::string name;
    std::string folded;
  } cases[] = {
      {"a\xC1\x9C"
       "b",
       "A\xC1\x9C"
       "B"},
      {"\xC1\xA1", "\xC1\xA1"},
      {"\xED\xA0\x80x", "\xED\xA0\x80X"},
      {"\xC3", "\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.folded, FoldRegistryName(c.name)) << c.name;
  // Decoded loosely, C1 A1 would give 0x40 + 0x21 = 0x61, the letter a, and two different byte
  // strings would then name the same key.
  EXPECT_NE(FoldRegistryName("\xC1\xA1"), FoldRegistryName("a"));
}

}  // namespace
}  // namespace platform
