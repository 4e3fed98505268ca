#include <gtest/gtest.h>

#include "device/cov_pc_info.h"
#include "device/disk_serial_reader.h"
#include "device/text_convert.h"
#include "device_test_support.h"

namespace ovdev {
namespace {

TEST(DeviceText, Utf8AndUtf16RoundTrip) {
  const std::string text = "A\xC3\xA9\xE4\xB8\xBB\xF0\x9F\x98\x80z";  // A é 主 😀 z
  const std::u16string wide = ToWide(text);
  EXPECT_EQ(wide, (std::u16string{u'A', 0x00E9, 0x4E3B, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(ToAnsi(wide), text);
}

TEST(DeviceText, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong '/'
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // encoded surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"ab\xE4\xB8", {u'a', u'b', 0xFFFD}},                    // truncated
      {"\xFFx", {0xFFFD, u'x'}},
  };
  for (const Case& c : cases) EXPECT_EQ(ToWide(c.utf8), c.expected);
  EXPECT_EQ(ToAnsi(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToAnsi(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(DeviceText, AnsiConversionsStopAtNul) {
  EXPECT_EQ(ToWide(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(ToAnsi(std::u16string(u"xy\0z", 4)), "xy");
  EXPECT_EQ(ToWide(""), u"");
}

TEST(DeviceText, TrimCutsWideSpaceFromBothEnds) {
  EXPECT_EQ(TrimWideSpace(u" \t WD-123 \r\n"), u"WD-123");
  EXPECT_EQ(TrimWideSpace(std::u16string{0x3000, u'x', 0x00A0}), u"x");
  EXPECT_EQ(TrimWideSpace(u"   "), u"");
}

TEST(DeviceText, SanitizeSerialTable) {
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"ABCDE", u""},         // 5 characters
      {u"ABC12D", u"ABC12D"},  // 6, not all digits
      {u"123456789", u""},     // only digits
      {u"To Be Filled By O.E.M.", u""},
      {u"xxOeMyy12", u""},
      {u"serial-INVALID", u""},
      {u"UnKnOwN-42", u""},
      {u"my-diy-board", u""},
      {u"o.e.m.-free?", u""},
      {u"WD-WCC4N1234567", u"WD-WCC4N1234567"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(COVPCInfo::SanitizeSerial(c.in), c.out) << ToAnsi(c.in);
  }
}

TEST(DeviceText, SanitizeSerialCutsLongTextBeforeTheOtherRules) {
  std::u16string hundred(100, u'A');
  EXPECT_EQ(COVPCInfo::SanitizeSerial(hundred), std::u16string(79, u'A'));
  EXPECT_EQ(COVPCInfo::SanitizeSerial(std::u16string(80, u'B')), std::u16string(79, u'B'));
  EXPECT_EQ(COVPCInfo::SanitizeSerial(std::u16string(79, u'C')), std::u16string(79, u'C'));
  // Digits with a letter past the cut are all digits after it.
  EXPECT_EQ(COVPCInfo::SanitizeSerial(std::u16string(79, u'7') + u"X"), u"");
  // "oem" only past the cut does not count.
  EXPECT_EQ(COVPCInfo::SanitizeSerial(std::u16string(79, u'Z') + u"oem"), std::u16string(79, u'Z'));
}

TEST(DeviceText, FilterMacTable) {
  EXPECT_EQ(COVPCInfo::FilterMac(u"FF:FF:FF:FF:FF:FF"), u"");
  EXPECT_EQ(COVPCInfo::FilterMac(u"ff:ff:ff:ff:ff:ff"), u"ff:ff:ff:ff:ff:ff");
  EXPECT_EQ(COVPCInfo::FilterMac(u"00:00:00:00:00:00"), u"");
  EXPECT_EQ(COVPCInfo::FilterMac(u"00:00:00:00:00:1A"), u"");
  EXPECT_EQ(COVPCInfo::FilterMac(u"1A:00:00:00:00:00"),
            u"1A:00:00:00:00:00");  // no ":" after the fifth 00
  EXPECT_EQ(COVPCInfo::FilterMac(u"52:54:00:12:34:56"), u"52:54:00:12:34:56");
  EXPECT_EQ(COVPCInfo::FilterMac(u""), u"");
}

TEST(DeviceText, HexEncodeBytes) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0x10};
  EXPECT_EQ(HexEncodeBytes(bytes, 4), "00AB7F10");
  EXPECT_EQ(HexEncodeBytes(bytes, 0), "");
  const uint8_t text[] = {'a', 'Z', 0, 'q'};
  EXPECT_EQ(HexEncodeBytes(text, -1), "615A");
  EXPECT_EQ(HexEncodeBytes(nullptr, 3), "");
}

TEST(DeviceText, TakeIdentifySerialOrderTrimAndAcceptance) {
  struct Case {
    std::string serial20;
    std::string taken;
  } cases[] = {
      {"WD-WCC4N1234567     ", "WD-WCC4N1234567"},       // trailing spaces cut
      {"    S3Z8NB0K12345678", "    S3Z8NB0K12345678"},  // leading spaces stay; char 19 alnum
      {"                    ", ""},  // all spaces: char 0 space, char 19 NUL after the cut
      {"-ABC               -", "-ABC               -"},  // neither end alnum? '-' ... see below
      {"\xC3"
       "ABC",
       ""},  // high-bit char 0 and NUL char 19
      {"A", "A"},
  };
  // "-ABC ... -": char 0 and char 19 are '-' (not alnum): refused.
  cases[3].taken = "";
  for (const Case& c : cases) {
    char result[kDiskSerialBufferSize] = {};
    auto words = ovdev_test::IdentifyWords(c.serial20);
    TakeIdentifySerial(words.data(), result);
    EXPECT_EQ(std::string(result), c.taken) << "[" << c.serial20 << "]";
  }
}

TEST(DeviceText, TakeIdentifySerialKeepsTheFirstAcceptedText) {
  char result[kDiskSerialBufferSize] = {};
  auto first = ovdev_test::IdentifyWords("FIRST123");
  auto second = ovdev_test::IdentifyWords("SECOND45");
  TakeIdentifySerial(first.data(), result);
  TakeIdentifySerial(second.data(), result);
  EXPECT_STREQ(result, "FIRST123");
}

TEST(DeviceText, StorageSerialHexDecoding) {
  // "WD-1234" sent as hex with the characters of each pair swapped: "DW1-3224" -> pairs.
  // Encode: for each 2 characters c0 c1 -> hex(c1) hex(c0).
  const std::string plain = "WD-12345";
  std::string encoded;
  for (size_t i = 0; i < plain.size(); i += 2) {
    encoded += HexEncodeBytes(reinterpret_cast<const uint8_t*>(&plain[i + 1]), 1);
    encoded += HexEncodeBytes(reinterpret_cast<const uint8_t*>(&plain[i]), 1);
  }
  EXPECT_EQ(DecodeStorageSerial(encoded), plain);
  // An ordinary serial does not decode to a clean text and is taken as it is.
  EXPECT_EQ(DecodeStorageSerial("S4EWNX0N123456"), "S4EWNX0N123456");
  EXPECT_EQ(DecodeStorageSerial(""), "");
  // Odd length: the missing characters count as zero and never read past the text.
  EXPECT_EQ(DecodeStorageSerial("3"), "3");
  // Over-long text is bounded to 999 characters.
  EXPECT_EQ(DecodeStorageSerial(std::string(5000, 'Z')).size(), 999u);
}

}  // namespace
}  // namespace ovdev
