// Who runs a display, asked of the X server itself (real Xvfb servers, one run by another user),
// and with whose rights a program of another toolkit is shown on it.

#include "platform/processes/display_owner.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/private_x_server.h"
#include "testing/users_abstract_socket.h"

namespace platform {
namespace {

// Sets DISPLAY for its life.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& display) {
    const char* old = std::getenv("DISPLAY");
    if (old) old_ = std::make_unique<std::string>(old);
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~ScopedDisplay() {
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::unique_ptr<std::string> old_;
};

TEST(DisplayOwner, NoDisplayOrOneOverTheNetworkHasNoKnownOwner) {
  const struct {
    const char* display;
    const char* why;
  } cases[] = {
      {"", "no display is named"},
      {"localhost:0", "the display localhost:0 is reached over the network"},
      {"host.example:3.0", "the display host.example:3.0 is reached over the network"},
      {"tcp/localhost:1", "the display tcp/localhost:1 is reached over the network"},
      {"[::1]:2", "the display [::1]:2 is reached over the network"},
      {":x", "the display :x is reached over the network"},
      {":1.", "the display :1. is reached over the network"},
      {"/tmp/.X11-unix/X0", "the display /tmp/.X11-unix/X0 is reached over the network"},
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
  for (const std::string& display :
       {ours.display(), ours.display() + ".0", "unix" + ours.display()})
    EXPECT_EQ(geteuid(), FindDisplayOwner(display).uid) << display;
  if (!other) GTEST_SKIP() << "needs root and the user nobody to run another user's server";
  ov_testing::PrivateXServer theirs(nobody->pw_uid);
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(nobody->pw_uid, FindDisplayOwner(theirs.display()).uid);
  // No server there any more: no owner, and why.
  const std::string gone = theirs.display();
  theirs.Kill();
  const DisplayOwner owner = FindDisplayOwner(gone);
  EXPECT_FALSE(owner.uid.has_value());
  EXPECT_EQ(0u, owner.why.find("the display " + gone + ": ")) << owner.why;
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
    ScopedDisplay display(theirs.display());
    const DisplayProgramRights program = RightsForDisplayProgram();
    ASSERT_EQ(ActingRights::Whose::kUsers, program.rights.whose);
    EXPECT_EQ(nobody->pw_uid, program.rights.user.uid);
    EXPECT_EQ("the display " + theirs.display() + " is run by user nobody (uid " +
                  std::to_string(nobody->pw_uid) + ")",
              program.rights.why);
    const auto& env = program.environment;
    EXPECT_NE(std::find(env.begin(), env.end(), std::string("HOME=") + nobody->pw_dir), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "USER=nobody"), env.end());
    for (const std::string& entry : env)
      EXPECT_NE(0u, entry.find("XAUTHORITY=")) << "root's own authority is not theirs: " << entry;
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

// A program of another toolkit looks the display up again, abstract socket first. With root's
// server on its socket file alone, the abstract name is held while the program may look, so no
// user takes it meanwhile; taken before, it stands for whoever answers there: the user who does,
// or no one, when nothing answers yet.
TEST(DisplayOwner, AProgramOnTheDisplayReachesTheServerWhoseOwnerWasJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "only root takes another user's rights";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  if (!roots.ok()) GTEST_SKIP() << "no Xvfb";
  ScopedDisplay display(roots.display());
  const std::string name = "/tmp/.X11-unix/X" + roots.display().substr(1);
  {
    const DisplayProgramRights program = RightsForDisplayProgram();
    EXPECT_EQ(ActingRights::Whose::kOurs, program.rights.whose) << program.rights.why;
    ASSERT_TRUE(program.held_name);
    ov_testing::UsersAbstractSocket theirs(nobody->pw_uid, name, true);
    EXPECT_EQ(EADDRINUSE, theirs.error()) << "the user took the name the program asks first";
    // A second program of ours shares the name held.
    const DisplayProgramRights second = RightsForDisplayProgram();
    EXPECT_EQ(ActingRights::Whose::kOurs, second.rights.whose) << second.rights.why;
    EXPECT_EQ(program.held_name, second.held_name);
  }
  {
    ov_testing::UsersAbstractSocket theirs(nobody->pw_uid, name, true);
    ASSERT_TRUE(theirs.bound()) << "the name is let go with the programs: " << theirs.error();
    const DisplayProgramRights program = RightsForDisplayProgram();
    EXPECT_EQ(ActingRights::Whose::kUsers, program.rights.whose) << program.rights.why;
    EXPECT_EQ(nobody->pw_uid, program.rights.user.uid);
  }
  {
    ov_testing::UsersAbstractSocket theirs(nobody->pw_uid, name, false);
    ASSERT_TRUE(theirs.bound()) << theirs.error();
    const DisplayProgramRights program = RightsForDisplayProgram();
    EXPECT_EQ(ActingRights::Whose::kNobodys, program.rights.whose);
    EXPECT_EQ("the display " + roots.display() + "'s abstract socket @" + name +
                  " is held by a program that does not answer",
              program.rights.why);
  }
}

}  // namespace
}  // namespace platform
