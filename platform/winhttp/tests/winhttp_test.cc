/*
 * Runs the WinHTTP-shaped calls against an HTTP server on the loopback address. One test walks a
 * table of URLs through the cracking call; the others take a request from open session to headers,
 * status or body. Handlers registered on the server script its replies, and its record of what
 * arrived lets a test check the request as sent. Because the whole transfer happens inside the
 * send call, the handler must be registered before sending, and connection failures show up there.
 */
#include "platform/winhttp/winhttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/loopback_http_server.h"

namespace winhttp {
namespace {

using ov_testing::LoopbackHttpServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// Widens unit by unit without decoding UTF-8, so it suits ASCII only: where char is signed, byte
// 0xE9 would become 0xFFE9.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// Keeps the low eight bits of each unit, so the result is faithful only for units below 0x100.
std::string A(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The rows sit on the length limits: a host of 259 characters passes and one of 260 fails, and a
// slash plus 1299 letters makes a path of 1300, one too many.
TEST(WinHttpCrackUrlTest, Table) {
  struct Case {
    std::string url;
    // When false, the remaining fields are fillers that the loop does not compare.
    bool ok;
    DWORD scheme;
    std::string host;
    int port;
    // Path and query with the fragment dropped, or a single slash when the URL has no path.
    std::string path;
  } cases[] = {
      {"http://host/a?b=1#frag", true, INTERNET_SCHEME_HTTP, "host", 80, "/a?b=1"},
      {"HTTPS://host:8443", true, INTERNET_SCHEME_HTTPS, "host", 8443, "/"},
      {"https://u:p@[::1]:444/x", true, INTERNET_SCHEME_HTTPS, "[::1]", 444, "/x"},
      {"https://[::1]/x", true, INTERNET_SCHEME_HTTPS, "[::1]", 443, "/x"},
      {"http://host:/x", true, INTERNET_SCHEME_HTTP, "host", 80, "/x"},
      {"ftp://host/", false, 0, "", 0, ""},
      {"host/no-scheme", false, 0, "", 0, ""},
      {"http:///x", false, 0, "", 0, ""},
      {"http://host:70000/", false, 0, "", 0, ""},
      {"http://host:8x/", false, 0, "", 0, ""},
      {"http://" + std::string(260, 'h') + "/", false, 0, "", 0, ""},
      {"http://" + std::string(259, 'h') + "/", true, INTERNET_SCHEME_HTTP, std::string(259, 'h'),
       80, "/"},
      {"http://h/" + std::string(1299, 'p'), false, 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    URL_COMPONENTS parts;
    const std::u16string url = U(c.url);
    // A length of 0 still has the text read up to its NUL, as the accepted rows show. A mismatch
    // does not stop the loop, so one run reports every failing row.
    EXPECT_EQ(WinHttpCrackUrl(url.c_str(), 0, 0, &parts), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(A(parts.host_name), c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(A(parts.url_path), c.path) << c.url;
  }
}

// Owns the session, connection and request of one exchange. Copies would share the handles and
// close them again, so keep one object per request.
class Handles {
 public:
  Handles(const std::string& host, int port, const std::string& verb, const std::string& path) {
    session = WinHttpOpen(u"steadi_comp", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    // Set on the session before the connection and request are derived from it. A stalled exchange
    // then fails after 5 seconds of connecting or 2 seconds without data, instead of hanging the
    // test.
    WinHttpSetTimeouts(session, 0, 5000, 2000, 2000);
    connection = WinHttpConnect(session, U(host).c_str(), static_cast<INTERNET_PORT>(port), 0);
    // The flags lack WINHTTP_FLAG_SECURE, so the request is plain HTTP, which the loopback server
    // speaks.
    request = WinHttpOpenRequest(connection, U(verb).c_str(), U(path).c_str(), u"HTTP/1.1", nullptr,
                                 nullptr, 0);
  }
  // Closes in the reverse order of opening, so no handle outlives the one it was made from.
  ~Handles() {
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
  }
  HINTERNET session, connection, request;
};

// Header bytes that start a well-formed UTF-8 sequence are decoded; any other byte (an overlong
// form included, which must not turn into the character it would spell) stands for itself.
TEST(WinHttpRequestTest, RawHeadersDecodeWellFormedUtf8AndKeepOtherBytesAsLatin1) {
  LoopbackHttpServer server;
  server.Handle("/h", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    // Four samples split by bars: C3 A9 is a well-formed é, C0 AF an overlong slash, E9 a lead
    // byte with no continuation after it, and F0 9F 98 80 a four-byte character.
    reply.headers = {{"X-Text", "\xC3\xA9|\xC0\xAF|\xE9|\xF0\x9F\x98\x80"}};
    return reply;
  });
  Handles h("127.0.0.1", server.port(), "GET", "/h");
  ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
  DWORD size = 0;
  // This call only fetches the size and is expected to fail, so its result is not checked.
  WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size, nullptr);
  // The size is in bytes and a UTF-16 unit takes two, hence the half.
  std::vector<char16_t> buffer(size / 2);
  ASSERT_TRUE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, buffer.data(),
                                  &size, nullptr));
  const std::u16string raw(buffer.data(), size / 2);
  // The overlong pair must come out as two characters, not as a slash, and the last sample as a
  // surrogate pair.
  EXPECT_NE(raw.find(u"X-Text: \u00E9|\u00C0\u00AF|\u00E9|\U0001F600\r\n"), std::u16string::npos);
}

TEST(WinHttpRequestTest, HeadersReplaceByExactNameAndQueriesGiveSizesFirst) {
  LoopbackHttpServer server;
  server.Handle("/h", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.headers = {{"X-Reply", "1"}};
    reply.body = "0123456789";
    return reply;
  });
  Handles h("127.0.0.1", server.port(), "GET", "/h");
  ASSERT_TRUE(WinHttpAddRequestHeaders(h.request, u"A: 1\r\nB: 2\r\n", kTextLengthUntilNul,
                                       WINHTTP_ADDREQ_FLAG_ADD));
  // "A: 3" takes the place of "A: 1", while "a: 4" differs in case from the existing name and so
  // is added beside it.
  ASSERT_TRUE(WinHttpAddRequestHeaders(h.request, u"A: 3\r\na: 4\r\n", kTextLengthUntilNul,
                                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE));
  // Headers can also be handed over at the send itself, here without a closing CR LF.
  ASSERT_TRUE(WinHttpSendRequest(h.request, u"C: 5", kTextLengthUntilNul, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
  const RecordedHttpRequest sent = server.Requests().at(0);
  // The server's count ignores case, so it finds both "A: 3" and "a: 4".
  EXPECT_EQ(sent.HeaderCount("A"), 2);
  EXPECT_EQ(sent.Header("A"), "3");
  EXPECT_EQ(sent.Header("B"), "2");
  EXPECT_EQ(sent.Header("C"), "5");

  DWORD size = 0;
  EXPECT_FALSE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr,
                                   &size, nullptr));
  // Read directly after the failing call, before another call can replace the thread's last error.
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<char16_t> buffer(size / 2);
  ASSERT_TRUE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, buffer.data(),
                                  &size, nullptr));
  const std::string raw = A(std::u16string(buffer.data(), size / 2));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(raw.find("X-Reply: 1\r\n"), std::string::npos);
  // The text closes with an empty line, and the returned size does not count a terminating NUL, or
  // these would not be the last four characters.
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
  DWORD status = 0;
  // The size goes in as the buffer's capacity and comes out as the bytes written, so it is set
  // anew before each query.
  size = sizeof(status);
  ASSERT_TRUE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  nullptr, &status, &size, nullptr));
  EXPECT_EQ(status, 200u);
  DWORD length = 0;
  size = sizeof(length);
  ASSERT_TRUE(WinHttpQueryHeaders(h.request,
                                  WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                                  &length, &size, nullptr));
  EXPECT_EQ(length, 10u);
  std::string body;
  DWORD available = 0;
  // Smaller than the ten-byte body, so the loop needs at least three reads and must join the
  // pieces.
  char piece[4];
  // Zero bytes available marks the end of the body. A failed query ends the loop too, and the
  // comparison below then exposes the short body.
  while (WinHttpQueryDataAvailable(h.request, &available) && available > 0) {
    DWORD read = 0;
    ASSERT_TRUE(WinHttpReadData(h.request, piece, sizeof(piece), &read));
    body.append(piece, read);
  }
  EXPECT_EQ(body, "0123456789");
  // A request is sent once.
  EXPECT_FALSE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
}

TEST(WinHttpRequestTest, RefusedConnectionFailsTheSendStep) {
  int port;
  {
    // The server lives only inside this block, so its port has no listener left when the request
    // is sent.
    LoopbackHttpServer closed;
    port = closed.port();
  }
  Handles h("127.0.0.1", port, "GET", "/");
  EXPECT_FALSE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_CANNOT_CONNECT);
  // A request whose send failed has no response to receive, so this step fails as well.
  EXPECT_FALSE(WinHttpReceiveResponse(h.request, nullptr));
}

TEST(WinHttpRequestTest, RedirectsAreFollowedWithinHttp) {
  LoopbackHttpServer server;
  const std::string target = server.BaseUrl() + "/final";
  server.Handle("/start", [&](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", target}};
    return reply;
  });
  server.Handle("/final", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "arrived";
    return reply;
  });
  Handles h("127.0.0.1", server.port(), "GET", "/start");
  ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
  DWORD status = 0, size = sizeof(status);
  WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                      &status, &size, nullptr);
  // The caller sees the status of the final answer, not the 302, and the count of two shows that
  // both paths were really requested.
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace winhttp
