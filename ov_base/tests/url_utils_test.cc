/*
 * Checks URL splitting, the host, port and scheme getters, IP literals, percent-encoding and host
 * lookup. Parsing yields offset and length pairs into the original text, and the getters are
 * tested on top of that, including what they leave untouched when a part is missing. The lookup
 * tests either install a fake resolver, which the fixture removes afterwards, or ask the system
 * about loopback names and addresses.
 */
#include "ov_base/url_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov_base {
namespace {

std::string Part(const std::string& text, const url::Component& c) {
  if (!c.is_valid()) return "<absent>";
  return text.substr(c.begin, c.len);
}

TEST(ParseURLTest, Table) {
  // The last "@" ends the user part, so "a@b@h" has user "a@b" and host "h". Backslashes separate
  // like slashes but stay as typed in the path. A "?" after "#" belongs to the ref. In "host:8080"
  // the text before the colon is the scheme, which leaves 8080 as the host.
  struct Case {
    std::string url, scheme, username, password, host, port, path, query, ref;
  } cases[] = {
      {"https://host:8443/a/b?x=1#f", "https", "<absent>", "<absent>", "host", "8443", "/a/b",
       "x=1", "f"},
      {"http://u:p@h/", "http", "u", "p", "h", "<absent>", "/", "<absent>", "<absent>"},
      {"http://u@h:1", "http", "u", "<absent>", "h", "1", "<absent>", "<absent>", "<absent>"},
      {"http://a@b@h", "http", "a@b", "<absent>", "h", "<absent>", "<absent>", "<absent>",
       "<absent>"},
      {"http://[::1]:80/x", "http", "<absent>", "<absent>", "[::1]", "80", "/x", "<absent>",
       "<absent>"},
      {"http://[::1]/", "http", "<absent>", "<absent>", "[::1]", "<absent>", "/", "<absent>",
       "<absent>"},
      {"http://host:/x", "http", "<absent>", "<absent>", "host", "", "/x", "<absent>", "<absent>"},
      {"host:8080", "host", "<absent>", "<absent>", "8080", "<absent>", "<absent>", "<absent>",
       "<absent>"},
      {"  http:\\\\h\\p?q#r?s \x01", "http", "<absent>", "<absent>", "h", "<absent>", "\\p", "q",
       "r?s"},
      {"http://h/p#r?notquery", "http", "<absent>", "<absent>", "h", "<absent>", "/p", "<absent>",
       "r?notquery"},
      {"http://h:1/\xC3\xA9", "http", "<absent>", "<absent>", "h", "1", "/", "<absent>",
       "<absent>"},
      {"://:5", "", "<absent>", "<absent>", "<absent>", "5", "<absent>", "<absent>", "<absent>"},
      {"", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>",
       "<absent>"},
      // Without a scheme, everything before the first ":" is taken as one.
      {"[::1]", "[", "<absent>", "<absent>", ":1]", "<absent>", "<absent>", "<absent>", "<absent>"},
  };
  for (const auto& c : cases) {
    const URLComponents parts = ParseURL(c.url);
    EXPECT_EQ(Part(c.url, parts.scheme), c.scheme) << c.url;
    EXPECT_EQ(Part(c.url, parts.username), c.username) << c.url;
    EXPECT_EQ(Part(c.url, parts.password), c.password) << c.url;
    EXPECT_EQ(Part(c.url, parts.host), c.host) << c.url;
    EXPECT_EQ(Part(c.url, parts.port), c.port) << c.url;
    EXPECT_EQ(Part(c.url, parts.path), c.path) << c.url;
    EXPECT_EQ(Part(c.url, parts.query), c.query) << c.url;
    EXPECT_EQ(Part(c.url, parts.ref), c.ref) << c.url;
  }
}

TEST(URLOperationsTest, HostWithAControlCharacterIsRefused) {
  const std::string urls[] = {
      std::string("http://a\0b/x", 12),
      "http://a\rb/x",
      "http://a\nHost: evil/x",
      "http://a\tb/x",
      "http://a\x7f/x",
  };
  for (const std::string& url : urls) {
    EXPECT_EQ(URLGetHost(url, false), "") << url;
    EXPECT_EQ(URLGetHost(url, true), "") << url;
    // URLGetHostPort appends to host, so an unchanged prefix proves that nothing of the refused
    // host was added.
    std::string host = "pre-";
    int port = 0;
    URLGetHostPort(url, host, port);
    EXPECT_EQ(host, "pre-") << url;
  }
  // The line break sits in the port, so the host alone is still returned, but asking for host and
  // port together is refused.
  EXPECT_EQ(URLGetHost("http://good:80\r\n/x", false), "good");
  EXPECT_EQ(URLGetHost("http://good:80\r\n/x", true), "");
  EXPECT_EQ(URLGetHost("http://h\xC3\xA9te/", false), "h\xC3\xA9te");
}

TEST(URLOperationsTest, HostPortAndScheme) {
  EXPECT_EQ(URLGetHost("http://host:8080/x", false), "host");
  EXPECT_EQ(URLGetHost("http://host:8080/x", true), "host:8080");
  EXPECT_EQ(URLGetHost("http://[::1]/", true), "[::1]");
  // An empty port is dropped along with its colon.
  EXPECT_EQ(URLGetHost("http://host:/x", true), "host");
  // Text with no scheme separator or slash is returned whole as the host.
  EXPECT_EQ(URLGetHost("not a url", false), "not a url");
  EXPECT_EQ(URLGetPort("http://host/"), 0);
  // 0 stands for a missing port and for one with no leading digits; "12ab" is read up to its first
  // non-digit.
  EXPECT_EQ(URLGetPort("http://host:abc/"), 0);
  EXPECT_EQ(URLGetPort("http://host:12ab/"), 12);
  EXPECT_EQ(URLGetPort("https://[::1]:8443/"), 8443);
  std::string host = "pre-";
  // A value no URL here yields, so it shows that a URL without a port leaves the caller's variable
  // alone.
  int port = -5;
  URLGetHostPort("http://h/", host, port);
  EXPECT_EQ(host, "pre-h");
  EXPECT_EQ(port, -5);
  // Host and port are handled separately: with no host in the URL, the text from the call above
  // stays and only the port changes.
  URLGetHostPort("http://:99/", host, port);
  EXPECT_EQ(host, "pre-h");
  EXPECT_EQ(port, 99);
  EXPECT_EQ(URLGetScheme("HTTPS://host/"), "https");
  EXPECT_EQ(URLGetScheme("gopher://host/"), "");
  EXPECT_EQ(URLGetScheme("Gravlume://x"), "gravlume");
  EXPECT_TRUE(IsHttpsURL("https://x/"));
  EXPECT_FALSE(IsHttpsURL("http://x/"));
  EXPECT_FALSE(IsHttpsURL("x"));
}

TEST(URLOperationsTest, IPLiterals) {
  int family = 0;
  EXPECT_TRUE(URLHostIsIP("10.1.2.3", family));
  // Family 1 is IPv4 and 2 is IPv6, here and in the lookups below.
  EXPECT_EQ(family, 1);
  EXPECT_TRUE(URLHostIsIP("::1", family));
  EXPECT_EQ(family, 2);
  // Cleared because the previous call left 2 here, which would hide a call that reports no family.
  family = 0;
  EXPECT_TRUE(URLHostIsIP("[::1]", family));
  EXPECT_EQ(family, 2);
  EXPECT_FALSE(IsIPAddress("example.com"));
  EXPECT_FALSE(IsIPAddress("256.1"));  // broken counts as no address
  EXPECT_FALSE(IsIPAddress(""));
  family = 7;
  HostIPFamily("host", family);
  EXPECT_EQ(family, 7);
  NetAddress address;
  // Filled beforehand so that a failed parse that wrote even part of its result would show in the
  // text.
  address.bytes = {1, 2, 3, 4};
  EXPECT_FALSE(ParseIPLiteral("bad:", address));
  EXPECT_EQ(AddressText(address), "1.2.3.4");  // unchanged on failure
  EXPECT_TRUE(ParseIPLiteral("0x7f.1", address));
  EXPECT_EQ(AddressText(address), "127.0.0.1");
  NetEndpoint endpoint;
  ASSERT_TRUE(ParseIPLiteral("2001:db8:0:0:0:0:0:1", endpoint.address));
  // A port of 0 is still printed, and an IPv6 address gets brackets to keep its colons apart from
  // the port's.
  endpoint.port = 0;
  EXPECT_EQ(EndpointText(endpoint), "[2001:db8::1]:0");
  ASSERT_TRUE(ParseIPLiteral("8.8.4.4", endpoint.address));
  endpoint.port = 53;
  EXPECT_EQ(EndpointText(endpoint), "8.8.4.4:53");
  EXPECT_EQ(AddressText(NetAddress()), "");
}

TEST(URLEncodeTest, EscapesAllButLettersAndDigits) {
  // Escaping goes byte by byte with uppercase hex: a space, 0x20, becomes %20 and not "+", and
  // "-", 0x2D, becomes %2D.
  EXPECT_EQ(URLEncode("a b-c"), "a%20b%2Dc");
  EXPECT_EQ(URLEncode("Az09._~"), "Az09%2E%5F%7E");
  EXPECT_EQ(URLEncode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(URLEncode(""), "");
}

class ResolveHostTest : public ::testing::Test {
 protected:
  // The fakes can capture a test's locals by reference, so one must not stay installed after its
  // test; the system resolver tests also need it gone.
  void TearDown() override { SetHostResolverForTesting(nullptr); }
  static NetEndpoint Endpoint(const std::string& literal) {
    NetEndpoint endpoint;
    // The result isn't checked, so callers must pass a valid literal.
    ParseIPLiteral(literal, endpoint.address);
    return endpoint;
  }
};

TEST_F(ResolveHostTest, AsksAgainForAnyFamilyWhenOnlyLoopbackCame) {
  std::vector<int> families;
  SetHostResolverForTesting([&](const std::string& host, int family, bool) {
    EXPECT_EQ(host, "localhost");
    families.push_back(family);
    ResolverAnswer answer;
    answer.result.endpoints.push_back(Endpoint("127.0.0.1"));
    // The IPv6 address is added only when the question isn't limited to family 1, so the second,
    // wider question gets a longer answer than the first.
    if (family != 1) answer.result.endpoints.push_back(Endpoint("::1"));
    return answer;
  });
  std::list<std::string> addresses = {"stale"};
  // With 4 as the third argument, the loopback-only answer for family 1 leads to a second question
  // for family 0, whose two addresses are kept. With 0, further down, the first answer stands.
  EXPECT_EQ(ResolveHost("localhost", addresses, 4, 1), 0);
  EXPECT_EQ(families, (std::vector<int>{1, 0}));
  // IPv4 entries are bare addresses, while IPv6 entries carry brackets and a port.
  EXPECT_EQ(addresses, (std::list<std::string>{"127.0.0.1", "[::1]:0"}));
  families.clear();
  EXPECT_EQ(ResolveHost("localhost", addresses, 0, 1), 0);
  EXPECT_EQ(families, (std::vector<int>{1}));
  EXPECT_EQ(addresses, (std::list<std::string>{"127.0.0.1"}));
}

TEST_F(ResolveHostTest, ABoundedLookupOfTheSystemResolverAnswersLocalNames) {
  // "localhost" comes from the hosts file: no query leaves the machine.
  std::list<std::string> addresses;
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(ResolveHostWithin("localhost", addresses, 0, 1, 5000), 0);
  EXPECT_EQ(addresses.front(), "127.0.0.1");
  // The list still holds the address from the first lookup, so this also shows that a failure
  // empties it.
  EXPECT_NE(ResolveHostWithin("", addresses, 0, 0, 5000), 0);
  EXPECT_TRUE(addresses.empty());
}

TEST_F(ResolveHostTest, FailureGivesTheErrorAndAnEmptyList) {
  SetHostResolverForTesting([](const std::string&, int, bool) {
    ResolverAnswer answer;
    answer.error = -2;
    return answer;
  });
  std::list<std::string> addresses = {"stale"};
  // The resolver's own error code comes back unchanged.
  EXPECT_EQ(ResolveHost("nowhere.invalid", addresses, 8, 0), -2);
  EXPECT_TRUE(addresses.empty());
}

TEST_F(ResolveHostTest, SystemResolverAnswersLoopbackLiterals) {
  std::list<std::string> addresses;
  EXPECT_EQ(ResolveHost("127.0.0.1", addresses, 0, 1), 0);
  EXPECT_EQ(addresses, (std::list<std::string>{"127.0.0.1"}));
  EXPECT_EQ(ResolveHost("::1", addresses, 1, 2), 0);
  EXPECT_EQ(addresses, (std::list<std::string>{"[::1]:0"}));
}

}  // namespace
}  // namespace ov_base
