/*
 * Pins down the exact text that TracedValue and JSONWriter produce. The TracedValue tests build a
 * value through runs of Set, Append, Begin and End calls and read it back through one helper,
 * while the JSONWriter test writes Value trees under different option flags. Expected strings are
 * mostly whole documents, so key order, escaping and number formats are part of what is checked.
 */
#include "base/trace_event/traced_value.h"

#include <memory>
#include <string>

#include "base/json/json_writer.h"
#include "base/memory/ref_counted.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Appends to a string that already holds seven characters and cuts those seven off again. Output
// that replaced the string instead of extending it would lose its own first seven characters and
// fail the comparisons.
std::string TraceFormat(const TracedValue& value) {
  std::string out = "prefix:";
  value.AppendAsTraceFormat(&out);
  return out.substr(7);
}

TEST(TracedValueTest, FreshValueIsAnEmptyDictionary) {
  scoped_refptr<TracedValue> value = new TracedValue;
  EXPECT_EQ("{}", TraceFormat(*value));
}

TEST(TracedValueTest, NestedDictionariesAndArraysSerialiseByteForByte) {
  scoped_refptr<TracedValue> value = new TracedValue;
  // Keys are set as k, a, list, d, f and expected back as a, d, f, k, list: sorted, not in call
  // order.
  value->SetString("k\"<", "v\n");
  value->BeginDictionary("a");
  value->SetString("b", "c");
  value->EndDictionary();
  value->BeginArray("list");
  value->AppendInteger(1);
  value->AppendDouble(2.5);
  value->AppendBoolean(true);
  value->AppendString("s");
  value->BeginDictionary();
  value->SetInteger("n", -3);
  value->EndDictionary();
  value->BeginArray();
  value->EndArray();
  value->EndArray();
  value->SetDouble("d", -0.25);
  value->SetBoolean("f", false);
  EXPECT_EQ(
      "{\"a\":{\"b\":\"c\"},\"d\":-0.250000,\"f\":false,\"k\\\"\\u003C\":\"v\\n\","
      "\"list\":[1,2.500000,true,\"s\",{\"n\":-3},[]]}",
      TraceFormat(*value));
}

TEST(TracedValueTest, CopiedNamesOutliveTheirSource) {
  scoped_refptr<TracedValue> value = new TracedValue;
  {
    std::string name = "temporary-key";
    value->BeginDictionaryWithCopiedName(name);
    // This key is a temporary that dies with the statement, so a kept pointer would dangle by the
    // time the value is printed.
    value->SetStringWithCopiedName(name + "-inner", "x");
    value->EndDictionary();
    name.assign(100, 'z');  // the text the caller passed is gone
  }
  EXPECT_EQ("{\"temporary-key\":{\"temporary-key-inner\":\"x\"}}", TraceFormat(*value));
}

TEST(TracedValueTest, OverheadIsRoundedToPages) {
  scoped_refptr<TracedValue> value = new TracedValue;
  value->SetString("a", "b");
  TraceEventMemoryOverhead overhead;
  value->EstimateTraceMemoryOverhead(&overhead);
  EXPECT_EQ(1u, overhead.GetCount(overhead_type::kTracedValue));
}

TEST(JSONWriterTest, OptionsAndPrettyPrint) {
  DictionaryValue one;
  one.SetInt("x", 1);
  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(one, JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  EXPECT_EQ("{\r\n   \"x\": 1\r\n}\r\n", json);

  DictionaryValue nested;
  nested.SetDirect("d", new FundamentalValue(3.0));
  auto* list = new ListValue;
  list->AppendInt(1);
  list->AppendString("s");
  nested.SetDirect("l", list);
  nested.SetDirect("n", Value::CreateNullValue().release());
  // The dot is a path separator: the missing dictionary o is created and p is set inside it.
  nested.SetString("o.p", "q");
  struct Case {
    int options;
    const char* json;
  } cases[] = {
      {0, "{\"d\":3.000000,\"l\":[1,\"s\"],\"n\":null,\"o\":{\"p\":\"q\"}}"},
      {JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION,
       "{\"d\":3,\"l\":[1,\"s\"],\"n\":null,\"o\":{\"p\":\"q\"}}"},
      {JSONWriter::OPTIONS_OMIT_BINARY_VALUES,
       "{\"d\":3.000000,\"l\":[1,\"s\"],\"n\":null,\"o\":{\"p\":\"q\"}}"},
      {JSONWriter::OPTIONS_PRETTY_PRINT,
       "{\r\n   \"d\": 3.000000,\r\n   \"l\": [ 1, \"s\" ],\r\n   \"n\": null,\r\n"
       "   \"o\": {\r\n      \"p\": \"q\"\r\n   }\r\n}\r\n"},
  };
  // json still holds the previous document on each pass, so an exact match also shows that the
  // writer replaces its output.
  for (const Case& c : cases) {
    EXPECT_TRUE(JSONWriter::WriteWithOptions(nested, c.options, &json));
    EXPECT_EQ(c.json, json) << c.options;
  }

  // 1e18 is whole and fits 64 bits, so it prints without decimals; 2.5 has a fraction and keeps
  // six. The middle number runs to some three hundred digits, so just both ends of the text are
  // matched.
  ListValue doubles;
  doubles.AppendDouble(2.5);
  doubles.AppendDouble(-1e300);
  doubles.AppendDouble(1e18);
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      doubles, JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json));
  EXPECT_EQ(0u, json.find("[2.500000,-1"));  // outside the 64-bit range: "%f"
  EXPECT_NE(std::string::npos, json.find(".000000,1000000000000000000]"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
