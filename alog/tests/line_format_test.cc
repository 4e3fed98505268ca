/*
 * Checks the text that alog_format_line appends to a buffer for one record. A helper gives it a
 * fresh area and returns just the bytes added, so most tests can compare whole lines. The count of
 * lost lines lives outside the buffer and carries over from call to call, so the last test depends
 * on the order of its calls.
 */
#include "line_format.h"

#include <gtest/gtest.h>
#include <time.h>

#include <regex>
#include <string>
#include <vector>

namespace {

std::string Format(const ALogRecordInfo* record, const char* text, size_t size = 16384,
                   size_t used = 0) {
  std::vector<char> memory(size, 'x');
  PtrBuffer buffer(memory.data(), used, size);
  // Formatting starts behind the bytes counted as used, so the room left is size minus used.
  buffer.Length(static_cast<int64_t>(used), used);
  alog_format_line(record, text, &buffer);
  return std::string(memory.data() + used, buffer.Length() - used);
}

// time_sec keeps its default here, and the header then has no timestamp.
ALogRecordInfo Record() {
  ALogRecordInfo r;
  r.level = 3;
  r.tag = "room.cc";
  r.module = "convena";
  r.line = 120;
  r.tid = 4242;
  return r;
}

TEST(LineFormat, HeaderWithoutTime) {
  ALogRecordInfo r = Record();
  EXPECT_EQ(Format(&r, "hello"), "[W][convena][room.cc:120][4242]:hello\n");
}

TEST(LineFormat, HeaderFieldsTable) {
  struct Case {
    int level;
    const char* module;
    const char* tag;
    int line;
    const void* api;
    const char* text;
    const char* expected;
  };
  static int marker;
  // Level 9 prints as F like level 5, a null module or tag leaves its brackets empty, and a
  // newline already at the end is not doubled.
  const Case cases[] = {
      {0, "m", "t", 1, nullptr, "a", "[V][m][t:1][7]:a\n"},
      {1, "m", "t", 0, nullptr, "a", "[D][m][t][7]:a\n"},  // line 0: no colon
      {2, nullptr, "ov::comm", 5, nullptr, "a", "[I][][ov::comm:5][7]:a\n"},
      {4, "m", nullptr, -3, &marker, "a", "[E][m][][API][7]:a\n"},
      {5, "m", "t", 2, nullptr, "ends\n", "[F][m][t:2][7]:ends\n"},
      {9, "m", "t", 2, nullptr, "", "[F][m][t:2][7]:\n"},
  };
  for (const Case& c : cases) {
    ALogRecordInfo r;
    r.level = c.level;
    r.module = c.module;
    r.tag = c.tag;
    r.line = c.line;
    r.api_marker = c.api;
    r.tid = 7;
    EXPECT_EQ(Format(&r, c.text), c.expected) << c.expected;
  }
}

TEST(LineFormat, NullTextPrintsFatalAndNotice) {
  ALogRecordInfo r = Record();
  r.level = 1;
  EXPECT_EQ(Format(&r, nullptr), "[F][convena][room.cc:120][4242]:error!! NULL==_logbody\n");
}

TEST(LineFormat, NegativeThreadIdAndNoRecord) {
  ALogRecordInfo r = Record();
  r.tid = -1;
  EXPECT_EQ(Format(&r, "x"), "[W][convena][room.cc:120][-1]:x\n");
  EXPECT_EQ(Format(nullptr, "closing\n"), "closing\n");
  EXPECT_EQ(Format(nullptr, "bare"), "bare\n");
}

TEST(LineFormat, LocalTimeWithMilliseconds) {
  struct tm tm {};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  // -1 lets mktime work out daylight saving for the local zone.
  tm.tm_isdst = -1;
  ALogRecordInfo r = Record();
  r.time_sec = mktime(&tm);
  // 7999 microseconds are cut, not rounded, to 007 milliseconds.
  r.time_usec = 7999;
  EXPECT_EQ(Format(&r, "t"), "2026-03-07 09:05:03.007[W][convena][room.cc:120][4242]:t\n");
}

TEST(LineFormat, LongTextKeeps130BytesFree) {
  ALogRecordInfo r = Record();
  const std::string header = "[W][convena][room.cc:120][4242]:";
  const std::string text(20000, 'a');
  const std::string line = Format(&r, text.c_str());
  // The header takes 32 bytes, leaving 16352; 16222 bytes of text are kept, and with the newline
  // the line has 16255.
  const size_t room_after_header = 16384 - header.size();
  EXPECT_EQ(line.size(), header.size() + (room_after_header - 130) + 1);
  EXPECT_EQ(line.back(), '\n');
}

TEST(LineFormat, SizeGuardReplacesLineWithNotice) {
  ALogRecordInfo r = Record();
  // 16384 - 5120 = 11264 bytes used: the guard trips.
  EXPECT_EQ(Format(&r, "lost line", 16384, 11264), "[F]log_size <= 5*1024, err(1, 9)\n");
  // Counters were reset by the notice.
  EXPECT_EQ(Format(&r, "four", 16384, 11264), "[F]log_size <= 5*1024, err(1, 4)\n");
  // Fewer than 128 bytes of room: nothing at all is written, the loss is counted.
  EXPECT_EQ(Format(&r, "abc", 16384, 16300), "");
  // Two lines are lost by now, the silent one and this one, but 7 is the length of this text
  // alone, not 3 + 7.
  EXPECT_EQ(Format(&r, "abcdefg", 16384, 11264), "[F]log_size <= 5*1024, err(2, 7)\n");
}

}  // namespace
