#pragma once

#include <cstdint>

namespace base {
namespace win {

// The system generations the runtime decides on, in order.
enum Version {
  VERSION_PRE_XP = 0,
  VERSION_XP = 1,
  VERSION_SERVER_2003 = 2,
  VERSION_VISTA = 3,
  VERSION_WIN7 = 4,
  VERSION_WIN8 = 5,
  VERSION_WIN8_1 = 6,
  VERSION_WIN10 = 7,
  VERSION_WIN10_TH2 = 8,
  VERSION_WIN_LAST = 9,
};

struct VersionNumber {
  uint32_t major;
  uint32_t minor;
  uint32_t build;
};

// The generation of a major.minor (build) version.
Version MajorMinorBuildToVersion(uint32_t major, uint32_t minor, uint32_t build);

// What the record is built from.
struct OSVersionSource {
  VersionNumber reported;         // the plain version query
  bool has_true_version = false;  // the kernel's own version query exists and succeeded
  VersionNumber true_version{};   // its answer, taken for majors 6 and 10
  int architecture = 3;           // 0 x86, 1 x64, 2 IA-64, 3 other
  int wow64_status = 0;           // 0 no, 1 yes, 2 undetermined
  int processors = 1;
};

// The facts about the running system, read once per process.
class OSVersionInfo {
 public:
  static OSVersionInfo* GetInstance();

  explicit OSVersionInfo(const OSVersionSource& source);

  Version version() const { return version_; }
  VersionNumber version_number() const { return version_number_; }
  int architecture() const { return architecture_; }
  int wow64_status() const { return wow64_status_; }
  int processors() const { return processors_; }

 private:
  Version version_;
  VersionNumber version_number_;
  int architecture_;
  int wow64_status_;
  int processors_;
};

// Major and minor of the running system; the patch number is always 0.
void GetOSVersionNumbers(int32_t* major, int32_t* minor, int32_t* patch);

// This system's facts: the version reported is a fixed modern one (10.0.19041), since it only
// steers choices made for Windows; the architecture, 32-on-64 status and processor count are real.
OSVersionSource CurrentSystemSource();

}  // namespace win
}  // namespace base
