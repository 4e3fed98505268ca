/*
 * Checks how a trace event stores its arguments, copies strings, measures durations and writes
 * itself as text. Each argument is a type byte plus a 64-bit value, which may hold a number, the
 * bits of a double or the address of a string. Initialize fills the event, UpdateDuration may
 * follow, and the output methods then read the stored values. Whether a string's owner must
 * outlive the event depends on the copy flag and the argument type.
 */
#include "base/trace_event/trace_event.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

uint64_t DoubleBits(double value) {
  // memcpy keeps the exact bits without breaking the aliasing rules, as reading through a cast
  // pointer would.
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

uint64_t TextValue(const char* text) {
  // Only the address is stored, so the text must stay alive until it has been read or copied.
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
}

// Parses JSON with jsoncpp in strict mode, an independent reader.
bool ParsesAsJSON(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // The errors are dropped; the caller prints the text that failed to parse.
  return reader->parse(text.data(), text.data() + text.size(), root, &errors);
}

TEST(TraceEventTest, ArgumentValuesAsJSON) {
  // The value is given in its raw stored form: -42 is held as 18446744073709551574 and turned back
  // by its type. NaN and the infinities are quoted, because JSON has no literals for them. A null
  // copied string prints as "NULL", and a convertable adds nothing here.
  struct Case {
    unsigned char type;
    uint64_t value;
    const char* json;
  } cases[] = {
      {kTraceValueTypeBool, 1, "true"},
      {kTraceValueTypeBool, 256, "false"},  // only the low byte counts
      {kTraceValueTypeUint, 18446744073709551615ull, "18446744073709551615"},
      {kTraceValueTypeInt, static_cast<uint64_t>(-42), "-42"},
      {kTraceValueTypeDouble, DoubleBits(1.5), "1.500000"},
      {kTraceValueTypeDouble, DoubleBits(0.0), "0.000000"},
      {kTraceValueTypeDouble, DoubleBits(-2.25), "-2.250000"},
      {kTraceValueTypeDouble, DoubleBits(std::nan("")), "\"NaN\""},
      {kTraceValueTypeDouble, DoubleBits(std::numeric_limits<double>::infinity()), "\"Infinity\""},
      {kTraceValueTypeDouble, DoubleBits(-std::numeric_limits<double>::infinity()),
       "\"-Infinity\""},
      {kTraceValueTypePointer, 0x1234abcdull, "\"0x1234abcd\""},
      {kTraceValueTypePointer, 0xffffffff80000000ull, "\"0xffffffff80000000\""},
      {kTraceValueTypeString, TextValue("a\"b<"), "\"a\\\"b\\u003C\""},
      {kTraceValueTypeCopyString, 0, "\"NULL\""},
      {kTraceValueTypeConvertable, 5, ""},
  };
  for (const Case& c : cases) {
    // A new string for each case, because the call appends.
    std::string out;
    TraceEvent::AppendValueAsJSON(c.type, c.value, &out);
    EXPECT_EQ(c.json, out) << static_cast<int>(c.type);
  }
}

TEST(TraceEventTest, CopyFlagCopiesNameArgumentNamesAndStrings) {
  std::string name = "X";
  std::string arg_name = "arg";
  std::string arg_text = "text";
  const char* names[1] = {arg_name.c_str()};
  unsigned char types[1] = {kTraceValueTypeString};
  uint64_t values[1] = {TextValue(arg_text.c_str())};
  TraceEvent event;
  event.Initialize(7, 100, 0, 'I', TraceLog::GetCategoryGroupEnabled("toplevel"), name.c_str(), 0,
                   0, 1, names, types, values, nullptr, kTraceEventFlagCopy);
  ASSERT_NE(nullptr, event.parameter_copy_storage());
  // 1 + 3 + 4 characters and three terminators make 11 bytes in one shared buffer.
  EXPECT_EQ(name.size() + arg_name.size() + arg_text.size() + 3,
            event.parameter_copy_storage()->size());
  // The type changes with the copy, so the value now points into the event's own storage.
  EXPECT_EQ(kTraceValueTypeCopyString, event.arg_type(0));
  // Overwrites all three sources, so an event still pointing at them would show the new text.
  name = "changed";
  arg_name = "changed";
  arg_text = "changed";
  EXPECT_STREQ("X", event.name());
  EXPECT_STREQ("arg", event.arg_name(0));
  EXPECT_STREQ("text", reinterpret_cast<const char*>(static_cast<uintptr_t>(event.arg_value(0))));
  const char* storage = event.parameter_copy_storage()->data().data();
  // The name is the first string in the buffer.
  EXPECT_EQ(storage, event.name());

  // Without the copy flag only copied-string values go into storage.
  TraceEvent plain;
  unsigned char copy_types[1] = {kTraceValueTypeCopyString};
  // names and values still hold the addresses taken before the strings were changed. That works
  // because "changed" is short enough to be written into the same buffers.
  plain.Initialize(7, 100, 0, 'I', TraceLog::GetCategoryGroupEnabled("toplevel"), "Y", 0, 0, 1,
                   names, copy_types, values, nullptr, 0);
  ASSERT_NE(nullptr, plain.parameter_copy_storage());
  // Only the argument's text is stored, 7 + 1 = 8 bytes. The name "Y" stays a pointer to its
  // literal.
  EXPECT_EQ(strlen("changed") + 1, plain.parameter_copy_storage()->size());
  EXPECT_STREQ("Y", plain.name());
}

TEST(TraceEventTest, PrettyFormAndAtMostTwoArguments) {
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("trace-event-test.C");
  // Three entries, so that a count of 3 has a real third argument to drop.
  const char* names[3] = {"a", "b", "c"};
  unsigned char types[3] = {kTraceValueTypeInt, kTraceValueTypeString, kTraceValueTypeInt};
  uint64_t values[3] = {1, TextValue("x"), 3};
  struct Case {
    int num_args;
    const char* pretty;
  } cases[] = {
      {0, "N[trace-event-test.C]"},
      {1, "N[trace-event-test.C], {a:1}"},
      {3, "N[trace-event-test.C], {a:1, b:\"x\"}"},
      {-1, "N[trace-event-test.C]"},
  };
  // The count is held between 0 and 2: 3 prints only a and b, and -1 prints like 0, with no braces
  // at all.
  for (const Case& c : cases) {
    TraceEvent event;
    event.Initialize(1, 2, 0, 'X', category, "N", 0, 0, c.num_args, names, types, values, nullptr,
                     0);
    std::ostringstream out;
    event.AppendPrettyPrinted(&out);
    EXPECT_EQ(c.pretty, out.str());
  }
}

TEST(TraceEventTest, DurationsResetAndCopy) {
  TraceEvent event;
  event.Initialize(3, 1000, 50, 'X', TraceLog::GetCategoryGroupEnabled("toplevel"), "N", 9, 4, 0,
                   nullptr, nullptr, nullptr, nullptr, 0);
  // -1 marks an event whose duration has not been set.
  EXPECT_EQ(-1, event.duration());
  // Takes end times, not lengths: 1600 - 1000 = 600, and 80 - 50 = 30 on the thread clock.
  event.UpdateDuration(1600, 80);
  EXPECT_EQ(600, event.duration());
  EXPECT_EQ(30, event.thread_duration());

  TraceEvent copy;
  // Copies only part of the event, so the copy shows neither the 30 of thread time nor the bind id
  // 4.
  copy.CopyFrom(event);
  EXPECT_EQ(600, copy.duration());
  EXPECT_EQ(9u, copy.id());
  EXPECT_EQ(0, copy.thread_duration());  // not copied
  EXPECT_EQ(0u, copy.bind_id());         // not copied

  event.Reset();
  EXPECT_EQ(-1, event.duration());
}

TEST(TraceEventTest, JSONFormParses) {
  const char* names[2] = {"src_file", "n"};
  unsigned char types[2] = {kTraceValueTypeCopyString, kTraceValueTypeDouble};
  // The backslash and quotes must be escaped on writing to come back unchanged from the parser.
  uint64_t values[2] = {TextValue("dir\\file \"quoted\".cc"), DoubleBits(0.5)};
  TraceEvent event;
  event.Initialize(11, 123456, 0, 'X', TraceLog::GetCategoryGroupEnabled("toplevel"),
                   "MessageLoop::RunTask", 0x2a, 0, 2, names, types, values, nullptr, 0);
  // 123500 - 123456 = 44.
  event.UpdateDuration(123500, 0);
  std::string json;
  // The process id is given at writing time, while the thread id 11 comes from Initialize.
  event.AppendAsJSON(4321, &json);
  Json::Value root;
  ASSERT_TRUE(ParsesAsJSON(json, &root)) << json;
  EXPECT_EQ(4321, root["pid"].asInt());
  EXPECT_EQ(11, root["tid"].asInt());
  EXPECT_EQ(123456, root["ts"].asInt64());
  EXPECT_EQ(44, root["dur"].asInt64());
  EXPECT_EQ("X", root["ph"].asString());
  EXPECT_EQ("toplevel", root["cat"].asString());
  EXPECT_EQ("MessageLoop::RunTask", root["name"].asString());
  EXPECT_EQ("dir\\file \"quoted\".cc", root["args"]["src_file"].asString());
  EXPECT_DOUBLE_EQ(0.5, root["args"]["n"].asDouble());
  // The id is written as a hex string, even though the flags are 0.
  EXPECT_EQ("0x2a", root["id"].asString());
}

TEST(TraceEventTest, MemoryOverheadCountsTheEventAndItsCopies) {
  const char* names[1] = {"a"};
  unsigned char types[1] = {kTraceValueTypeCopyString};
  uint64_t values[1] = {TextValue("value")};
  TraceEvent event;
  event.Initialize(1, 1, 0, 'I', TraceLog::GetCategoryGroupEnabled("toplevel"), "N", 0, 0, 1, names,
                   types, values, nullptr, 0);
  TraceEventMemoryOverhead overhead;
  // The copied argument gives the event one reference-counted buffer with one std::string inside,
  // so each of the three types is counted once.
  event.EstimateTraceMemoryOverhead(&overhead);
  EXPECT_EQ(1u, overhead.GetCount(overhead_type::kTraceEvent));
  EXPECT_EQ(1u, overhead.GetCount(overhead_type::kRefCountedString));
  EXPECT_EQ(1u, overhead.GetCount(overhead_type::kStdString));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
