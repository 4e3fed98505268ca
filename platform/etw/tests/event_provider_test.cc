/*
 * Exercises the event provider calls and the by-name library lookup. The provider tests register a
 * callback, switch the provider through the testing controller and look at what a capturing sink
 * or the default one does with the writes. The controller's switches return after the callbacks
 * ran, so the tests can check results directly without waiting. The sink and the hidden names are
 * process-wide state, which is why one test restores the sink and another hides names in a child
 * process.
 */
#include "platform/etw/event_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/etw/system_library.h"

namespace platform {
namespace etw {
namespace {

const GUID kProvider = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Filled on the controller's thread and read on the test's without a lock; this works because the
// enable and disable calls return only after the callbacks ran.
struct CallbackRecord {
  std::vector<ULONG> codes;
  std::vector<uint8_t> levels;
  std::vector<std::thread::id> threads;
};

void RecordingCallback(const GUID*, ULONG control_code, uint8_t level, uint64_t, uint64_t,
                       EVENT_FILTER_DESCRIPTOR*, void* context) {
  auto* record = static_cast<CallbackRecord*>(context);
  record->codes.push_back(control_code);
  record->levels.push_back(level);
  record->threads.push_back(std::this_thread::get_id());
}

ULONG WriteText(REGHANDLE handle, const std::string& text) {
  // In field order: Id 1, Version 0, Channel 8, Level 4, Opcode 0, Task 0, and a Keyword with only
  // bit 63 set.
  EVENT_DESCRIPTOR descriptor = {1, 0, 8, 4, 0, 0, 1ull << 63};
  // The size counts the terminating NUL, so "while" is sent as 6 bytes. Ptr borrows the caller's
  // text, which outlives the call.
  EVENT_DATA_DESCRIPTOR data = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text.c_str())),
                                static_cast<uint32_t>(text.size() + 1), 0};
  return EventWrite(handle, &descriptor, 1, &data);
}

TEST(EventProviderTest, WritesReachTheSinkOnlyWhileAControllerEnablesTheProvider) {
  std::vector<WrittenEvent> captured;
  SetEventSinkForTesting([&captured](const WrittenEvent& event) { captured.push_back(event); });
  CallbackRecord record;
  REGHANDLE handle = 0;
  EXPECT_EQ(0u, EventRegister(&kProvider, &RecordingCallback, &record, &handle));
  EXPECT_NE(0u, handle);

  WriteText(handle, "before");
  EnableProviderForTesting(kProvider, 5, 1ull << 63, 0);
  WriteText(handle, "while");
  DisableProviderForTesting(kProvider);
  WriteText(handle, "after");

  // Only the middle write may arrive. The assertion ends the test on any other count, before
  // captured[0] is read.
  ASSERT_EQ(1u, captured.size());
  EXPECT_TRUE(captured[0].provider_id == kProvider);
  EXPECT_EQ(8, captured[0].descriptor.Channel);
  ASSERT_EQ(1u, captured[0].data.size());
  EXPECT_EQ(std::string("while", 6), captured[0].data[0]);
  ASSERT_EQ(2u, record.codes.size());
  EXPECT_EQ(EVENT_CONTROL_CODE_ENABLE_PROVIDER, record.codes[0]);
  EXPECT_EQ(5, record.levels[0]);
  EXPECT_EQ(EVENT_CONTROL_CODE_DISABLE_PROVIDER, record.codes[1]);
  EXPECT_NE(std::this_thread::get_id(), record.threads[0]);  // the controller's own thread

  EXPECT_EQ(0u, EventUnregister(handle));
  // With the provider unregistered, enabling the same id finds nothing to call, so the record
  // keeps its two codes.
  EnableProviderForTesting(kProvider, 5, 0, 0);
  EXPECT_EQ(2u, record.codes.size());  // gone: no callback
  // The installed sink refers to the local captured vector, so it has to be replaced before this
  // test returns.
  SetEventSinkForTesting(nullptr);
}

TEST(EventProviderTest, DefaultSinkIsTheProbe) {
  REGHANDLE handle = 0;
  // Registers without an enable callback, so enabling has nothing to notify and must still work.
  EventRegister(&kProvider, nullptr, nullptr, &handle);
  EnableProviderForTesting(kProvider, 0, 0, 0);
  EXPECT_EQ(0u, WriteText(handle, "probe"));  // fires a probe no one is attached to
  EventUnregister(handle);
}

// perf and bpftrace find the probe through the SystemTap note, which names its provider and probe
// as adjacent texts. The needle is built backwards, so the test's own data cannot match it.
TEST(EventProviderTest, ProbeIsDescribedInTheBinary) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  // The explicit length of 18 is needed because the text holds NULs and would otherwise end at the
  // first one. Reversed, it reads as the provider name, a NUL, etw_event and a closing NUL.
  std::string needle = std::string("\0tneve_wte\0anevnoc", 18);
  std::reverse(needle.begin(), needle.end());
  EXPECT_NE(std::string::npos, image.find(needle));
}

TEST(SystemLibraryTest, LooksUpTheEventFunctionsByName) {
  LibraryHandle advapi = LoadSystemLibrary(u"Advapi32.dll");
  ASSERT_NE(nullptr, advapi);
  EXPECT_EQ(advapi, LoadSystemLibrary(u"ADVAPI32.DLL"));
  EXPECT_EQ(nullptr, LoadSystemLibrary(u"kernel32.dll"));
  // One character outside ASCII makes folding fail, so the whole name is unknown although its
  // start matches.
  EXPECT_EQ(nullptr, LoadSystemLibrary(u"advapi32.dll\u00e9"));
  EXPECT_EQ(reinterpret_cast<void*>(&EventRegister), GetLibraryFunction(advapi, "EventRegister"));
  EXPECT_EQ(reinterpret_cast<void*>(&EventWrite), GetLibraryFunction(advapi, "EventWrite"));
  EXPECT_EQ(nullptr, GetLibraryFunction(advapi, "eventwrite"));  // function names keep case
  EXPECT_EQ(nullptr, GetLibraryFunction(nullptr, "EventWrite"));
}

TEST(SystemLibraryDeathTest, HiddenLibraryAndFunctionAreMissing) {
  // Hiding cannot be undone, so it happens in the child process of the death test and leaves the
  // other tests' lookups alone. The child reports its result as the exit code.
  EXPECT_EXIT(
      {
        HideLibraryFunctionForTesting("EventWrite");
        LibraryHandle advapi = LoadSystemLibrary(u"advapi32.dll");
        bool ok = advapi && !GetLibraryFunction(advapi, "EventWrite") &&
                  GetLibraryFunction(advapi, "EventUnregister");
        HideSystemLibraryForTesting(u"ADVAPI32.dll");
        ok = ok && !LoadSystemLibrary(u"advapi32.dll");
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace etw
}  // namespace platform
