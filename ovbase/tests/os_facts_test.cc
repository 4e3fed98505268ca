/*
 * Checks what the base library reports about the system it runs on: version numbers, environment
 * variables, process ids and the sections of a loaded image. The version mapping is driven by
 * made-up records first and then by the real singleton. The environment tests share the
 * process-wide variables, so their fixture removes the names they use. The image tests look at the
 * object that holds IsBinaryInstrumented, and rely on the marker section defined below being in
 * that object.
 */
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/process/process.h"
#include "base/win/pe_image.h"
#include "base/win/windows_version.h"
#include "gtest/gtest.h"

// Gives the test program a ".thunks" section and no ".syzygy" one.
__attribute__((section(".thunks"), used)) static const char kThunksMarker[] = "thunk";

namespace base {
namespace {

// Pins how numbers between and beyond the known releases are mapped. An unknown minor falls back
// to the nearest lower entry, so 5.7 counts as 5.2 and 6.4 as 6.3. For major 10 the build decides:
// 10240 is the first form, while 10586 and the later 19041 share the second. Majors 7, 9 and 11
// give VERSION_WIN_LAST.
TEST(OSVersionTest, VersionTable) {
  struct Case {
    uint32_t major, minor, build;
    win::Version expected;
  } cases[] = {
      {4, 0, 0, win::VERSION_PRE_XP},
      {5, 0, 0, win::VERSION_PRE_XP},
      {5, 1, 0, win::VERSION_XP},
      {5, 2, 0, win::VERSION_SERVER_2003},
      {5, 7, 0, win::VERSION_SERVER_2003},
      {6, 0, 0, win::VERSION_VISTA},
      {6, 1, 0, win::VERSION_WIN7},
      {6, 2, 0, win::VERSION_WIN8},
      {6, 3, 0, win::VERSION_WIN8_1},
      {6, 4, 0, win::VERSION_WIN8_1},
      {10, 0, 10240, win::VERSION_WIN10},
      {10, 0, 10586, win::VERSION_WIN10_TH2},
      {10, 0, 19041, win::VERSION_WIN10_TH2},
      {7, 0, 0, win::VERSION_WIN_LAST},
      {11, 0, 0, win::VERSION_WIN_LAST},
      {9, 9, 0, win::VERSION_WIN_LAST},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, win::MajorMinorBuildToVersion(c.major, c.minor, c.build))
        << c.major << "." << c.minor << "." << c.build;
  }
}

// The kernel's numbers are used only when has_true_version is set and the reported major
// qualifies. Here 6.2.9200 gives way to 10.0.19041, while 5.1.2600 stays as reported although the
// same true version is still in the source.
TEST(OSVersionTest, KernelVersionReplacesReportedOneForSixAndTen) {
  win::OSVersionSource source;
  source.reported = {6, 2, 9200};
  source.has_true_version = true;
  source.true_version = {10, 0, 19041};
  win::OSVersionInfo info(source);
  EXPECT_EQ(10u, info.version_number().major);
  EXPECT_EQ(19041u, info.version_number().build);
  EXPECT_EQ(win::VERSION_WIN10_TH2, info.version());

  source.reported = {5, 1, 2600};  // other majors keep the reported numbers
  EXPECT_EQ(win::VERSION_XP, win::OSVersionInfo(source).version());
  source.reported = {6, 1, 7601};
  source.has_true_version = false;
  EXPECT_EQ(win::VERSION_WIN7, win::OSVersionInfo(source).version());
}

TEST(OSVersionTest, ThisSystemsRecord) {
  win::OSVersionInfo* info = win::OSVersionInfo::GetInstance();
  EXPECT_EQ(info, win::OSVersionInfo::GetInstance());
  EXPECT_EQ(win::VERSION_WIN10_TH2, info->version());
  EXPECT_EQ(sysconf(_SC_NPROCESSORS_ONLN), info->processors());
#if defined(__x86_64__)
  EXPECT_EQ(1, info->architecture());
  EXPECT_EQ(0, info->wow64_status());
#endif
  // Starting from -1 shows that the zeros checked below were really written by the call.
  int32_t major = -1, minor = -1, patch = -1;
  win::GetOSVersionNumbers(&major, &minor, &patch);
  EXPECT_EQ(10, major);
  EXPECT_EQ(0, minor);
  EXPECT_EQ(0, patch);
}

class EnvironmentTest : public testing::Test {
 protected:
  // The variables belong to the whole process, so a name left behind could satisfy a case retry in
  // a later test.
  void TearDown() override {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "path", "Path", "_x", "_X", "OV_EMPTY", "OV_SET"}) {
      unsetenv(name);
    }
  }
  std::unique_ptr<Environment> env_ = Environment::Create();
};

TEST_F(EnvironmentTest, CaseRetryTable) {
  setenv("HTTP_PROXY", "proxy:1", 1);
  setenv("path", "/p", 1);
  setenv("_X", "upper", 1);
  std::string value;
  EXPECT_TRUE(env_->GetVar("http_proxy", &value));  // retried upper-cased
  EXPECT_EQ("proxy:1", value);
  EXPECT_TRUE(env_->GetVar("Path", &value));  // retried lower-cased
  EXPECT_EQ("/p", value);
  EXPECT_FALSE(env_->GetVar("_x", &value));  // no retry for other first characters
  EXPECT_FALSE(env_->GetVar("", &value));
}

TEST_F(EnvironmentTest, EmptyValueIsFoundAndSetUnsetWork) {
  EXPECT_TRUE(env_->SetVar("OV_EMPTY", ""));
  // The junk shows that a variable set to an empty string overwrites the output, and so differs
  // from a missing one.
  std::string value = "junk";
  EXPECT_TRUE(env_->GetVar("OV_EMPTY", &value));
  EXPECT_EQ("", value);
  EXPECT_TRUE(env_->HasVar("OV_EMPTY"));
  EXPECT_TRUE(env_->SetVar("OV_SET", "\xc3\xa9t\xc3\xa9"));
  EXPECT_TRUE(env_->GetVar("OV_SET", &value));
  EXPECT_EQ("\xc3\xa9t\xc3\xa9", value);
  EXPECT_TRUE(env_->UnSetVar("OV_SET"));
  EXPECT_FALSE(env_->HasVar("OV_SET"));
}

// Every thread has its own Environment object, yet all of them change the one process environment.
// Locking inside a single object would therefore not be enough: setenv can move storage that
// another thread is reading. No thread unsets the name, so some value must remain at the end,
// whichever thread wrote last.
TEST_F(EnvironmentTest, ConcurrentAccessIsSerialised) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      auto env = Environment::Create();
      for (int i = 0; i < 500; ++i) {
        env->SetVar("OV_SET", std::to_string(t * 1000 + i));
        std::string value;
        env->GetVar("OV_SET", &value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(env_->HasVar("OV_SET"));
}

TEST(ProcessTest, CurrentPidAndDescriptorPid) {
  EXPECT_EQ(getpid(), Process::Current().Pid());
  EXPECT_TRUE(Process::Current().IsValid());

  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  // This must stop the test when fork fails, because kill with a pid of -1 would signal every
  // process the user may signal.
  ASSERT_GT(child, 0);
  // A kernel without this call gives a negative result. The descriptor checks are then skipped,
  // but the child is still killed and reaped below.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    Process process(pidfd);
    EXPECT_EQ(child, process.Pid());
    EXPECT_EQ(child, GetProcId(pidfd));
    process.Close();
    EXPECT_FALSE(process.IsValid());
    EXPECT_EQ(0, process.Pid());
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(PEImageTest, SectionLookupIgnoresCaseOverEightCharacters) {
  Dl_info info;
  // Finds the load address of the object that contains this function, which serves as the image
  // base.
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&IsBinaryInstrumented), &info));
  win::PEImage image(info.dli_fbase);
  const win::PEImage::Section* text = image.GetImageSectionHeaderByName(".TEXT");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(".text", text->name);
  EXPECT_EQ(nullptr, image.GetImageSectionHeaderByName(nullptr));
  EXPECT_EQ(nullptr, image.GetImageSectionHeaderByName(".nothere"));
  // Offset 0 gives null rather than the image base, while 16 gives the base plus 16 bytes.
  EXPECT_EQ(nullptr, image.RVAToAddr(0));
  EXPECT_EQ(static_cast<const char*>(info.dli_fbase) + 16, image.RVAToAddr(16));
}

// A ".thunks" section alone is not enough to count as instrumented. The first check makes sure the
// section is really found, as otherwise the negative answers would prove nothing.
TEST(PEImageTest, ThunksWithoutSyzygyIsNotInstrumented) {
  Dl_info info;
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&IsBinaryInstrumented), &info));
  win::PEImage image(info.dli_fbase);
  EXPECT_NE(nullptr, image.GetImageSectionHeaderByName(".thunks"));
  EXPECT_FALSE(win::IsInstrumentedImage(image));
  EXPECT_FALSE(IsBinaryInstrumented());
  (void)kThunksMarker;
}

}  // namespace
}  // namespace base
