/*
 * Checks the tally of memory use by object type and the process dump it is written into. Both
 * start with a small store and move to a map as they grow, so the tests cross that limit and then
 * look up the older entries. The dumped attributes are compared as trace JSON, where sizes and
 * counts are hexadecimal text.
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <string>
#include <vector>

#include "base/strings/stringprintf.h"
#include "base/trace_event/allocator_dump.h"
#include "base/trace_event/process_dump.h"
#include "base/trace_event/trace_log.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "openssl/sha.h"

namespace base {
namespace trace_event {
namespace {

// The value text of a scalar attribute.
std::string SizeAttribute(size_t value) {
  return "\"size\":{\"type\":\"scalar\",\"units\":\"bytes\",\"value\":\"" +
         StringPrintf("%zx", value) + "\"}";
}

// Seventeen distinct keys, each its own address.
const char kKeys[17][4] = {"k0", "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "k7", "k8",
                           "k9", "k10", "k11", "k12", "k13", "k14", "k15", "k16"};

TEST(TraceEventMemoryOverheadTest, SeventeenthKeyMovesEntriesToTheMapKeepingTheirNumbers) {
  TraceEventMemoryOverhead overhead;
  // Every key gets its own count, so an entry mixed up during the move would show. Key 15 gets 16.
  for (int i = 0; i < 16; ++i) overhead.Add(kKeys[i], i + 1, 10 * i, 5 * i);
  EXPECT_EQ(16u, overhead.GetCount(kKeys[15]));
  overhead.Add(kKeys[16], 3, 4, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<size_t>(i + 1), overhead.GetCount(kKeys[i]));
  EXPECT_EQ(3u, overhead.GetCount(kKeys[16]));
  // Without a count, Add counts one object, so key 0 goes from 1 to 2.
  overhead.Add(kKeys[0], 10);
  EXPECT_EQ(2u, overhead.GetCount(kKeys[0]));
}

TEST(TraceEventMemoryOverheadTest, KeysCompareByAddressAndSizesAddUp) {
  // Two named arrays have different addresses even with equal text, whereas the compiler may merge
  // equal literals.
  static const char kFirst[] = "same";
  static const char kSecond[] = "same";
  TraceEventMemoryOverhead overhead;
  overhead.Add(kFirst, 10);
  overhead.Add(kFirst, 6);
  overhead.Add(kSecond, 1);
  EXPECT_EQ(2u, overhead.GetCount(kFirst));
  EXPECT_EQ(1u, overhead.GetCount(kSecond));
  EXPECT_EQ(0u, overhead.GetCount("absent"));

  ProcessDump dump;
  overhead.DumpInto("base", &dump);
  // One dump for each key, though the text of both keys is the same.
  ASSERT_EQ(2u, dump.allocator_dumps().size());
  std::string json;
  dump.allocator_dumps()[0]->attributes()->AppendAsTraceFormat(&json);
  // The sizes add up to 10 + 6 = 16, written as hex 10. Resident size equals size when Add gets
  // only one size.
  EXPECT_EQ(
      "{\"object_count\":{\"type\":\"scalar\",\"units\":\"objects\",\"value\":\"2\"},"
      "\"resident_size\":{\"type\":\"scalar\",\"units\":\"bytes\",\"value\":\"10\"},"
      "\"size\":{\"type\":\"scalar\",\"units\":\"bytes\",\"value\":\"10\"}}",
      json);
}

TEST(TraceEventMemoryOverheadTest, StringSizes) {
  TraceEventMemoryOverhead empty;
  empty.AddString(std::string());
  TraceEventMemoryOverhead forty;
  std::string reserved;
  reserved.reserve(40);
  ASSERT_EQ(40u, reserved.capacity());
  forty.AddString(reserved);
  ProcessDump dump;
  empty.DumpInto("e", &dump);
  forty.DumpInto("f", &dump);
  std::string json;
  dump.GetAllocatorDump("e/std::string")->attributes()->AppendAsTraceFormat(&json);
  // The text is not charged at its exact capacity: an empty string still adds 32 bytes, and a
  // capacity of 40 adds 48.
  EXPECT_NE(std::string::npos, json.find(SizeAttribute(sizeof(std::string) + 32)));
  json.clear();
  dump.GetAllocatorDump("f/std::string")->attributes()->AppendAsTraceFormat(&json);
  EXPECT_NE(std::string::npos, json.find(SizeAttribute(sizeof(std::string) + 48)));
}

TEST(ProcessDumpTest, GuidIsTheLittleEndianStartOfSha1) {
  // The process id is part of the hashed text, so the same dump name gets different ids in
  // different processes.
  std::string text = std::to_string(TraceLog::GetInstance()->process_id()) + ":malloc/partition";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  uint64_t expected = 0;
  // Starts at byte 7 so that digest[0] ends up lowest, whatever the machine's byte order.
  for (int i = 7; i >= 0; --i) expected = (expected << 8) | digest[i];
  ProcessDump dump;
  EXPECT_EQ(expected, dump.CreateAllocatorDump("malloc/partition")->guid());
}

TEST(ProcessDumpTest, IndexMovesToTheMapAtTheFifthName) {
  ProcessDump dump;
  std::vector<AllocatorDump*> created;
  for (int i = 0; i < 6; ++i) created.push_back(dump.CreateAllocatorDump("d" + std::to_string(i)));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(created[i], dump.GetAllocatorDump("d" + std::to_string(i))) << i;
  }
  // A repeated name makes a new dump, and lookup by name then finds the newest. The list has 6 + 1
  // = 7.
  AllocatorDump* again = dump.CreateAllocatorDump("d1");
  EXPECT_EQ(again, dump.GetAllocatorDump("d1"));
  EXPECT_EQ(7u, dump.allocator_dumps().size());  // the older one stays in the list
  EXPECT_EQ(nullptr, dump.GetAllocatorDump("absent"));

  // The same rule must hold while the index is still small.
  ProcessDump small;
  AllocatorDump* first = small.CreateAllocatorDump("x");
  AllocatorDump* second = small.CreateAllocatorDump("x");
  EXPECT_NE(first, second);
  EXPECT_EQ(second, small.GetAllocatorDump("x"));
  second->AddScalar("size", nullptr, 4096);
  std::string json;
  second->attributes()->AppendAsTraceFormat(&json);
  // 4096 is hex 1000, and null units become an empty string.
  EXPECT_EQ("{\"size\":{\"type\":\"scalar\",\"units\":\"\",\"value\":\"1000\"}}", json);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
