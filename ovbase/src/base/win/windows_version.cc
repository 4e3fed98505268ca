/*
 * Sorts the running system into an ordered generation and keeps the result for the process.
 * CurrentSystemSource gathers the facts, the OSVersionInfo constructor settles the version number
 * and derives the generation from it, and GetInstance publishes one record that is not freed
 * afterwards. GetOSVersionNumbers reads from that same record.
 */
#include "base/win/windows_version.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace base {
namespace win {

Version MajorMinorBuildToVersion(uint32_t major, uint32_t minor, uint32_t build) {
  if (major < 5) return VERSION_PRE_XP;
  if (major == 5) {
    if (minor == 0) return VERSION_PRE_XP;
    if (minor == 1) return VERSION_XP;
    return VERSION_SERVER_2003;
  }
  if (major == 6) {
    if (minor == 0) return VERSION_VISTA;
    if (minor == 1) return VERSION_WIN7;
    if (minor == 2) return VERSION_WIN8;
    return VERSION_WIN8_1;
  }
  // Build 19041 is not below 10586 and gives VERSION_WIN10_TH2, while 10240 gives VERSION_WIN10;
  // majors 7 to 9 and those above 10 fall through to VERSION_WIN_LAST.
  if (major == 10) return build < 10586 ? VERSION_WIN10 : VERSION_WIN10_TH2;
  return VERSION_WIN_LAST;
}

OSVersionInfo::OSVersionInfo(const OSVersionSource& source)
    : version_number_(source.reported),
      architecture_(source.architecture),
      wow64_status_(source.wow64_status),
      processors_(source.processors) {
  // The number is settled before the generation is derived from it: a reported 6.2 with a true
  // 10.0.19041 yields VERSION_WIN10_TH2, not VERSION_WIN8.
  if ((version_number_.major == 6 || version_number_.major == 10) && source.has_true_version) {
    version_number_ = source.true_version;
  }
  version_ =
      MajorMinorBuildToVersion(version_number_.major, version_number_.minor, version_number_.build);
}

OSVersionInfo* OSVersionInfo::GetInstance() {
  static std::atomic<OSVersionInfo*> instance{nullptr};
  OSVersionInfo* existing = instance.load(std::memory_order_acquire);
  if (existing) return existing;
  OSVersionInfo* created = new OSVersionInfo(CurrentSystemSource());
  // On failure the exchange loads the winner's pointer into `existing`, which is why that is
  // returned.
  if (!instance.compare_exchange_strong(existing, created, std::memory_order_acq_rel)) {
    delete created;  // another thread published first
    return existing;
  }
  return created;
}

void GetOSVersionNumbers(int32_t* major, int32_t* minor, int32_t* patch) {
  VersionNumber number = OSVersionInfo::GetInstance()->version_number();
  *major = static_cast<int32_t>(number.major);
  *minor = static_cast<int32_t>(number.minor);
  *patch = 0;
}

OSVersionSource CurrentSystemSource() {
  OSVersionSource source;
  source.reported = VersionNumber{10, 0, 19041};
  struct utsname names;
  // Should uname fail, the zeroed machine name matches none of the cases below and the
  // architecture stays 3.
  std::memset(&names, 0, sizeof(names));
  uname(&names);
  const char* machine = names.machine;
  if (std::strcmp(machine, "x86_64") == 0) {
    source.architecture = 1;
  } else if (std::strcmp(machine, "i386") == 0 || std::strcmp(machine, "i686") == 0) {
    source.architecture = 0;
  } else if (std::strcmp(machine, "ia64") == 0) {
    source.architecture = 2;
  }
  // Running 32-bit code on a 64-bit kernel is the counterpart of WOW64.
  source.wow64_status = (sizeof(void*) == 4 && source.architecture == 1) ? 1 : 0;
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  source.processors = processors > 0 ? static_cast<int>(processors) : 1;
  return source;
}

}  // namespace win
}  // namespace base
