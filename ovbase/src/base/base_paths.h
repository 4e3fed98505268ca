#pragma once

namespace base {

// The keys of the path service.
enum BasePathKey {
  DIR_CURRENT = 1,       // the current directory, read afresh on every lookup
  DIR_EXE = 2,           // the folder of the running executable (the host program)
  DIR_MODULE = 3,        // the folder of the library (or program) holding this code
  DIR_TEMP = 4,          // the temporary folder
  DIR_HOME = 5,          // the user's home folder
  FILE_EXE = 6,          // the running executable
  FILE_MODULE = 7,       // the library (or program) holding this code
  DIR_SOURCE_ROOT = 8,   // two levels above DIR_EXE
  DIR_USER_DESKTOP = 9,  // the user's desktop folder
  DIR_TEST_DATA = 10,    // DIR_SOURCE_ROOT/base/test/data, when it exists

  DIR_WINDOWS = 101,
  DIR_SYSTEM = 102,         // the machine's system libraries
  DIR_PROGRAM_FILES = 103,  // where programs are installed for the machine
  DIR_PROGRAM_FILESX86 = 104,
  DIR_PROGRAM_FILES6432 = 105,
  DIR_IE_INTERNET_CACHE = 106,  // the user's cache folder
  DIR_COMMON_START_MENU = 107,  // the machine's menu entries
  DIR_START_MENU = 108,         // the user's menu entries
  DIR_APP_DATA = 109,           // the user's configuration folder
  DIR_LOCAL_APP_DATA = 110,     // the user's data folder
  DIR_COMMON_APP_DATA = 111,    // the machine's folder every user may add files to
  DIR_COMMON_DESKTOP = 113,
  DIR_USER_QUICK_LAUNCH = 114,
  DIR_TASKBAR_PINS = 115,
  DIR_WINDOWS_FONTS = 116,  // the user's fonts folder
};

}  // namespace base
