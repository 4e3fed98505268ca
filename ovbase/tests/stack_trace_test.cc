/*
 * Checks the text that StackTrace produces for live captures and for hand-made address lists, plus
 * the debugger helpers. Live traces start in two functions that differ in how their names can be
 * found: one is exported to the dynamic linker, the other is visible only in the symbol table.
 * Fixed addresses make the output for unknown symbols and for failed symbol set-up exact enough to
 * compare as whole strings.
 */
#include "base/stack_trace.h"

#include <regex>
#include <sstream>
#include <string>

#include "base/debugger.h"
#include "gtest/gtest.h"

// Exported so the dynamic linker can name it in a trace.
constexpr int kProbeCaptureLine = __LINE__ + 4;
// C linkage keeps the name unmangled, so the patterns below can match it literally, and noinline
// gives the function a frame of its own.
extern "C" __attribute__((visibility("default"), noinline)) void OvStackTraceProbe(
    std::string* out) {
  // The capture must stay on the line kProbeCaptureLine names.
  base::StackTrace trace;
  *out = trace.ToString();
  // Leaves work to do after the calls above, so that none of them can become a tail call that
  // drops this function's frame.
  asm volatile("" ::: "memory");
}

namespace base {
namespace {

TEST(StackTraceTest, SymbolisedTraceNamesKnownFunction) {
  std::string text;
  OvStackTraceProbe(&text);
  ASSERT_EQ(0u, text.find("Backtrace:\n")) << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\n\tOvStackTraceProbe \\[0x[0-9a-f]+\\+[0-9]+\\][^\n]*\n")))
      << text;
  // Every frame line starts with a tab and ends with "]", or with the source line.
  std::istringstream lines(text.substr(std::string("Backtrace:\n").size()));
  std::string line;
  int frames = 0;
  while (std::getline(lines, line)) {
    ++frames;
    EXPECT_EQ('\t', line.front()) << line;
    // The source position is optional, because frames from libraries may have no line information.
    EXPECT_TRUE(std::regex_search(line, std::regex("\\]( \\([^()]+:[0-9]+\\))?$"))) << line;
  }
  EXPECT_GT(frames, 2);
}

// Needs a build with line information. The expected line number is computed beside the probe, so
// edits elsewhere in the file do not break the pattern.
TEST(StackTraceTest, FramesOfThisProjectShowTheirSourceLine) {
  std::string text;
  OvStackTraceProbe(&text);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\n\tOvStackTraceProbe \\[0x[0-9a-f]+\\+[0-9]+\\] \\(/[^\n]*/ovbase/"
                       "tests/stack_trace_test\\.cc:" +
                       std::to_string(kProbeCaptureLine) + "\\)\n")))
      << text;
}

// The unnamed namespace keeps this function out of the dynamic symbols, so dladdr alone cannot
// name it. The test therefore needs a program that has not been stripped.
__attribute__((noinline)) std::string TraceFromHiddenFunction() {
  std::string text = StackTrace().ToString();
  asm volatile("" ::: "memory");
  return text;
}

TEST(StackTraceTest, HiddenFunctionIsNamedFromTheSymbolTable) {
  std::string text = TraceFromHiddenFunction();
  // Text is allowed on both sides of the name, so a mangled form and one with its namespace both
  // match.
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex("\n\t[^\n]*TraceFromHiddenFunction[^\n]* \\[0x[0-9a-f]+\\+[0-9]+\\][^\n]*\n")))
      << text;
}

TEST(StackTraceTest, AddressWithoutSymbolIsMarked) {
  // An address in no loaded object.
  const void* addresses[] = {reinterpret_cast<const void*>(0x10)};
  StackTrace trace(addresses, 1);
  EXPECT_EQ("Backtrace:\n\t(No symbol) [0x10]\n", trace.ToString());  // and no source line
}

TEST(StackTraceTest, FailedSymbolSetUpDumpsRawAddresses) {
  const void* addresses[] = {reinterpret_cast<const void*>(0x1234),
                             reinterpret_cast<const void*>(0xabcd)};
  StackTrace trace(addresses, 2);
  // Stands in for a failed symbol set-up. The trace then lists bare addresses without names or
  // offsets, and the code 87 appears in the heading.
  SetSymbolInitErrorForTesting(87);
  std::string text = trace.ToString();
  // The setting outlives this test, so it is cleared for later traces.
  SetSymbolInitErrorForTesting(0);
  EXPECT_EQ("Error initializing symbols (87).  Dumping unresolved backtrace:\n\t0x1234\n\t0xabcd\n",
            text);
}

TEST(StackTraceTest, OutputStopsWhenStreamFails) {
  std::ostringstream stream;
  // The stream is already bad before the first write, and the call must return without adding any
  // text.
  stream.setstate(std::ios::badbit);
  StackTrace().OutputToStream(&stream);
  EXPECT_EQ("", stream.str());
}

TEST(StackTraceTest, CapturesAtMostTheLimit) {
  // The null entries are never turned into names; only the number kept out of 100 matters.
  const void* many[100] = {};
  size_t count = 0;
  StackTrace(many, 100).Addresses(&count);
  EXPECT_EQ(StackTrace::kMaxTraces, count);
}

TEST(DebuggerTest, NotBeingDebuggedUnderTest) {
  // The test runner does not trace the process.
  EXPECT_FALSE(BeingDebugged());
  int value = 3;
  Alias(&value);
}

TEST(DebuggerTest, BreakWithoutDebuggerEndsProcess) {
  // This style starts the test program again for the child, instead of carrying on in a fork of a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts whatever is printed, so only the death of the process is checked.
  EXPECT_DEATH(BreakDebugger(), "");
}

}  // namespace
}  // namespace base
