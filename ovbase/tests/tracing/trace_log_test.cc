/*
 * Drives the process-wide TraceLog and checks what it recorded by parsing its buffer as JSON. Most
 * tests put in a fresh buffer, start recording, add events by hand or let threads and message
 * loops add them, then read the text back and pick events by name. Tests with a worker thread stop
 * or join it before reading, so that its events have reached the buffer. Callers hold a pointer to
 * a category's state byte, which reads 0 while nothing records that category, and a returned
 * handle with chunk_seq 0 means that the event was dropped.
 */
#include "base/trace_event/trace_log.h"

#include <json/json.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/process_dump.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_event.h"
#include "gtest/gtest.h"
#include "winshim/windows.h"

namespace base {
namespace trace_event {
namespace {

// Strict mode rejects duplicate keys and trailing text that the reader's defaults let through, so
// each read also checks the writer's syntax. A parse error is reported without ending the test.
Json::Value ParseJSON(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
  return root;
}

std::vector<Json::Value> EventsNamed(const Json::Value& events, const std::string& name) {
  std::vector<Json::Value> found;
  for (const Json::Value& event : events) {
    if (event["name"].asString() == name) found.push_back(event);
  }
  return found;
}

// Each test records into a fresh buffer and leaves recording off.
class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_log_ = TraceLog::GetInstance();
    trace_log_->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferVectorOfSize(4000));
  }
  void TearDown() override { trace_log_->SetDisabledForTesting(); }

  void StartRecording(uint32_t options = TraceLog::kRecordUntilFull) {
    trace_log_->SetEnabledForTesting(TraceConfig(), TraceLog::RECORDING_MODE, options);
  }

  // Stamps the event with the calling thread's id and the current time, so it has to be called on
  // the thread the event should belong to.
  TraceEventHandle AddInstant(const unsigned char* category, const char* name, char phase = 'I') {
    return trace_log_->AddTraceEvent(phase, category, name, 0, 0, PlatformThread::CurrentId(),
                                     TimeTicks::Now().ToInternalValue(), 0, nullptr, nullptr,
                                     nullptr, nullptr, 0);
  }

  TraceLog* trace_log_ = nullptr;
};

TEST_F(TraceLogTest, OffNothingIsRecordedAndDumpRequestsFail) {
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("trace-log-test.off");
  EXPECT_EQ(0, *category);
  TraceEventHandle handle = AddInstant(category, "nothing", 'X');
  EXPECT_EQ(0u, handle.chunk_seq);
  trace_log_->UpdateTraceEventDuration(category, "nothing", handle);
  EXPECT_FALSE(trace_log_->IsEnabled());

  bool called = false;
  MemoryDumpManager::GetInstance()->RequestGlobalDump(
      kMemoryDumpTypePeriodic, kMemoryDumpLevelLight, [&called](uint64_t guid, bool success) {
        called = true;
        EXPECT_EQ(0u, guid);
        EXPECT_FALSE(success);
      });
  EXPECT_TRUE(called);  // synchronously

  Json::Value events = ParseJSON(trace_log_->ReadBufferAsJSONForTesting());
  // Zero covers metadata too: no num_cpus or thread_name entry is expected in a buffer that was
  // never recorded into.
  EXPECT_EQ(0u, events.size());

  // A thread with a loop gets no event buffer either.
  MessageLoop loop;
  AddInstant(category, "nothing");
  for (const char* name : MemoryDumpManager::GetInstance()->ProviderNamesForTesting()) {
    EXPECT_STRNE("ThreadLocalEventBuffer", name);
  }
}

TEST_F(TraceLogTest, TasksOfAMessageLoopAreRecordedWithDurationsAndMetadata) {
  StartRecording();
  Thread worker("TraceWorker");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.WaitUntilThreadStarted());
  const int32_t worker_id = worker.GetThreadId();
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    worker.task_runner()->PostTask(FROM_HERE, MakeClosure([&ran] { ++ran; }));
  }
  worker.Stop();  // the loop goes, and the thread's chunk with it into the buffer
  ASSERT_EQ(3, ran.load());
  trace_log_->SetDisabledForTesting();

  Json::Value events = ParseJSON(trace_log_->ReadBufferAsJSONForTesting());
  std::vector<Json::Value> tasks = EventsNamed(events, "MessageLoop::RunTask");
  // The loop may run tasks of its own, such as the quit task of Stop, so the three posted here are
  // told apart by their source file. FROM_HERE sits in the test body, which gtest compiles as a
  // method called TestBody.
  ASSERT_GE(tasks.size(), 3u);
  int ours = 0;
  for (const Json::Value& task : tasks) {
    EXPECT_EQ("X", task["ph"].asString());
    EXPECT_EQ("toplevel", task["cat"].asString());
    ASSERT_TRUE(task.isMember("dur")) << task.toStyledString();
    EXPECT_GE(task["dur"].asInt64(), 0);
    if (task["args"]["src_file"].asString().find("trace_log_test.cc") != std::string::npos) {
      ++ours;
      EXPECT_EQ("TestBody", task["args"]["src_func"].asString());
      EXPECT_EQ(worker_id, task["tid"].asInt());
    }
  }
  EXPECT_EQ(3, ours);

  std::vector<Json::Value> cpus = EventsNamed(events, "num_cpus");
  ASSERT_EQ(1u, cpus.size());
  EXPECT_EQ("M", cpus[0]["ph"].asString());
  EXPECT_EQ("__metadata", cpus[0]["cat"].asString());
  EXPECT_GE(cpus[0]["args"]["number"].asInt(), 1);
  bool named = false;
  for (const Json::Value& name : EventsNamed(events, "thread_name")) {
    if (name["tid"].asInt() == worker_id) {
      named = true;
      EXPECT_EQ("TraceWorker", name["args"]["name"].asString());
    }
  }
  EXPECT_TRUE(named);
}

// Starts well above zero, because a tick value of 0 counts as null. Atomic, since the worker reads
// the clock while the test thread moves it.
std::atomic<int64_t> g_fake_now_us{1000000000};
TimeTicks FakeNow() { return TimeTicks::FromInternalValue(g_fake_now_us.load()); }

TEST_F(TraceLogTest, APostAndTheRunOfItsTaskAreOneFlowWithTheTimeItWaited) {
  TraceConfig config;
  // Categories with the disabled-by-default prefix are recorded when a config names them, so the
  // flow events need this one spelled out.
  config.SetDisabledCategoriesForTesting({"disabled-by-default-toplevel.flow"});
  trace_log_->SetEnabledForTesting(config, TraceLog::RECORDING_MODE, TraceLog::kRecordUntilFull);
  time_internal::SetTicksNowForTesting(&FakeNow);
  Thread worker("FlowWorker");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.WaitUntilThreadStarted());
  const int32_t worker_id = worker.GetThreadId();
  // The worker waits at a gate while two tasks are posted; then the clock moves 40 ms on.
  WaitableEvent entered(true, false);
  WaitableEvent gate(true, false);
  worker.task_runner()->PostTask(FROM_HERE, MakeClosure([&] {
                                   entered.Signal();
                                   gate.Wait();
                                 }));
  // Without this wait the clock could move before the gate task starts, and that task's own wait
  // would read 40 instead of 0.
  entered.Wait();
  std::atomic<int> ran{0};
  for (int i = 0; i < 2; ++i) {
    worker.task_runner()->PostTask(FROM_HERE, MakeClosure([&ran] { ++ran; }));
  }
  // This has to fall between the posts and the opening of the gate, so that it counts as waiting
  // time for both tasks. 40000 microseconds read as 40 in queue_duration, which is in
  // milliseconds.
  g_fake_now_us += 40000;
  gate.Signal();
  worker.Stop();
  time_internal::SetTicksNowForTesting(nullptr);
  ASSERT_EQ(2, ran.load());
  trace_log_->SetDisabledForTesting();

  Json::Value events = ParseJSON(trace_log_->ReadBufferAsJSONForTesting());
  std::map<std::string, Json::Value> posts;
  std::vector<Json::Value> runs;
  for (const Json::Value& event : EventsNamed(events, "MessageLoop::PostTask")) {
    EXPECT_EQ("disabled-by-default-toplevel.flow", event["cat"].asString());
    EXPECT_EQ("X", event["ph"].asString());
    ASSERT_TRUE(event.isMember("id")) << event.toStyledString();
    // Posts and runs share one event name and, for the same task, one id. The run is the one that
    // carries queue_duration.
    if (event["args"].isMember("queue_duration")) {
      runs.push_back(event);
    } else {
      // Each post has an id of its own.
      EXPECT_TRUE(posts.emplace(event["id"].asString(), event).second) << event.toStyledString();
    }
  }
  // The gate, the two tasks and the quit task of Stop, all posted from this thread, in order.
  ASSERT_EQ(4u, runs.size());
  std::vector<int64_t> waited;
  for (const Json::Value& run : runs) {
    EXPECT_EQ(worker_id, run["tid"].asInt());
    auto post = posts.find(run["id"].asString());
    ASSERT_NE(posts.end(), post) << "a run without its post: " << run.toStyledString();
    EXPECT_EQ(PlatformThread::CurrentId(), post->second["tid"].asInt());
    // Equal times are fine: the fake clock stands still unless the test moves it, so a post and
    // its run can share a reading.
    EXPECT_LE(post->second["ts"].asInt64(), run["ts"].asInt64());
    waited.push_back(run["args"]["queue_duration"].asInt64());
  }
  // The gate task starts before the clock moves, so it waited 0; the two tasks behind it waited
  // 40; Stop posts its quit task after the move, so that waited 0.
  EXPECT_EQ((std::vector<int64_t>{0, 40, 40, 0}), waited);
}

TEST_F(TraceLogTest, TheWindowPumpTracesEachMessageItHandles) {
  StartRecording();
  // Numbers from WM_APP up are left to applications, so no system message is counted as this one.
  constexpr UINT kMessage = WM_APP + 9;
  MessageLoop loop(MessageLoop::TYPE_UI);
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = u"OvTraceTestWindow";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, u"OvTraceTestWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, window_class.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  loop.task_runner()->PostTask(FROM_HERE,
                               MakeClosure([window] { PostMessageW(window, kMessage, 0, 0); }));
  // The message is posted from a task inside Run, and the 20 ms delay gives the pump time to fetch
  // it before the loop quits.
  loop.task_runner()->PostDelayedTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure(),
                                      TimeDelta::FromMilliseconds(20));
  loop.Run();
  // Window first, then class: a class with a window still open cannot be unregistered.
  DestroyWindow(window);
  UnregisterClassW(u"OvTraceTestWindow", window_class.hInstance);
  trace_log_->SetDisabledForTesting();

  int ours = 0;
  for (const Json::Value& event : EventsNamed(ParseJSON(trace_log_->ReadBufferAsJSONForTesting()),
                                              "MessagePumpForUI::ProcessMessageHelper")) {
    EXPECT_EQ("base", event["cat"].asString());
    EXPECT_EQ("X", event["ph"].asString());
    EXPECT_EQ(PlatformThread::CurrentId(), event["tid"].asInt());
    EXPECT_TRUE(event.isMember("dur"));
    if (event["args"]["message"].asUInt() == kMessage) ++ours;
  }
  EXPECT_EQ(1, ours);
}

TEST_F(TraceLogTest, CompleteEventGetsItsDuration) {
  StartRecording();
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("toplevel");
  // Starting 5000 microseconds in the past gives a known lower bound for the duration without
  // sleeping; the time until the update call is added on top.
  int64_t start = TimeTicks::Now().ToInternalValue() - 5000;
  TraceEventHandle handle =
      trace_log_->AddTraceEvent('X', category, "complete", 0, 0, PlatformThread::CurrentId(), start,
                                0, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(0u, handle.chunk_seq);
  trace_log_->UpdateTraceEventDuration(category, "complete", handle);
  trace_log_->UpdateTraceEventDuration(category, "complete", TraceEventHandle());  // finds nothing
  std::vector<Json::Value> found =
      EventsNamed(ParseJSON(trace_log_->ReadBufferAsJSONForTesting()), "complete");
  ASSERT_EQ(1u, found.size());
  EXPECT_GE(found[0]["dur"].asInt64(), 5000);
}

TEST_F(TraceLogTest, AFullBufferDisablesRecordingAndNotesWhen) {
  // The count below follows from 64 events to a chunk: 64 fill the first, and the 65th opens the
  // second of two chunks, which stops recording but is itself kept.
  trace_log_->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferVectorOfSize(2));
  StartRecording();
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("toplevel");
  int recorded = 0;
  // The cap of 1000 ends the loop even if recording never stops.
  for (int i = 0; i < 1000 && trace_log_->IsEnabled(); ++i) {
    if (AddInstant(category, "filler").chunk_seq != 0) ++recorded;
  }
  EXPECT_FALSE(trace_log_->IsEnabled());
  EXPECT_EQ(0, *category);
  EXPECT_EQ(65, recorded);  // one chunk, then the first event of the chunk that filled the buffer
  int64_t overflowed_at = trace_log_->buffer_limit_reached_timestamp_for_testing();
  EXPECT_NE(0, overflowed_at);
  EXPECT_EQ(0u, AddInstant(category, "after").chunk_seq);

  Json::Value events = ParseJSON(trace_log_->ReadBufferAsJSONForTesting());
  std::vector<Json::Value> overflow = EventsNamed(events, "trace_buffer_overflowed");
  ASSERT_EQ(1u, overflow.size());
  EXPECT_EQ(overflowed_at, overflow[0]["args"]["overflowed_at_ts"].asInt64());
  EXPECT_EQ(65u, EventsNamed(events, "filler").size());
}

TEST_F(TraceLogTest, ThreadNamesMerge) {
  StartRecording();
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("toplevel");
  int32_t thread_id = 0;
  std::thread renamed([&] {
    thread_id = PlatformThread::CurrentId();
    PlatformThread::SetName("NameA");
    AddInstant(category, "a");
    PlatformThread::SetName("NameB");
    AddInstant(category, "b");
    // The third name repeats the first, so it adds nothing: names are listed once, in order of
    // first use, separated by commas. An event follows each rename so that each name is in use
    // while something is recorded.
    PlatformThread::SetName("NameA");
    AddInstant(category, "a again");
  });
  renamed.join();
  trace_log_->SetDisabledForTesting();
  bool found = false;
  for (const Json::Value& name :
       EventsNamed(ParseJSON(trace_log_->ReadBufferAsJSONForTesting()), "thread_name")) {
    if (name["tid"].asInt() != thread_id) continue;
    found = true;
    EXPECT_EQ("NameA,NameB", name["args"]["name"].asString());
  }
  EXPECT_TRUE(found);
}

TEST_F(TraceLogTest, ConsoleEchoIndentsNestedEventsAndTimesTheirEnds) {
  trace_log_->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferRingBuffer(4));
  StartRecording(TraceLog::kEchoToConsole);
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("echo-test");
  // Capture has to begin before the first event, as the echo is written while events are added.
  testing::internal::CaptureStderr();
  AddInstant(category, "outer", 'B');
  AddInstant(category, "inner", 'B');
  AddInstant(category, "inner", 'E');
  AddInstant(category, "outer", 'E');
  AddInstant(category, "unmatched", 'E');  // nothing to measure from: 0
  std::string echoed = testing::internal::GetCapturedStderr();
  // An escape sequence picks the colour, and the searches leave out its last digit and the
  // measured times. inner sits inside outer and gets one "| " in front; begin lines end after the
  // name, end lines add the duration in parentheses.
  EXPECT_NE(std::string::npos, echoed.find("\x1b[0;3")) << echoed;
  EXPECT_NE(std::string::npos, echoed.find("m| inner[echo-test]\x1b[0;m")) << echoed;
  EXPECT_NE(std::string::npos, echoed.find("m| inner[echo-test] (")) << echoed;
  EXPECT_NE(std::string::npos, echoed.find("mouter[echo-test] (")) << echoed;
  EXPECT_NE(std::string::npos, echoed.find("munmatched[echo-test] (0.000 ms)\x1b[0;m")) << echoed;
}

TEST_F(TraceLogTest, MemoryReportNamesTheMainLog) {
  // Calls the provider method directly, so neither a dump thread nor a delegate is involved.
  ProcessDump dump;
  EXPECT_TRUE(trace_log_->OnMemoryDump(MemoryDumpArgs(), &dump));
  EXPECT_NE(nullptr, dump.GetAllocatorDump("tracing/main_trace_log/TraceLog"));
  EXPECT_NE(nullptr, dump.GetAllocatorDump("tracing/main_trace_log/TraceBufferVector"));
  EXPECT_NE(nullptr, dump.GetAllocatorDump("tracing/main_trace_log/TraceEventMemoryOverhead"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
