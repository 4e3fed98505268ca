/*
 * Checks the parsing of IPv4 and IPv6 host literals and the writing of their canonical text. Small
 * helpers parse a host into bytes, print those bytes back through a StdStringCanonOutput and
 * return the text, so one table row covers both directions. IPv4 parsing has three outcomes, an
 * address, not an address, or a broken one, while IPv6 parsing just succeeds or fails.
 */
#include "ov_base/url_canon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url {
namespace {

struct IPv4Result {
  int32_t family;
  std::string text;
  // The number of parts as written, not of bytes: "127.1" has 2.
  int count;
};

IPv4Result ReadIPv4(const std::string& host) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  int count = 0;
  const int32_t family =
      ParseIPv4Literal(host.c_str(), Component(0, static_cast<int>(host.size())), bytes, &count);
  std::string text;
  if (family == kIPv4) {
    StdStringCanonOutput output(&text);
    AppendIPv4Text(bytes, &output);
    // The text is read only after this call, which completes the output.
    output.FinishOutput();
  }
  return {family, text, count};
}

TEST(ParseIPv4LiteralTest, Table) {
  // The last part fills the bytes that remain: in "1.2.65535" it is 0xFFFF and gives 255.255. A
  // leading 0 means octal, so "010" is 8 and "08" has a bad digit, and 0x means hex. A number too
  // large for its bytes, such as 256 in "256.1", makes the address broken.
  struct Case {
    std::string host;
    int32_t family;
    std::string text;
    int count;
  } cases[] = {
      {"192.168.1.20", kIPv4, "192.168.1.20", 4},
      {"192.168.1.20.", kIPv4, "192.168.1.20", 4},
      {"127.1", kIPv4, "127.0.0.1", 2},
      {"0x7f.0.0.1", kIPv4, "127.0.0.1", 4},
      {"0X7F.1", kIPv4, "127.0.0.1", 2},
      {"010.0.0.1", kIPv4, "8.0.0.1", 4},
      {"1.2.65535", kIPv4, "1.2.255.255", 3},
      {"0x", kIPv4, "0.0.0.0", 1},
      {"3232235796", kIPv4, "192.168.1.20", 1},
      {"0xc0a80114", kIPv4, "192.168.1.20", 1},
      {"00000000000000000001.2.3.4", kIPv4, "1.2.3.4", 4},
      {"1..2", kNotIPv4, "", 0},
      {"1.2.3.4.5", kNotIPv4, "", 0},
      {"1.2.3.4..", kNotIPv4, "", 0},
      {".", kNotIPv4, "", 0},
      {".1", kNotIPv4, "", 0},
      {"", kNotIPv4, "", 0},
      {"08", kNotIPv4, "", 0},
      {"example", kNotIPv4, "", 0},
      {"1.2.3.g", kNotIPv4, "", 0},
      {"1.2.3.\xC3\xA9", kNotIPv4, "", 0},
      {"256.1", kBrokenIPv4, "", 0},
      {"1.2.3.256", kBrokenIPv4, "", 0},
      {"1.2.16777216", kBrokenIPv4, "", 0},
      {"4294967296", kBrokenIPv4, "", 0},
      {"12345678901234567", kBrokenIPv4, "", 0},
      {"08.256", kNotIPv4, "", 0},  // a bad digit wins over a range error
  };
  for (const auto& c : cases) {
    const IPv4Result result = ReadIPv4(c.host);
    EXPECT_EQ(result.family, c.family) << c.host;
    // Rows that don't parse carry only fillers for text and count, so these are compared for
    // addresses alone.
    if (c.family == kIPv4) {
      EXPECT_EQ(result.text, c.text) << c.host;
      EXPECT_EQ(result.count, c.count) << c.host;
    }
  }
}

TEST(ParseIPv4LiteralTest, ReadsOnlyItsComponent) {
  const std::string text = "http://10.0.0.1:80/";
  unsigned char bytes[4];
  int count = 0;
  EXPECT_EQ(ParseIPv4Literal(text.c_str(), Component(7, 8), bytes, &count), kIPv4);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[3], 1);
}

std::string ReadIPv6(const std::string& host) {
  unsigned char bytes[16];
  // bytes is not initialised, so it is read only after a successful parse.
  if (!ParseIPv6Literal(host.c_str(), Component(0, static_cast<int>(host.size())), bytes)) {
    return "<fail>";
  }
  std::string text;
  StdStringCanonOutput output(&text);
  AppendIPv6Text(bytes, &output);
  output.FinishOutput();
  return text;
}

TEST(ParseIPv6LiteralTest, Table) {
  struct Case {
    std::string host, text;
  } cases[] = {
      {"[::1]", "::1"},
      {"[::]", "::"},
      {"[1:2:3:4:5:6:7:8]", "1:2:3:4:5:6:7:8"},
      {"[2001:DB8:0:0:0:0:0:1]", "2001:db8::1"},
      {"[::ffff:1.2.3.4]", "::ffff:102:304"},
      {"[::ffff:127.1]", "::ffff:7f00:1"},
      {"[::1:2:3:4:5:6:7]", "0:1:2:3:4:5:6:7"},
      {"[1::]", "1::"},
      {"[1:0:0:2:0:0:0:3]", "1:0:0:2::3"},
      {"[1:0:0:2:0:0:3:4]", "1::2:0:0:3:4"},
      {"[1:2:3:4:5:6:1.2.3.4]", "1:2:3:4:5:6:102:304"},
      {"[1::2::3]", "<fail>"},
      {"[:::]", "<fail>"},
      {"[12345::1]", "<fail>"},
      {"[1:2:3:4:5:6:7:8:9]", "<fail>"},
      {"[1:2:3:4:5:6:7::8]", "<fail>"},  // a contraction stands for at least one group
      {"[1:2:3:4:5:6:7]", "<fail>"},
      {"[:1::2]", "<fail>"},
      {"[1::2:]", "<fail>"},
      {"[1.2.3.4::]", "<fail>"},
      {"[::g]", "<fail>"},
      {"[::1.2.3.256]", "<fail>"},
      {"[]", "<fail>"},
      {"::1", "<fail>"},
      {"[::1", "<fail>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIPv6(c.host), c.text) << c.host;
}

TEST(CanonOutputTest, AppendsAfterExistingTextAndGrows) {
  std::string text = "prefix:";
  StdStringCanonOutput output(&text);
  // Appending one character at a time makes the output grow in the middle of the run, with the
  // prefix needing to survive.
  for (int i = 0; i < 100; ++i) output.AppendChar('x');
  output.FinishOutput();
  EXPECT_EQ(text, "prefix:" + std::string(100, 'x'));
}

}  // namespace
}  // namespace url
