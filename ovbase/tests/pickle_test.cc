/*
 * Pins the byte layout, growth and failure rules of Pickle and PickleReader. Writers append fields
 * to a payload that follows a 4-byte size header, and a reader walks the same payload from the
 * start, so reads must come in the order of the writes. Fields carry no type mark, which lets some
 * tests write one kind and read another to provoke edge cases. A failed read leaves its output
 * alone and moves the reader to the end.
 */
#include "base/pickle.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// The header and payload as stored.
std::vector<uint8_t> Bytes(const Pickle& pickle) {
  const auto* begin = static_cast<const uint8_t*>(pickle.data());
  return std::vector<uint8_t>(begin, begin + pickle.size());
}

TEST(PickleTest, NewPickleHoldsAnEmptyPayloadIn68Bytes) {
  Pickle pickle;
  EXPECT_EQ(0u, pickle.payload_size());
  // 64 bytes for the payload plus the 4-byte header.
  EXPECT_EQ(68u, pickle.GetTotalAllocatedSize());
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Bytes(pickle));
}

TEST(PickleTest, FieldsArePaddedToFourBytesWithZeros) {
  Pickle pickle;
  pickle.WriteInt(-2);
  EXPECT_EQ(4u, pickle.payload_size());
  pickle.WriteBytes("\x7f", 1);
  EXPECT_EQ(8u, pickle.payload_size());
  pickle.WriteString("hello");
  pickle.WriteInt64(0x0102030405060708);
  // The 8 bytes already there, 4 for the string length, 5 characters padded to 8, and 8 for the
  // 64-bit number make 28, the value stored in the header.
  EXPECT_EQ(8u + 4 + 8 + 8, pickle.payload_size());
  EXPECT_EQ((std::vector<uint8_t>{28,  0,   0,   0,    // payload size
                                  254, 255, 255, 255,  // -2
                                  127, 0,   0,   0,    // one byte and its filler
                                  5,   0,   0,   0,   'h', 'e', 'l', 'l', 'o', 0,
                                  0,   0,   8,   7,   6,   5,   4,   3,   2,   1}),
            Bytes(pickle));
}

// Capacity doubles from 64 up to 4096. After that, twice the old size is rounded up to whole
// 4096-byte pages less 64: 8192 - 64 = 8128, then 16256 rounds up to 16384 - 64 = 16320. The 4080
// writes of 4 bytes fill that last size exactly, so no further growth is seen.
TEST(PickleTest, CapacityDoublesThenGrowsByPagesLessTheUnit) {
  Pickle pickle;
  std::vector<size_t> capacities{pickle.capacity_after_header()};
  for (int i = 0; i < 16320 / 4; ++i) {
    pickle.WriteInt(i);
    if (pickle.capacity_after_header() != capacities.back()) {
      capacities.push_back(pickle.capacity_after_header());
    }
  }
  EXPECT_EQ((std::vector<size_t>{64, 128, 256, 512, 1024, 2048, 4096, 8128, 16320}), capacities);
  PickleReader reader(pickle);
  int32_t value = -1;
  for (int i = 0; i < 16320 / 4; ++i) ASSERT_TRUE(reader.ReadInt(&value) && value == i) << i;
  EXPECT_FALSE(reader.ReadInt(&value));
}

TEST(PickleTest, ReadsBackEveryKindInOrder) {
  Pickle pickle;
  pickle.WriteInt(-7);
  pickle.WriteUInt32(4000000000u);
  pickle.WriteInt64(-5000000000);
  pickle.WriteUInt64(18000000000000000000u);
  pickle.WriteDouble(2.5);
  // The zero in the middle shows that strings are stored by length and not cut at a terminator.
  pickle.WriteString(std::string("a\0b", 3));
  pickle.WriteString("");
  PickleReader reader(pickle);
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  double d;
  std::string text, empty = "x";
  ASSERT_TRUE(reader.ReadInt(&i32));
  ASSERT_TRUE(reader.ReadUInt32(&u32));
  ASSERT_TRUE(reader.ReadInt64(&i64));
  ASSERT_TRUE(reader.ReadUInt64(&u64));
  ASSERT_TRUE(reader.ReadDouble(&d));
  ASSERT_TRUE(reader.ReadString(&text));
  ASSERT_TRUE(reader.ReadString(&empty));
  EXPECT_EQ(-7, i32);
  EXPECT_EQ(4000000000u, u32);
  EXPECT_EQ(-5000000000, i64);
  EXPECT_EQ(18000000000000000000u, u64);
  EXPECT_EQ(2.5, d);
  EXPECT_EQ(std::string("a\0b", 3), text);
  EXPECT_EQ("", empty);
  EXPECT_FALSE(reader.ReadInt(&i32));
}

TEST(PickleTest, AFailedReadPinsTheReaderAtTheEnd) {
  Pickle short_one;
  short_one.WriteInt(1);
  PickleReader reader(short_one);
  int64_t wide = 99;
  int32_t narrow = 99;
  EXPECT_FALSE(reader.ReadInt64(&wide));
  EXPECT_EQ(99, wide);
  EXPECT_FALSE(reader.ReadInt(&narrow));  // the 4 bytes are there, but the reader is pinned
  EXPECT_EQ(99, narrow);
}

TEST(PickleTest, ReadBytesRefusesNegativeAndOverlongLengths) {
  Pickle pickle;
  pickle.WriteBytes("abcdef", 6);
  const char* data = nullptr;
  PickleReader negative(pickle);
  EXPECT_FALSE(negative.ReadBytes(&data, -1));
  int32_t word;
  // Eight bytes of payload remain, yet the refused length has already pinned this reader at the
  // end.
  EXPECT_FALSE(negative.ReadInt(&word));
  PickleReader overlong(pickle);
  // The 6 bytes are padded to 8, so 9 is more than even the filler could supply.
  EXPECT_FALSE(overlong.ReadBytes(&data, 9));
  PickleReader exact(pickle);
  ASSERT_TRUE(exact.ReadBytes(&data, 6));
  EXPECT_EQ(0, memcmp(data, "abcdef", 6));
  // Reading 6 bytes steps over the 2 filler bytes as well, which leaves nothing to read.
  EXPECT_FALSE(exact.ReadBytes(&data, 1));
}

TEST(PickleTest, ABoolTakesOneByteOfAFourByteField) {
  Pickle pickle;
  pickle.WriteInt(1);
  PickleReader reader(pickle);
  bool flag = false;
  // The first byte of the little-endian 1 supplies the value, and the reader then steps over the
  // whole field.
  EXPECT_TRUE(reader.ReadBool(&flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(reader.ReadBool(&flag));
}

TEST(PickleTest, AStringWhoseLengthOverrunsThePayloadFails) {
  Pickle pickle;
  // This number is read back as a string length of 100, with only 4 bytes behind it.
  pickle.WriteInt(100);
  pickle.WriteBytes("abcd", 4);
  PickleReader reader(pickle);
  std::string text = "kept";
  EXPECT_FALSE(reader.ReadString(&text));
  EXPECT_EQ("kept", text);
}

}  // namespace
}  // namespace base
