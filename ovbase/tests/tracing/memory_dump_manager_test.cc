/*
 * Tests how dump providers are registered and how periodic and explicit requests become global
 * dumps. In the tracing tests, Enable configures and starts the log, installs a delegate and tells
 * the manager that tracing began; requests then reach the delegate, which stores them and answers
 * their callbacks on the spot. The manager and the log are process-wide singletons, so what a test
 * registers or switches on has to be undone before it ends.
 */
#include "base/trace_event/memory_dump_manager.h"

#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/thread_task_runner_handle.h"
#include "base/threading/platform_thread.h"
#include "base/time.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/pseudo_stack.h"
#include "base/trace_event/stack_frame_deduplicator.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/type_name_deduplicator.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

class NamedProvider : public MemoryDumpProvider {
 public:
  bool OnMemoryDump(const MemoryDumpArgs&, ProcessDump*) override { return true; }
};

// Records requests and completes each at once; quits the loop after `quit_after` requests.
class RecordingDelegate : public MemoryDumpDelegate {
 public:
  // The callback runs before this returns, so a test can check its outcome right after
  // RequestGlobalDump. The size is compared with ==, which asks the loop to quit once; the default
  // of -1 matches no size and leaves the loop alone.
  void RequestGlobalDump(const GlobalDumpRequest& request,
                         const GlobalMemoryDumpCallback& callback) override {
    requests.push_back(request);
    callback(request.dump_guid, true);
    if (static_cast<int>(requests.size()) == quit_after && MessageLoop::current()) {
      MessageLoop::current()->QuitWhenIdle();
    }
  }

  std::vector<GlobalDumpRequest> requests;
  int quit_after = -1;
};

std::vector<std::string> NamesStartingWith(const std::string& prefix) {
  std::vector<std::string> names;
  for (const char* name : MemoryDumpManager::GetInstance()->ProviderNamesForTesting()) {
    if (std::string(name).compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  return names;
}

TEST(MemoryDumpManagerTest, ProvidersWithATaskRunnerComeFirstAndDuplicatesKeepTheFirst) {
  TraceLog::GetInstance();  // registers itself
  MessageLoop loop;
  NamedProvider first, second, with_runner;
  MemoryDumpManager* manager = MemoryDumpManager::GetInstance();
  // The provider with a runner goes in second but has to be listed first. Four calls leave three
  // entries, since the fourth offers a pointer that is already registered.
  manager->RegisterDumpProvider(&first, "order.first", nullptr);
  manager->RegisterDumpProvider(&with_runner, "order.runner", ThreadTaskRunnerHandle::Get());
  manager->RegisterDumpProvider(&second, "order.second", nullptr);
  manager->RegisterDumpProvider(&first, "order.again", nullptr);
  std::vector<std::string> names = NamesStartingWith("order.");
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ("order.runner", names[0]);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "order.first"));
  EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "order.again"));
  // These providers live on the stack, so the manager has to drop its pointers before they are
  // destroyed.
  for (NamedProvider* provider : {&first, &second, &with_runner}) {
    manager->UnregisterDumpProvider(provider);
  }
  manager->UnregisterDumpProvider(&first);  // not registered: nothing
  EXPECT_TRUE(NamesStartingWith("order.").empty());
  EXPECT_EQ(1u, NamesStartingWith("TraceLog").size());
}

TEST(MemoryDumpManagerTest, DeduplicatorsWriteTheirEmptyForms) {
  scoped_refptr<StackFrameDeduplicator> frames = new StackFrameDeduplicator;
  scoped_refptr<TypeNameDeduplicator> types = new TypeNameDeduplicator;
  std::string out;
  frames->AppendAsTraceFormat(&out);
  EXPECT_EQ("{}", out);
  out.clear();
  // Id 0 stands for the unknown type from the start, so this table is not empty even before a name
  // is added.
  types->AppendAsTraceFormat(&out);
  EXPECT_EQ("{\"0\":\"[unknown]\"}", out);
}

// Memory tracing on, with the memory-infra category recorded and periodic triggers.
class MemoryTracingTest : public ::testing::Test {
 protected:
  // Order matters: OnTraceLogEnabled takes no arguments, so the config has to be in the log and
  // the delegate in place before the manager is started.
  void Enable(const TraceConfig::MemoryDumpTriggers& triggers) {
    TraceConfig config;
    config.SetDisabledCategoriesForTesting({"disabled-by-default-memory-infra"});
    config.SetMemoryDumpTriggersForTesting(triggers);
    TraceLog::GetInstance()->SetTraceBufferForTesting(
        TraceBuffer::CreateTraceBufferVectorOfSize(100));
    TraceLog::GetInstance()->SetEnabledForTesting(config, TraceLog::RECORDING_MODE,
                                                  TraceLog::kRecordUntilFull);
    manager_->SetDelegateForTesting(&delegate_, true);
    manager_->OnTraceLogEnabled();
  }

  // Stops the manager before taking the delegate away, since delegate_ dies with the fixture. Some
  // tests have already stopped it themselves, so a second OnTraceLogDisabled has to be harmless.
  void TearDown() override {
    manager_->OnTraceLogDisabled();
    manager_->SetDelegateForTesting(nullptr, false);
    TraceLog::GetInstance()->SetDisabledForTesting();
  }

  MessageLoop loop_;
  MemoryDumpManager* manager_ = MemoryDumpManager::GetInstance();
  RecordingDelegate delegate_;
};

TEST_F(MemoryTracingTest, EveryFourthPeriodicRequestIsDetailed) {
  // The periods are 1 and 4, so one tick in four is detailed, beginning with the first: requests 0
  // and 4 are detailed, 1 to 3 and 5 to 7 light.
  Enable({{1, kMemoryDumpLevelLight}, {4, kMemoryDumpLevelDetailed}});
  ASSERT_TRUE(manager_->IsMemoryTracingEnabled());
  delegate_.quit_after = 8;
  RunLoop().Run();
  ASSERT_GE(delegate_.requests.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(i % 4 == 0 ? kMemoryDumpLevelDetailed : kMemoryDumpLevelLight,
              delegate_.requests[i].level_of_detail)
        << i;
    EXPECT_EQ(kMemoryDumpTypePeriodic, delegate_.requests[i].dump_type);
  }
  EXPECT_NE(delegate_.requests[0].dump_guid, delegate_.requests[1].dump_guid);

  // With tracing stopped, the callback gets guid 0 and false before RequestGlobalDump returns,
  // which is why a local captured by reference can be checked right after the call.
  manager_->OnTraceLogDisabled();
  bool failed = false;
  manager_->RequestGlobalDump(
      kMemoryDumpTypePeriodic, kMemoryDumpLevelLight,
      [&failed](uint64_t guid, bool success) { failed = guid == 0 && !success; });
  EXPECT_TRUE(failed);
}

TEST_F(MemoryTracingTest, ZeroIntervalTriggerIsIgnored) {
  // The zero entry contributes nothing, so even request 0, which is detailed in the test above,
  // comes out light.
  Enable({{0, kMemoryDumpLevelDetailed}, {1, kMemoryDumpLevelLight}});
  delegate_.quit_after = 3;
  RunLoop().Run();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kMemoryDumpLevelLight, delegate_.requests[i].level_of_detail) << i;
  }
}

TEST_F(MemoryTracingTest, GlobalDumpIsBracketedByTraceEvents) {
  Enable({});
  uint64_t reported = 0;
  manager_->RequestGlobalDump(1, kMemoryDumpLevelDetailed,
                              [&reported](uint64_t guid, bool success) {
                                if (success) reported = guid;
                              });
  ASSERT_EQ(1u, delegate_.requests.size());
  EXPECT_EQ(delegate_.requests[0].dump_guid, reported);
  TraceLog::GetInstance()->SetDisabledForTesting();
  std::string json = TraceLog::GetInstance()->ReadBufferAsJSONForTesting();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value events;
  std::string errors;
  ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &events, &errors)) << errors;
  // Phases are joined in buffer order. In the trace format b opens and e closes an async event, so
  // a missing, doubled or swapped event would give something other than "be".
  std::string phases;
  for (const Json::Value& event : events) {
    if (event["name"].asString() != "GlobalMemoryDump") continue;
    phases += event["ph"].asString();
    EXPECT_EQ("disabled-by-default-memory-infra", event["cat"].asString());
  }
  EXPECT_EQ("be", phases);
}

TEST_F(MemoryTracingTest, WithoutADelegateARequestFailsAtOnce) {
  Enable({});
  // Tracing stays on here, so the failure comes from the missing delegate and not from the
  // disabled state.
  manager_->SetDelegateForTesting(nullptr, true);
  ASSERT_TRUE(manager_->IsMemoryTracingEnabled());
  bool failed = false;
  manager_->RequestGlobalDump(1, kMemoryDumpLevelLight, [&failed](uint64_t guid, bool success) {
    failed = guid == 0 && !success;
  });
  EXPECT_TRUE(failed);
}

TEST_F(MemoryTracingTest, EnablingAgainReplacesTheDumpThread) {
  Enable({});
  manager_->OnTraceLogEnabled();  // the first thread is joined outside the lock
  EXPECT_TRUE(manager_->IsMemoryTracingEnabled());
  // One disable is enough after two enables: they are not counted.
  manager_->OnTraceLogDisabled();
  EXPECT_FALSE(manager_->IsMemoryTracingEnabled());
}

// In a fresh process: the switch is on the command line before the manager is made.
bool HeapProfilingFollowsTheSwitch() {
  CommandLine::Init(0, nullptr);
  CommandLine::ForCurrentProcess()->ParseFromArgv({"host", "--enable-heap-profiling"});
  bool ok =
      MemoryDumpManager::GetInstance()->heap_profiling_enabled() && PseudoStack::IsCaptureEnabled();
  TraceLog* trace_log = TraceLog::GetInstance();
  trace_log->SetEnabledForTesting(TraceConfig(), TraceLog::RECORDING_MODE,
                                  TraceLog::kRecordUntilFull);
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("toplevel");
  // While capture is on, a B event pushes its name on this thread's pseudo stack and the E event
  // with the same name pops it, so the stack holds one frame here and none at the end.
  trace_log->AddTraceEvent('B', category, "frame", 0, 0, PlatformThread::CurrentId(), 1, 0, nullptr,
                           nullptr, nullptr, nullptr, 0);
  std::vector<const char*> frames = PseudoStack::GetFramesForTesting();
  ok = ok && frames.size() == 1 && strcmp(frames[0], "frame") == 0;
  trace_log->AddTraceEvent('E', category, "frame", 0, 0, PlatformThread::CurrentId(), 2, 0, nullptr,
                           nullptr, nullptr, nullptr, 0);
  return ok && PseudoStack::GetFramesForTesting().empty();
}

// The heap-profiling switch is read when the manager is made, so this runs in a fresh process.
TEST(MemoryDumpManagerDeathTest, HeapProfilingSwitchTurnsThePseudoStackOn) {
  // The threadsafe style runs the test binary again for the child, so singletons made by earlier
  // tests do not exist there. _exit hands the verdict over as the exit code and skips static
  // destructors.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(HeapProfilingFollowsTheSwitch() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trace_event
}  // namespace base
