/*
 * Drives the ETW exporter from category lookup to written event: a lookup makes the exporter and
 * registers its provider, a controller opens the provider by level and keyword, and message loop
 * tasks then arrive in a capturing sink. The exporter and the provider count belong to the
 * process, so the first test, which expects a count of zero, has to run before anything else in
 * the process makes the exporter. In-process tests that switch the export on switch it off again
 * at their end. Cases that destroy the exporter or hide library functions run in child processes
 * and report through the exit code.
 */
#include "base/trace_event/trace_event_etw_export.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"
#include "platform/etw/event_provider.h"
#include "platform/etw/system_library.h"

namespace base {
namespace trace_event {
namespace {

namespace etw = platform::etw;

// {D2D578D9-2936-45B6-A09F-30E32715F42D}
const etw::GUID kProviderId = {
    0xD2D578D9, 0x2936, 0x45B6, {0xA0, 0x9F, 0x30, 0xE3, 0x27, 0x15, 0xF4, 0x2D}};
// The keyword the exported events carry. A controller's masks are matched against this one bit.
// The shift needs the 64-bit `1ull`, because shifting an int that far is undefined.
constexpr uint64_t kKeywordBit63 = 1ull << 63;

// The events that reach the sink.
class CapturedEvents {
 public:
  // The sink keeps a raw `this`, so the object has to stay where it was built for as long as the
  // sink is installed.
  CapturedEvents() {
    etw::SetEventSinkForTesting([this](const etw::WrittenEvent& event) {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(event);
    });
  }
  // The body runs before the members are destroyed, so the sink is taken out while mutex_ and
  // events_ still exist.
  ~CapturedEvents() { etw::SetEventSinkForTesting(nullptr); }

  // Moving the vector out leaves events_ empty, so each call returns what was written since the
  // previous one. The lock is held until the result has been built.
  std::vector<etw::WrittenEvent> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::move(events_);
  }

 private:
  std::mutex mutex_;
  std::vector<etw::WrittenEvent> events_;
};

// Drops the terminating NUL that the event data counts in its size: "Complete" arrives as nine
// bytes and comes back as eight characters, and an empty string arrives as a single NUL byte.
std::string Text(const std::string& data) { return data.substr(0, data.size() - 1); }

TEST(TraceEventETWExportTest, ProviderIsRegisteredOnceByTheFirstCategory) {
  EXPECT_EQ(0, etw::RegisteredProviderCountForTesting());
  // The lookup alone takes the count from 0 to 1; no test code has asked for the exporter by then.
  TraceLog::GetCategoryGroupEnabled("etw-test.first");
  EXPECT_EQ(1, etw::RegisteredProviderCountForTesting());
  // Neither a second category nor a direct GetInstance() registers again, so the count stays at 1.
  TraceLog::GetCategoryGroupEnabled("etw-test.second");
  EXPECT_NE(nullptr, TraceEventETWExport::GetInstance());
  EXPECT_EQ(1, etw::RegisteredProviderCountForTesting());
  // The switch is off: nothing is exported, "toplevel" included.
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-default-toplevel.flow"));
}

// Each row enables the provider with a level and two masks and asks whether a level 4 event with
// bit 63 passes. Level 0 sets no limit, while level 3 is below 4 and refuses. match_any has to
// share a bit with the keyword, and match_all may name no bit the keyword lacks: in the last row
// bit 0 is missing, so the result is false.
TEST(TraceEventETWExportTest, EnableCallbackFollowsLevelAndKeywords) {
  TraceEventETWExport::GetInstance();
  struct Case {
    uint8_t level;
    uint64_t match_any;
    uint64_t match_all;
    bool enabled;
  } cases[] = {
      {0, kKeywordBit63, 0, true},
      {4, kKeywordBit63, 0, true},
      {3, kKeywordBit63, 0, false},
      {0, 1, 0, false},
      {5, kKeywordBit63 | 1, kKeywordBit63, true},
      {5, kKeywordBit63, kKeywordBit63 | 1, false},
  };
  for (const Case& c : cases) {
    etw::EnableProviderForTesting(kProviderId, c.level, c.match_any, c.match_all);
    EXPECT_EQ(c.enabled, TraceEventETWExport::IsEventEnabledForTesting())
        << static_cast<int>(c.level) << " " << c.match_any << " " << c.match_all;
    // Closing the provider after each row keeps one row's masks from deciding the next row's
    // result.
    etw::DisableProviderForTesting(kProviderId);
    EXPECT_FALSE(TraceEventETWExport::IsEventEnabledForTesting());
  }
}

// Runs the same work before, during and after the provider is enabled. The category flag is set
// throughout, so the controller alone makes the difference between the runs.
TEST(TraceEventETWExportTest, TaskEventsReachTheSinkOnlyWhileTheControllerEnablesThem) {
  const char* exported[] = {"toplevel"};
  TraceEventETWExport::SetExportForTesting(true, exported, 1);
  // Recording stays off; the flags are recomputed with the export.
  TraceLog::GetInstance()->SetEnabledForTesting(TraceConfig(), TraceLog::DISABLED,
                                                TraceLog::kRecordUntilFull);
  // Compares the whole byte, not just non-zero: with recording off, the export bit has to be the
  // one flag set. The other category is not in the exported list and stays 0.
  EXPECT_EQ(kCategoryEnabledForETWExport, *TraceLog::GetCategoryGroupEnabled("toplevel"));
  EXPECT_EQ(0, *TraceLog::GetCategoryGroupEnabled("etw-test.other"));
  CapturedEvents captured;

  // The loop runs on this thread, so every event is written before the controller changes.
  MessageLoop loop;
  // The quit closure is queued behind the empty task, so Run() returns after both have run. That
  // makes two tasks per call, and four events while the provider is enabled.
  auto run_one_task = [&loop] {
    loop.task_runner()->PostTask(FROM_HERE, MakeClosure([] {}));
    loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
    RunLoop().Run();
  };
  run_one_task();
  EXPECT_TRUE(captured.Take().empty());
  etw::EnableProviderForTesting(kProviderId, 0, kKeywordBit63, 0);
  run_one_task();
  std::vector<etw::WrittenEvent> events = captured.Take();
  etw::DisableProviderForTesting(kProviderId);
  run_one_task();
  EXPECT_TRUE(captured.Take().empty());

  ASSERT_EQ(4u, events.size());  // the task and the quit task, each begun and ended
  const etw::WrittenEvent& begin = events[0];
  // An event is a fixed row of eight strings: name, phase, then three pairs of argument name and
  // value. Pairs without an argument are sent as empty strings, so the count does not vary.
  ASSERT_EQ(8u, begin.data.size());
  EXPECT_EQ(1, begin.descriptor.Id);
  EXPECT_EQ(8, begin.descriptor.Channel);
  EXPECT_EQ(4, begin.descriptor.Level);
  EXPECT_EQ(kKeywordBit63, begin.descriptor.Keyword);
  EXPECT_EQ("MessageLoop::RunTask", Text(begin.data[0]));
  EXPECT_EQ("Complete", Text(begin.data[1]));
  EXPECT_EQ("src_file", Text(begin.data[2]));
  // The directory in front of the file name depends on the build, so the test looks for the name
  // together with the closing quote of the quoted value.
  EXPECT_NE(std::string::npos, Text(begin.data[3]).find("trace_event_etw_export_test.cc\""));
  EXPECT_EQ("src_func", Text(begin.data[4]));
  // The tasks are posted from inside the run_one_task lambda, so the function name FROM_HERE
  // records is the lambda's call operator.
  EXPECT_EQ("\"operator()\"", Text(begin.data[5]));
  EXPECT_EQ("", Text(begin.data[6]));
  EXPECT_EQ("", Text(begin.data[7]));
  for (const std::string& data : begin.data) EXPECT_EQ('\0', data.back());  // sizes count the NUL
  const etw::WrittenEvent& end = events[1];
  ASSERT_EQ(8u, end.data.size());
  EXPECT_EQ("MessageLoop::RunTask", Text(end.data[0]));
  EXPECT_EQ("Complete End", Text(end.data[1]));
  for (int i = 2; i < 8; ++i) EXPECT_EQ("", Text(end.data[i]));
  TraceEventETWExport::SetExportForTesting(false, nullptr, 0);
}

// Exports just the catch-all for disabled-by-default groups. A group takes that entry when the
// prefix occurs in it, even after a comma or without a following hyphen. "disabled-by-defaul" is
// one letter short and misses it. "disabled-by-default-toplevel.flow" has the prefix but is still
// refused, as the catch-all does not cover categories known by name.
TEST(TraceEventETWExportTest, UnknownCategoriesUseTheCatchAllEntries) {
  const char* exported[] = {"__DISABLED_OTHER_EVENTS"};
  TraceEventETWExport::SetExportForTesting(true, exported, 1);
  EXPECT_TRUE(TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-default-something"));
  EXPECT_TRUE(TraceEventETWExport::IsCategoryGroupEnabled("x,disabled-by-defaultY"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-defaul"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("toplevel"));
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-default-toplevel.flow"));
  TraceEventETWExport::SetExportForTesting(false, nullptr, 0);
  EXPECT_FALSE(TraceEventETWExport::IsCategoryGroupEnabled("disabled-by-default-something"));
}

// The exporter is made once per process, so these run in children of their own.
TEST(TraceEventETWExportDeathTest, AtExitUnregistersAndTheExporterIsNotMadeAgain) {
  // In this style the child starts the test binary afresh and runs just this test, so it does not
  // inherit an exporter from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Leaving the inner scope destroys at_exit, which runs the exit callbacks, so the second set of
  // checks sees the state after unregistration. `ok` is declared outside to carry the first result
  // across.
  EXPECT_EXIT(
      {
        bool ok;
        {
          AtExitManager at_exit;
          ok = TraceEventETWExport::GetInstance() != nullptr &&
               etw::RegisteredProviderCountForTesting() == 1;
        }
        ok = ok && etw::RegisteredProviderCountForTesting() == 0 &&
             TraceEventETWExport::GetInstance() == nullptr &&
             !TraceEventETWExport::IsCategoryGroupEnabled("toplevel");
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A missing library costs the registration, not the exporter: GetInstance() still returns an
// object. The library has to be hidden before that first call, since registration happens there.
TEST(TraceEventETWExportDeathTest, WithoutTheLibraryNothingIsRegistered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::HideSystemLibraryForTesting(u"advapi32.dll");
        AtExitManager at_exit;
        bool ok = TraceEventETWExport::GetInstance() != nullptr &&
                  etw::RegisteredProviderCountForTesting() == 0;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TraceEventETWExportDeathTest, WithoutEventRegisterOrEventUnregister) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::HideLibraryFunctionForTesting("EventRegister");
        AtExitManager at_exit;
        _exit(TraceEventETWExport::GetInstance() && etw::RegisteredProviderCountForTesting() == 0
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A second child is needed because registration takes place once per process and the function
  // has to be hidden before it.
  EXPECT_EXIT(
      {
        platform::HideLibraryFunctionForTesting("EventUnregister");
        {
          AtExitManager at_exit;
          TraceEventETWExport::GetInstance();
        }
        // Registered, and never unregistered; the exporter is gone all the same.
        _exit(etw::RegisteredProviderCountForTesting() == 1 &&
                      TraceEventETWExport::GetInstance() == nullptr
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The category is exported and the provider registered and enabled, so the hidden EventWrite is
// what keeps the sink empty. The call has to return normally for the child to reach its exit code.
TEST(TraceEventETWExportDeathTest, WithoutEventWriteNothingIsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::HideLibraryFunctionForTesting("EventWrite");
        const char* exported[] = {"toplevel"};
        TraceEventETWExport::SetExportForTesting(true, exported, 1);
        CapturedEvents captured;
        etw::EnableProviderForTesting(kProviderId, 0, kKeywordBit63, 0);
        const char* arg_names[1] = {"a"};
        const unsigned char arg_types[1] = {3};
        const uint64_t arg_values[1] = {1};
        TraceEventETWExport::AddEvent('X', nullptr, "event", 0, 1, arg_names, arg_types, arg_values,
                                      nullptr);
        bool ok = etw::RegisteredProviderCountForTesting() == 1 && captured.Take().empty();
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trace_event
}  // namespace base
