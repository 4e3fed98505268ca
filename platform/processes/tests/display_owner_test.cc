// Which server a display name leads to and who runs it, asked of the X server itself (real Xvfb
// servers, one run by another user; another user's sockets and ports where ours are looked up),
// and with whose rights and environment a program of another toolkit is shown on it.

#include "platform/processes/display_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "platform/processes/roots_settings.h"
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

// Names that never lead to this machine are not looked up (numeric, so nothing is resolved), and
// a host that is not found is refused: Xlib, resolving it again, might find it here. Names Xlib
// would read otherwise than they stand are not read.
TEST(DisplayOwner, NoDisplayOrOneOverTheNetworkOrNotReadHasNoKnownOwner) {
  const struct {
    const char* display;
    const char* why;
    bool remote;
    bool refused;
  } cases[] = {
      {"", "no display is named", false, false},
      {"192.0.2.1:0", "the display 192.0.2.1:0 is reached over the network", true, false},
      {"192.0.2.7:3.0", "the display 192.0.2.7:3.0 is reached over the network", true, false},
      {"[2001:db8::1]:2", "the display [2001:db8::1]:2 is reached over the network", true, false},
      {"[zz]:2", "the display [zz]:2's host [zz] is not found: Name or service not known", false,
       true},
      // Names Xlib would read otherwise than they stand, or not at all.
      {"tcp/localhost:1", "the display name tcp/localhost:1 is not valid", false, false},
      {":x", "the display name :x is not valid", false, false},
      {":1.", "the display name :1. is not valid", false, false},
      {":4294967301", "the display name :4294967301 is not valid", false, false},
      {"/tmp/.X11-unix/X0", "the display name /tmp/.X11-unix/X0 is not valid", false, false},
  };
  for (const auto& c : cases) {
    const DisplayOwner owner = FindDisplayOwner(c.display);
    EXPECT_FALSE(owner.uid.has_value()) << c.display;
    EXPECT_EQ(c.why, owner.why) << c.display;
    EXPECT_EQ(c.remote, owner.remote) << c.display;
    EXPECT_EQ(c.refused, owner.refused) << c.display;
  }
}

// The failures a scenario run apart (RunApart) met, each said on stderr.
int g_failures = 0;

void Expect(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  ++g_failures;
}

std::string Who(uid_t uid) { return uid == 0 ? "user root (uid 0)" : DescribeOwner(uid); }

std::string Said(const DisplayOwner& owner) {
  return owner.uid ? "owner " + std::to_string(*owner.uid) + " by " + owner.name : owner.why;
}

void ExpectRefused(const std::string& display, const std::string& why) {
  const DisplayOwner owner = FindDisplayOwner(display);
  Expect(!owner.uid && owner.refused && owner.why == why,
         display + " refused with \"" + why + "\", but: " + Said(owner));
}

void ExpectOwner(const std::string& display, uid_t uid, const std::string& name) {
  const DisplayOwner owner = FindDisplayOwner(display);
  Expect(owner.uid == uid && owner.name == name,
         display + " is " + Who(uid) + "'s by " + name + ", but: " + Said(owner));
}

// The user "nobody"'s uid, for scenarios run as root.
uid_t Nobody() { return getpwnam("nobody")->pw_uid; }

// Where a scenario's process looks displays up.
enum class Sockets {
  kMachines,  // the machine's own X sockets and ports (not root: ours are all there is)
  kPrivate,   // X sockets and ports of its own (UsePrivateXSockets)
};

// Runs `scenario` in a process of its own, and exits with the number of its failures: what our
// process looks up and holds of a display stays for its life, and a server another test started
// may have had the display number of this one's.
[[noreturn]] void RunApart(void (*scenario)(), Sockets sockets) {
  if (sockets == Sockets::kPrivate && !ov_testing::UsePrivateXSockets()) {
    std::fputs("no X sockets of its own\n", stderr);
    std::exit(100);
  }
  scenario();
  std::exit(g_failures);
}

// Every name of the display, ":05" for ":5" too, leads to the one server; another user's server is
// theirs, and a server gone is no one's.
void ServersOfTheirUsers() {
  ov_testing::PrivateXServer ours;
  Expect(ours.ok(), "our server runs");
  const std::string number = ours.display().substr(1);
  for (const std::string& display :
       {ours.display(), ours.display() + ".0", "unix" + ours.display(), ":0" + number}) {
    ExpectOwner(display, geteuid(), "unix:" + number + ".0");
  }
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) return;
  ov_testing::PrivateXServer theirs(nobody->pw_uid);
  Expect(theirs.ok(), "their server runs");
  ExpectOwner(theirs.display(), nobody->pw_uid, "unix:" + theirs.display().substr(1) + ".0");
  // No server there any more: no owner, and why.
  const std::string gone = theirs.display();
  theirs.Kill();
  const DisplayOwner owner = FindDisplayOwner(gone);
  Expect(!owner.uid && !owner.refused && owner.why == "no X server answers for the display " + gone,
         "no server answers for " + gone + ": " + Said(owner));
}

TEST(DisplayOwner, TheServersOwnerIsTheUserWhoRunsIt) {
  if (ov_testing::FindProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunApart(ServersOfTheirUsers, Sockets::kMachines), ::testing::ExitedWithCode(0), "");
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

  // Runs `scenario` apart, on X sockets of its own: it passes where it met no failure.
  static void ExpectPassesApart(void (*scenario)()) {
    EXPECT_EXIT(RunApart(scenario, Sockets::kPrivate), ::testing::ExitedWithCode(0), "");
  }
};

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// As root, a chooser on a display another user runs takes that user's rights, whatever authority
// root reached it with (here root's own settings): not root's, and not where no owner is known.
void ProgramsWithTheRightsOfTheDisplaysOwner() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer ours;
  ov_testing::PrivateXServer theirs(nobody);
  Expect(ours.ok() && theirs.ok(), "the servers run");
  {
    // Root's environment holds an administrator's secrets, as sudo -E or su keep them, some
    // under names a locale's begin with, and root's own session: the program, the user's, gets
    // none of them.
    ScopedDisplay display(theirs.display());
    ScopedVariable token("ADMIN_TOKEN", "secret-token");
    ScopedVariable agent("SSH_AUTH_SOCK", "/tmp/ssh-secret/agent.1");
    ScopedVariable locale_like("LC_ADMIN_TOKEN", "C");
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
    ScopedVariable messages("LC_MESSAGES", "C.UTF-8");
    ScopedVariable paper("LC_PAPER", "C");
    const DisplayProgramRights program = RightsForDisplayProgram();
    Expect(
        program.rights.whose == ActingRights::Whose::kUsers && program.rights.user.uid == nobody &&
            program.rights.why == "the display " + theirs.display() + " is run by " + Who(nobody),
        "the user's rights: " + program.rights.why);
    const auto& env = program.environment;
    Expect(Has(env, std::string("HOME=") + getpwnam("nobody")->pw_dir), "the user's HOME");
    Expect(Has(env, "USER=nobody"), "the user's USER");
    Expect(Has(env, "LC_MESSAGES=C.UTF-8") && Has(env, "LC_PAPER=C"), "our locale");
    Expect(Has(env, "DISPLAY=unix" + theirs.display() + ".0"), "the display's name");
    const std::vector<std::string> allowed = {"HOME", "USER",    "LOGNAME",    "SHELL",
                                              "PATH", "DISPLAY", "GDK_BACKEND"};
    for (const std::string& entry : env) {
      const std::string name = entry.substr(0, entry.find('='));
      Expect(std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                 IsLocaleVariable(name),
             "root's " + entry);
      Expect(entry.find("secret") == std::string::npos, "root's secret in " + entry);
    }
    Expect(!Has(env, "LC_ADMIN_TOKEN=C") && !Has(env, "WAYLAND_DISPLAY=wayland-0"),
           "no variable of root's that only looks like a locale's, and no session of root's");
  }
  {
    ScopedDisplay display(ours.display());
    Expect(RightsForDisplayProgram().rights.whose == ActingRights::Whose::kOurs, "root's own");
  }
  const struct {
    std::string display;
    std::string why;
  } no_ones[] = {
      // Our server takes no TCP connection: the name leads to none.
      {"localhost" + ours.display(),
       "no X server listens on the display localhost" + ours.display() + "'s TCP port " +
           std::to_string(6000 + std::stoi(ours.display().substr(1)))},
      {"192.0.2.1" + ours.display(),
       "the display 192.0.2.1" + ours.display() + " is reached over the network"},
  };
  for (const auto& c : no_ones) {
    ScopedDisplay display(c.display);
    const DisplayProgramRights program = RightsForDisplayProgram();
    Expect(program.rights.whose == ActingRights::Whose::kNobodys && program.rights.why == c.why,
           c.display + " is no one's: " + program.rights.why);
  }
}

TEST_F(DisplayLookUp, RootShowsAProgramWithTheRightsOfTheDisplaysOwner) {
  ExpectPassesApart(ProgramsWithTheRightsOfTheDisplaysOwner);
}

std::string SocketOf(const std::string& display) { return "/tmp/.X11-unix/X" + display.substr(1); }

std::string PortOf(const std::string& display) {
  return std::to_string(6000 + std::stoi(display.substr(1)));
}

// A server on its socket file alone, as hardened set-ups run it, and its abstract name, which
// Xlib asks first, bound by another user before our first look: whether they answer there (a
// server or a forwarder of theirs) or not (yet), the display is not taken. Free at our look, the
// name is held for as long as we run, whatever we started on the display and ended since.
void NameTakenBeforeTheLook() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  const std::string display = roots.display();
  const std::string name = SocketOf(display);
  {
    ov_testing::UsersSocket theirs(nobody, name, true);
    Expect(theirs.bound(), "the user holds the name");
    ExpectRefused(display, "the display " + display +
                               " is offered by more than one user: its abstract socket @" + name +
                               " by " + Who(nobody) + ", its socket file " + name + " by " +
                               Who(0));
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
  ExpectOwner(":0" + display.substr(1), 0, "unix" + display + ".0");
}

TEST_F(DisplayLookUp, TheAbstractNameTakenBeforeTheLookIsRefusedAndOnceFreeIsHeldForTheRun) {
  ExpectPassesApart(NameTakenBeforeTheLook);
}

// The names that lead to the display `display` (":<n>") over this machine's TCP port alone.
std::vector<std::string> LoopbackNames(const std::string& display) {
  return {"localhost" + display, "127.0.0.1" + display, "[::1]" + display, "0" + display,
          "127.0.0.1" + display + ".0"};
}

// Root's server on its socket file alone, and another user listening on the display's TCP port,
// on IPv4's loopback or IPv6's: whatever name leads to the display, by its sockets or by the port,
// the display is not taken, and nothing of ours goes to the port.
void PortOfAnotherUser() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  const std::string display = roots.display();
  const std::string port = PortOf(display);
  std::vector<std::string> names = LoopbackNames(display);
  names.insert(names.end(), {display, "unix" + display});
  for (const std::string address : {"127.0.0.1", "[::1]"}) {
    ov_testing::UsersSocket theirs(nobody, address + std::string(":") + port, true,
                                   ov_testing::UsersSocket::Kind::kTcp);
    Expect(theirs.bound(), "the user listens on " + address);
    for (const std::string& name : names) {
      ExpectRefused(name, "the display " + name + " is offered by more than one user: its socket " +
                              "file " + SocketOf(display) + " by " + Who(0) + ", its TCP port " +
                              port + " on " + address + " by " + Who(nobody));
    }
    Expect(theirs.Reached() == 0, "nothing of ours reached the user's port");
  }
  ExpectOwner(display, 0, "unix" + display + ".0");
}

TEST_F(DisplayLookUp, ALoopbackPortOfAnotherUserIsRefusedWhateverNameLeadsToTheDisplay) {
  ExpectPassesApart(PortOfAnotherUser);
}

// A display on its TCP port alone (ssh's forwarding of a display, here a user's server) is the
// user's who listens there, reached by the listener's numeric address, whatever name of this
// machine leads to it; "unix:<n>" leads to no socket of it. Xlib counts the port in 16 bits:
// display <n> + 65536 is on the same port.
void PortAlone() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer theirs(nobody, ov_testing::XListening::kTcpOnly);
  Expect(theirs.ok(), "their server runs");
  const std::string display = theirs.display();
  std::vector<std::string> names = LoopbackNames(display);
  names.push_back(display);
  for (const std::string& name : names) ExpectOwner(name, nobody, "127.0.0.1" + display + ".0");
  const std::string wrapped = ":" + std::to_string(std::stoi(display.substr(1)) + 65536);
  ExpectOwner(wrapped, nobody, "127.0.0.1" + wrapped + ".0");
  const DisplayOwner unix_name = FindDisplayOwner("unix" + display);
  Expect(!unix_name.uid && !unix_name.refused &&
             unix_name.why == "no X server answers for the display unix" + display,
         "unix" + display + " leads to no server: " + Said(unix_name));
}

TEST_F(DisplayLookUp, ADisplayOnItsTcpPortAloneIsTheListenersOwners) {
  ExpectPassesApart(PortAlone);
}

// Root's server on its TCP port alone, and another user's socket where Xlib would look first for
// ":<n>": the abstract name, bound before our first look, or a socket file of theirs in root's
// folder. The display is not taken, by whatever name; once the user's socket is gone, it is
// reached through its port.
void RootsPortAndAUsersSocket() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kTcpOnly);
  Expect(roots.ok(), "root's server runs");
  const std::string display = roots.display();
  const std::string socket = SocketOf(display);
  const struct {
    ov_testing::UsersSocket::Kind kind;
    std::string way;
  } theirs_at[] = {
      {ov_testing::UsersSocket::Kind::kAbstract, "its abstract socket @" + socket},
      {ov_testing::UsersSocket::Kind::kFile, "its socket file " + socket},
  };
  for (const auto& at : theirs_at) {
    ov_testing::UsersSocket theirs(nobody, socket, true, at.kind);
    Expect(theirs.bound(), "the user holds " + at.way);
    for (const std::string& name : {display, "localhost" + display}) {
      ExpectRefused(name, "the display " + name + " is offered by more than one user: " + at.way +
                              " by " + Who(nobody) + ", its TCP port " + PortOf(display) +
                              " on 0.0.0.0 by " + Who(0) + ", its TCP port " + PortOf(display) +
                              " on [::] by " + Who(0));
    }
  }
  ExpectOwner(display, 0, "127.0.0.1" + display + ".0");
}

TEST_F(DisplayLookUp, ASocketOfAnotherUserBesideRootsPortIsRefused) {
  ExpectPassesApart(RootsPortAndAUsersSocket);
}

// A stream socket connected to `path` (an abstract name or a file's), or to the TCP port `port`
// of IPv4's loopback.
int ConnectedTo(const std::string& path, bool abstract) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::optional<common::UnixSocketAddress> address =
      abstract ? common::AbstractSocketAddress(path) : common::FileSocketAddress(path);
  Expect(address && connect(fd, reinterpret_cast<const sockaddr*>(&address->address),
                            address->length) == 0,
         "connected to " + path);
  return fd;
}

int ConnectedToPort(const std::string& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Expect(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
         "connected to port " + port);
  return fd;
}

// A connection is taken only where its peer is the server looked up: through a socket, or a
// port.
void ConnectionsReachOnlyTheServerLookedUp() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const DisplayOwner owner = FindDisplayOwner(roots.display());
  Expect(owner.uid == 0u, "root's server: " + owner.why);
  const int server = ConnectedTo(SocketOf(roots.display()), false);
  Expect(ReachesDisplayServer(server, owner), "the server's own socket reaches it");
  ov_testing::UsersSocket theirs(nobody, "/tmp/forwarder", true);
  const int other = ConnectedTo("/tmp/forwarder", true);
  Expect(!ReachesDisplayServer(other, owner), "another user's socket does not");
  close(server);
  close(other);
  // Nor does a server of root's own that is not the one looked up.
  ov_testing::PrivateXServer second(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const int elsewhere = ConnectedTo(SocketOf(second.display()), false);
  Expect(!ReachesDisplayServer(elsewhere, owner), "another server of root's does not");
  // A server on its port: a connection there reaches it, one to another user's port or to a
  // socket does not.
  ov_testing::PrivateXServer users(nobody, ov_testing::XListening::kTcpOnly);
  const DisplayOwner port_owner = FindDisplayOwner(users.display());
  Expect(port_owner.uid == nobody && port_owner.listener != 0,
         "the user's port: " + Said(port_owner));
  const int at_port = ConnectedToPort(PortOf(users.display()));
  Expect(ReachesDisplayServer(at_port, port_owner), "the server's own port reaches it");
  ov_testing::UsersSocket forwarder(nobody, "127.0.0.1:5999", true,
                                    ov_testing::UsersSocket::Kind::kTcp);
  const int at_other_port = ConnectedToPort("5999");
  Expect(!ReachesDisplayServer(at_other_port, port_owner), "the user's other port does not");
  Expect(!ReachesDisplayServer(elsewhere, port_owner), "a socket does not");
  Expect(!ReachesDisplayServer(at_port, owner), "a port does not reach a socket's server");
  close(at_port);
  close(at_other_port);
  close(elsewhere);
}

TEST_F(DisplayLookUp, AConnectionIsTakenOnlyFromTheServerLookedUp) {
  ExpectPassesApart(ConnectionsReachOnlyTheServerLookedUp);
}

// The server first found is the display's for the run: once it is gone, another user may make
// the socket file's name theirs in the sticky folder, or listen on the display's port, and is not
// taken for the display, by whatever name.
void AnotherServerLater() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  const std::string display = roots.display();
  Expect(FindDisplayOwner(display).uid == 0u, "root's server");
  roots.Kill();
  const std::string later = " is answered by another X server than the one first found there";
  {
    ov_testing::UsersSocket theirs(nobody, SocketOf(display), true,
                                   ov_testing::UsersSocket::Kind::kFile);
    Expect(theirs.bound(), "the user made the socket file's name theirs");
    ExpectRefused(display, "the display " + display + later);
  }
  ov_testing::UsersSocket theirs(nobody, "127.0.0.1:" + PortOf(display), true,
                                 ov_testing::UsersSocket::Kind::kTcp);
  Expect(theirs.bound(), "the user listens on the display's port");
  for (const std::string& name : {display, "localhost" + display})
    ExpectRefused(name, "the display " + name + later);
}

TEST_F(DisplayLookUp, AnotherServerThanTheOneFirstFoundIsNotTheDisplays) {
  ExpectPassesApart(AnotherServerLater);
}

// Where the socket folder is not root's (a user's server made it where none was, before root's
// server came), its owner can put a server or forwarder of theirs in the file's place, and one
// of another user's server too: no display is taken there, the user's own included.
void FolderOfAnotherUser() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  Expect(chown("/tmp/.X11-unix", nobody, nobody) == 0, "the folder is the user's");
  const std::string why =
      "'s socket folder is not root's alone: /tmp/.X11-unix belongs to " + Who(nobody);
  ExpectRefused(roots.display(), "the display " + roots.display() + why);
  ov_testing::PrivateXServer theirs(nobody);
  Expect(theirs.ok(), "their server runs");
  ExpectRefused(theirs.display(), "the display " + theirs.display() + why);
  // Nor a folder of root's that others may change names in: not sticky.
  Expect(chown("/tmp/.X11-unix", 0, 0) == 0 && chmod("/tmp/.X11-unix", 0777) == 0,
         "the folder is root's, open to all");
  ExpectRefused(roots.display(), "the display " + roots.display() +
                                     "'s socket folder is not root's alone: /tmp/.X11-unix may "
                                     "be written by other users");
}

TEST_F(DisplayLookUp, NoServerIsTakenInASocketFolderThatIsNotRootsAlone) {
  ExpectPassesApart(FolderOfAnotherUser);
}

// In root's folder, the socket file that answers belongs to a third user, neither root nor the
// server's owner, who may put another socket in its place; or a link stands in its place, which
// whoever made it may point elsewhere: the display is not taken.
void FileOfAThirdUserOrALink() {
  const uid_t nobody = Nobody();
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  Expect(roots.ok(), "root's server runs");
  const std::string display = roots.display();
  const std::string socket = SocketOf(display);
  Expect(chown(socket.c_str(), nobody, nobody) == 0, "the socket file is the user's");
  ExpectRefused(display, "the display " + display +
                             "'s socket can be changed by another user than its server's owner, " +
                             Who(0) + ": " + socket + " belongs to " + Who(nobody));
  Expect(chown(socket.c_str(), 0, 0) == 0, "the socket file is root's again");
  Expect(rename(socket.c_str(), "/tmp/.X11-unix/elsewhere") == 0 &&
             symlink("elsewhere", socket.c_str()) == 0,
         "a link stands in the socket's place");
  ExpectRefused(display, "the display " + display + ": " + socket + " is a symbolic link");
}

TEST_F(DisplayLookUp, ASocketFileOfAThirdUserOrALinkInItsPlaceIsRefused) {
  ExpectPassesApart(FileOfAThirdUserOrALink);
}

}  // namespace
}  // namespace platform
