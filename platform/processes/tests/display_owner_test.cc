// Which server a display name leads to and who runs it, asked of the X server itself (real Xvfb
// servers, one run by another user; another user's sockets where ours are looked up), and with
// whose rights and environment a program of another toolkit is shown on it.

#include "platform/processes/display_owner.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/unix_socket_address.h"
#include "testing/private_x_server.h"
#include "testing/private_x_sockets.h"
#include "testing/program_lookup.h"
#include "testing/users_socket.h"

namespace platform {
namespace {

// Sets a variable for its life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = std::make_unique<std::string>(old);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::unique_ptr<std::string> old_;
};

class ScopedDisplay : public ScopedVariable {
 public:
  explicit ScopedDisplay(const std::string& display) : ScopedVariable("DISPLAY", display) {}
};

TEST(DisplayOwner, NoDisplayOrOneOverTheNetworkOrNotReadHasNoKnownOwner) {
  const struct {
    const char* display;
    const char* why;
  } cases[] = {
      {"", "no display is named"},
      {"localhost:0", "the display localhost:0 is reached over the network"},
      {"host.example:3.0", "the display host.example:3.0 is reached over the network"},
      {"[::1]:2", "the display [::1]:2 is reached over the network"},
      // Names Xlib would read otherwise than they stand, or not at all.
      {"tcp/localhost:1", "the display name tcp/localhost:1 is not valid"},
      {":x", "the display name :x is not valid"},
      {":1.", "the display name :1. is not valid"},
      {":4294967301", "the display name :4294967301 is not valid"},
      {"/tmp/.X11-unix/X0", "the display name /tmp/.X11-unix/X0 is not valid"},
  };
  for (const auto& c : cases) {
    const DisplayOwner owner = FindDisplayOwner(c.display);
    EXPECT_FALSE(owner.uid.has_value()) << c.display;
    EXPECT_EQ(c.why, owner.why) << c.display;
  }
}

TEST(DisplayOwner, TheServersOwnerIsTheUserWhoRunsIt) {
  struct passwd* nobody = getpwnam("nobody");
  const bool other = geteuid() == 0 && nobody;
  ov_testing::PrivateXServer ours;
  if (!ours.ok()) GTEST_SKIP() << "no Xvfb";
  // Every name of the display, ":05" for ":5" too, leads to the one server.
  const std::string number = ours.display().substr(1);
  for (const std::string& display :
       {ours.display(), ours.display() + ".0", "unix" + ours.display(), ":0" + number}) {
    const DisplayOwner owner = FindDisplayOwner(display);
    EXPECT_EQ(geteuid(), owner.uid) << display << ": " << owner.why;
    EXPECT_EQ("unix:" + number + ".0", owner.name) << display;
  }
  if (!other) GTEST_SKIP() << "needs root and the user nobody to run another user's server";
  ov_testing::PrivateXServer theirs(nobody->pw_uid);
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(nobody->pw_uid, FindDisplayOwner(theirs.display()).uid);
  // No server there any more: no owner, and why.
  const std::string gone = theirs.display();
  theirs.Kill();
  const DisplayOwner owner = FindDisplayOwner(gone);
  EXPECT_FALSE(owner.uid.has_value());
  EXPECT_EQ("no X server answers for the display " + gone, owner.why);
  EXPECT_FALSE(owner.refused);
}

// As root, a chooser on a display another user runs takes that user's rights, whatever authority
// root reached it with (here root's own settings): not root's, and not where no owner is known.
TEST(DisplayOwner, RootShowsAProgramWithTheRightsOfTheDisplaysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root takes another user's rights";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::PrivateXServer ours;
  ov_testing::PrivateXServer theirs(nobody->pw_uid);
  if (!ours.ok() || !theirs.ok()) GTEST_SKIP() << "no Xvfb";
  {
    // Root's environment holds an administrator's secrets, as sudo -E or su keep them: the
    // program, the user's, gets none of them.
    ScopedDisplay display(theirs.display());
    ScopedVariable token("ADMIN_TOKEN", "secret-token");
    ScopedVariable agent("SSH_AUTH_SOCK", "/tmp/ssh-secret/agent.1");
    ScopedVariable locale("LC_MESSAGES", "C.UTF-8");
    const DisplayProgramRights program = RightsForDisplayProgram();
    ASSERT_EQ(ActingRights::Whose::kUsers, program.rights.whose);
    EXPECT_EQ(nobody->pw_uid, program.rights.user.uid);
    EXPECT_EQ("the display " + theirs.display() + " is run by user nobody (uid " +
                  std::to_string(nobody->pw_uid) + ")",
              program.rights.why);
    const auto& env = program.environment;
    EXPECT_NE(std::find(env.begin(), env.end(), std::string("HOME=") + nobody->pw_dir), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "USER=nobody"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "LC_MESSAGES=C.UTF-8"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "DISPLAY=unix" + theirs.display() + ".0"),
              env.end());
    const std::vector<std::string> allowed = {
        "HOME", "USER", "LOGNAME", "SHELL", "PATH", "DISPLAY", "GDK_BACKEND", "LANG", "LANGUAGE"};
    for (const std::string& entry : env) {
      const std::string name = entry.substr(0, entry.find('='));
      EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                  name.compare(0, 3, "LC_") == 0)
          << "root's " << entry;
      EXPECT_EQ(std::string::npos, entry.find("secret")) << entry;
    }
  }
  {
    ScopedDisplay display(ours.display());
    EXPECT_EQ(ActingRights::Whose::kOurs, RightsForDisplayProgram().rights.whose);
  }
  {
    ScopedDisplay display("localhost:" + ours.display().substr(1));
    const DisplayProgramRights program = RightsForDisplayProgram();
    EXPECT_EQ(ActingRights::Whose::kNobodys, program.rights.whose);
    EXPECT_EQ("the display localhost:" + ours.display().substr(1) + " is reached over the network",
              program.rights.why);
  }
}

// The failures a scenario run apart (RunApart) met, each said on stderr.
int g_failures = 0;

void Expect(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  ++g_failures;
}

void ExpectRefused(const std::string& display, const std::string& why) {
  const DisplayOwner owner = FindDisplayOwner(display);
  Expect(!owner.uid && owner.refused && owner.why == why,
         "refused with \"" + why +
             "\", but: " + (owner.uid ? "owner " + std::to_string(*owner.uid) : owner.why));
}

// Runs `scenario` in a process of its own with X sockets of its own, and exits with the number of
// its failures.
[[noreturn]] void RunApart(void (*scenario)(uid_t nobody)) {
  if (!ov_testing::UsePrivateXSockets()) {
    std::fputs("no X sockets of its own\n", stderr);
    std::exit(100);
  }
  scenario(getpwnam("nobody")->pw_uid);
  std::exit(g_failures);
}

class DisplayLookUp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root's look at a display guards it";
    if (!getpwnam("nobody")) GTEST_SKIP() << "no user nobody";
    if (ov_testing::FindProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb";
    const std::string why_not = ov_testing::PrivateXSocketsWhyNot();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    // A process of its own: what is looked up and held stays for the process's life.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

std::string Who(uid_t uid) { return uid == 0 ? "user root (uid 0)" : DescribeOwner(uid); }

// A server on its socket file alone, as hardened set-ups run it, and its abstract name, which
// Xlib asks first, bound by another user before our first look: whether they answer there (a
// server or a forwarder of theirs) or not (yet), the display is not taken. Free at our look, the
// name is held for as long as we run, whatever we started on the display and ended since.
void NameTakenBeforeTheLook(uid_t nobody) {
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  const std::string display = roots.display();
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  {
    ov_testing::UsersSocket theirs(nobody, name, true);
    Expect(theirs.bound(), "the user holds the name");
    ExpectRefused(display, "the display " + display + "'s abstract socket @" + name +
                               " is held by " + Who(nobody) +
                               ", not by its server's owner, user root (uid 0)");
  }
  {
    ov_testing::UsersSocket theirs(nobody, name, false);
    Expect(theirs.bound(), "the user holds the name");
    ExpectRefused(display, "the display " + display + "'s abstract socket @" + name +
                               " is held by a program that does not answer");
  }
  {
    ScopedDisplay named(display);
    const DisplayProgramRights program = RightsForDisplayProgram();
    Expect(program.rights.whose == ActingRights::Whose::kOurs,
           "root's server: " + program.rights.why);
  }
  ov_testing::UsersSocket theirs(nobody, name, true);
  Expect(theirs.error() == EADDRINUSE, "the name is held once the program's look is over");
  const DisplayOwner owner = FindDisplayOwner(":0" + display.substr(1));
  Expect(owner.uid == 0u && owner.name == "unix" + display + ".0", "root's server: " + owner.why);
}

TEST_F(DisplayLookUp, TheAbstractNameTakenBeforeTheLookIsRefusedAndOnceFreeIsHeldForTheRun) {
  EXPECT_EXIT(RunApart(NameTakenBeforeTheLook), ::testing::ExitedWithCode(0), "");
}

// A stream socket connected to `path`, an abstract name or a file's.
int ConnectedTo(const std::string& path, bool abstract) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::optional<common::UnixSocketAddress> address =
      abstract ? common::AbstractSocketAddress(path) : common::FileSocketAddress(path);
  Expect(address && connect(fd, reinterpret_cast<const sockaddr*>(&address->address),
                            address->length) == 0,
         "connected to " + path);
  return fd;
}

// A connection is taken only where its peer is the server looked up.
void ConnectionsReachOnlyTheServerLookedUp(uid_t nobody) {
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const DisplayOwner owner = FindDisplayOwner(roots.display());
  Expect(owner.uid == 0u, "root's server: " + owner.why);
  const int server = ConnectedTo("/tmp/.X11-unix/X" + roots.display().substr(1), false);
  Expect(ReachesDisplayServer(server, owner), "the server's own socket reaches it");
  ov_testing::UsersSocket theirs(nobody, "/tmp/forwarder", true);
  const int other = ConnectedTo("/tmp/forwarder", true);
  Expect(!ReachesDisplayServer(other, owner), "another user's socket does not");
  close(server);
  close(other);
  // Nor does a server of root's own that is not the one looked up.
  ov_testing::PrivateXServer second(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const int elsewhere = ConnectedTo("/tmp/.X11-unix/X" + second.display().substr(1), false);
  Expect(!ReachesDisplayServer(elsewhere, owner), "another server of root's does not");
  close(elsewhere);
}

TEST_F(DisplayLookUp, AConnectionIsTakenOnlyFromTheServerLookedUp) {
  EXPECT_EXIT(RunApart(ConnectionsReachOnlyTheServerLookedUp), ::testing::ExitedWithCode(0), "");
}

// The server first found is the display's for the run: once it is gone, another user may make
// the socket file's name theirs in the sticky folder, and is not taken for the display.
void AnotherServerLater(uid_t nobody) {
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const std::string display = roots.display();
  Expect(FindDisplayOwner(display).uid == 0u, "root's server");
  roots.Kill();
  ov_testing::UsersSocket theirs(nobody, "/tmp/.X11-unix/X" + display.substr(1), true,
                                 ov_testing::UsersSocket::Kind::kFile);
  Expect(theirs.bound(), "the user made the socket file's name theirs");
  ExpectRefused(display, "the display " + display +
                             " is answered by another X server than the one first found there");
}

TEST_F(DisplayLookUp, AnotherServerThanTheOneFirstFoundIsNotTheDisplays) {
  EXPECT_EXIT(RunApart(AnotherServerLater), ::testing::ExitedWithCode(0), "");
}

// Where another user than the server's owner owns the socket folder (one whose server made it
// where none was, before root's server made it root's), they can put their own socket in the
// file's place: root's server there is not taken. Their own server in their own folder is theirs to
// run.
void FolderOfAnotherUser(uid_t nobody) {
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  Expect(chown("/tmp/.X11-unix", nobody, nobody) == 0, "the folder is the user's");
  ExpectRefused(roots.display(),
                "the display " + roots.display() +
                    "'s socket can be changed by another user than its server's owner, user root "
                    "(uid 0): /tmp/.X11-unix belongs to " +
                    Who(nobody));
  ov_testing::PrivateXServer theirs(nobody);
  const DisplayOwner owner = FindDisplayOwner(theirs.display());
  Expect(owner.uid == nobody, "the user's own server: " + owner.why);
}

TEST_F(DisplayLookUp, AServerInASocketFolderOfAnotherUserIsNotTheDisplays) {
  EXPECT_EXIT(RunApart(FolderOfAnotherUser), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
