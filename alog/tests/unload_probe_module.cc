// A small loadable module carrying its own copy of the log writer, for the unload test.
#include "alog/alog_stream.h"
#include "alogger_appender.h"

extern "C" __attribute__((visibility("default"))) void probe_open_and_close(const char* folder) {
  alog_set_sweep_delay_for_testing(600000);
  ALogStream::CreateInstance(folder, "convena", ALOG_LEVEL_INFO);
  ALogStream::ReleaseInstance();
}
