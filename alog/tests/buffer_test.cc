/*
 * Checks the growing heap buffer, the bounded view over caller memory, and the log staging block
 * that lays a header and text into a fixed area. The staging tests inspect the raw bytes of that
 * area, so they pin its layout as well as its results: one byte of magic, two zero bytes here, a
 * four-byte text length at offset 3, a newline at offset 7, then text from offset 8. Appends fill
 * the area, and Flush moves the text into an AutoBuffer and zeroes the area.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "autobuffer.h"
#include "log_no_buffer.h"
#include "ptrbuffer.h"

namespace {

TEST(AutoBuffer, GrowsToMultiplesOfUnitWithZeroFill) {
  AutoBuffer buffer(128);
  EXPECT_EQ(buffer.Capacity(), 0u);
  const std::string data(129, 'd');
  buffer.Write(data.data(), data.size());
  // Capacity rounds up to whole units: 129 bytes need two units of 128.
  EXPECT_EQ(buffer.Capacity(), 256u);
  EXPECT_EQ(buffer.Length(), 129u);
  EXPECT_EQ(buffer.Pos(), 129);
  const char* p = static_cast<const char*>(buffer.Ptr());
  for (size_t i = 129; i < 256; ++i) ASSERT_EQ(p[i], '\0') << i;
  // Reserves from the position: 129 + 128 = 257, so three units (384). Passing false leaves the
  // length alone; the default below extends it to 139.
  buffer.AllocWrite(128, false);
  EXPECT_EQ(buffer.Capacity(), 384u);
  EXPECT_EQ(buffer.Length(), 129u);
  buffer.AllocWrite(10);
  EXPECT_EQ(buffer.Length(), 139u);
}

TEST(AutoBuffer, PositionedWriteLeavesPosition) {
  AutoBuffer buffer(16);
  buffer.Write("hello", 5);
  buffer.Write(1, "EL", 2);
  EXPECT_EQ(std::string(static_cast<char*>(buffer.Ptr()), buffer.Length()), "hELlo");
  EXPECT_EQ(buffer.Pos(), 5);
  // Seek clamps to the range from 0 to Length().
  buffer.Seek(-3);
  EXPECT_EQ(buffer.Pos(), 0);
  buffer.Seek(99);
  EXPECT_EQ(buffer.Pos(), 5);
  buffer.Reset();
  EXPECT_EQ(buffer.Ptr(), nullptr);
  EXPECT_EQ(buffer.Length(), 0u);
  EXPECT_EQ(buffer.Capacity(), 0u);
}

TEST(PtrBuffer, WriteIsClampedAtMaximum) {
  char memory[16] = {0};
  PtrBuffer buffer(memory, 0, 16);
  // Position and length both become 12, leaving 16 - 12 = 4 writable bytes.
  buffer.Length(12, 12);
  buffer.Write("0123456789", 10);  // four bytes left
  EXPECT_EQ(buffer.Length(), 16u);
  EXPECT_EQ(buffer.Pos(), 16u);
  EXPECT_EQ(std::string(memory + 12, 4), "0123");
}

TEST(PtrBuffer, LengthCutsToMaximumAndPositionToLength) {
  char memory[8] = {0};
  PtrBuffer buffer;
  buffer.Attach(memory, 8);
  EXPECT_EQ(buffer.Length(), 8u);
  EXPECT_EQ(buffer.MaxLength(), 8u);
  buffer.Length(-1, 4);
  EXPECT_EQ(buffer.Pos(), 0u);
  EXPECT_EQ(buffer.Length(), 4u);
  // The write ends at 6 + 2 = 8, which raises the length from 4 to 8.
  buffer.Write("ab", 2, 6);  // positioned: position unchanged
  EXPECT_EQ(buffer.Pos(), 0u);
  EXPECT_EQ(buffer.Length(), 8u);
  buffer.Attach(memory, 20, 8);  // too long: asserted and cut
  EXPECT_EQ(buffer.Length(), 8u);
}

class StagingBlockTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture per test, so each one starts with a zeroed area and no leftover
  // header.
  std::vector<char> area_ = std::vector<char>(1024, '\0');
};

TEST_F(StagingBlockTest, HeaderIsByteExact) {
  LogNoBuffer buffer(area_.data(), area_.size());
  EXPECT_EQ(buffer.GetData().Length(), 0u);
  ASSERT_TRUE(buffer.Write("abc", 3));
  ASSERT_TRUE(buffer.Write("de", 2));
  // The explicit 13 is needed because the header contains NUL bytes. The literal is split because
  // "\x0A" would otherwise absorb the hex digits of "abcde".
  const std::string expected(
      "\x09\x00\x00\x05\x00\x00\x00\x0A"
      "abcde",
      13);
  EXPECT_EQ(std::string(area_.data(), 13), expected);
  EXPECT_EQ(buffer.GetData().Length(), 13u);
  EXPECT_FALSE(buffer.Write(nullptr, 3));
  EXPECT_FALSE(buffer.Write("x", 0));
}

TEST_F(StagingBlockTest, FlushReturnsTextOnlyAndZeroesArea) {
  LogNoBuffer buffer(area_.data(), area_.size());
  buffer.Write("line\n", 5);
  AutoBuffer out;
  buffer.Flush(out);
  EXPECT_EQ(std::string(static_cast<char*>(out.Ptr()), out.Length()), "line\n");
  EXPECT_EQ(std::vector<char>(1024, '\0'), area_);
  EXPECT_EQ(buffer.GetData().Length(), 0u);
  // The next append starts a fresh header.
  buffer.Write("xy", 2);
  EXPECT_EQ(std::string(area_.data(), 10), std::string("\x09\x00\x00\x02\x00\x00\x00\x0Axy", 10));
}

TEST_F(StagingBlockTest, EmptyFlushWritesNothing) {
  area_[0] = 9;  // a header whose text length is 0
  area_[7] = '\n';
  LogNoBuffer buffer(area_.data(), area_.size());
  AutoBuffer out;
  buffer.Flush(out);
  EXPECT_EQ(out.Length(), 0u);
  EXPECT_EQ(std::vector<char>(1024, '\0'), area_);
}

TEST_F(StagingBlockTest, LeftoverIsTakenOverWithAnyAcceptedMagic) {
  // The values sit on and just outside the accepted range: 6 and 13 pass, 5 and 14 fail.
  for (int magic : {5, 6, 13, 14, 0}) {
    std::fill(area_.begin(), area_.end(), '\0');
    area_[0] = static_cast<char>(magic);
    area_[3] = 3;
    area_[7] = '\n';
    std::memcpy(area_.data() + 8, "old", 3);
    LogNoBuffer buffer(area_.data(), area_.size());
    AutoBuffer out;
    buffer.Flush(out);
    const bool accepted = magic >= 6 && magic <= 13;
    // Ptr() is null while nothing has been written, and std::string must not be built from a null
    // pointer.
    EXPECT_EQ(std::string(static_cast<char*>(out.Ptr() ? out.Ptr() : (void*)""), out.Length()),
              accepted ? "old" : "")
        << magic;
  }
}

TEST_F(StagingBlockTest, LeftoverLengthIsClampedToArea) {
  area_[0] = 9;
  std::memset(area_.data() + 3, 0xFF, 4);
  area_[7] = '\n';
  std::memset(area_.data() + 8, 't', area_.size() - 8);
  LogNoBuffer buffer(area_.data(), area_.size());
  // The stored length 0xFFFFFFFF is cut so that header, text and one spare byte fit: 1024 - 1 =
  // 1023 in total, of which 1023 - 8 = 1015 is text.
  EXPECT_EQ(buffer.GetData().Length(), area_.size() - 1);
  AutoBuffer out;
  buffer.Flush(out);
  EXPECT_EQ(out.Length(), area_.size() - 9);
}

TEST_F(StagingBlockTest, AppendThatDoesNotFitStoresWhatFits) {
  LogNoBuffer buffer(area_.data(), area_.size());
  const std::string big(2000, 'b');
  EXPECT_TRUE(buffer.Write(big.data(), big.size()));
  EXPECT_EQ(buffer.GetData().Length(), area_.size() - 1);  // the tailer's byte stays free
  uint32_t length = 0;
  // Offset 3 is not aligned for a uint32_t, so the value is copied out rather than read through a
  // cast pointer.
  std::memcpy(&length, area_.data() + 3, 4);
  EXPECT_EQ(length, area_.size() - 9);
}

TEST_F(StagingBlockTest, DirectWriteCopiesWithoutHeader) {
  LogNoBuffer buffer(area_.data(), area_.size());
  AutoBuffer out;
  EXPECT_TRUE(buffer.Write("tip", 3, out));
  EXPECT_EQ(std::string(static_cast<char*>(out.Ptr()), out.Length()), "tip");
  EXPECT_EQ(area_[0], '\0');
}

}  // namespace
