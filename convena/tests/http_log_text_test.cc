/*
 * Checks what the HTTP log text may show: the request line, the reply line and the masked body,
 * plus which header texts pass as fit to send. The log level steers the two lines, with headers
 * and reply content present at level 1 and absent at 2, while request params are printed at both
 * with credentials starred. A body longer than kLoggedBodyLimit is cut before it is masked, so
 * masking has to cope with JSON that ends in mid-value.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/http_json.h"
#include "http/http_session_protocol_base.h"

namespace ovroom {
namespace {

TEST(HttpLogTextTest, RequestLineAtDefaultLevelHasNoHeaders) {
  Json::Value params;
  params["username"] = "alice";
  params["password"] = "0123456789abcdef0123456789abcdef";
  const HttpHeaderMap headers = {{"accountToken", "tok"}, {"deviceId", "d"}};
  EXPECT_EQ(internal::RequestLogText("https://h/v1/sdk/account/x", headers, params, 2),
            R"(Post http request, url: https://h/v1/sdk/account/x, headers: , params: )"
            R"({"password":"******","username":"alice"})");
  EXPECT_EQ(internal::RequestLogText("u", headers, Json::Value(), 2),
            "Post http request, url: u, headers: , params: null");
}

// Names are matched at any depth: the password inside nested.list[0] is starred like the top-level
// ssoToken. Headers are expected in byte order of their names, which puts Content-Type before
// accountToken.
TEST(HttpLogTextTest, RequestLineAtLevelOneListsMaskedHeaders) {
  Json::Value params;
  params["ssoToken"] = "sso-secret";
  params["nested"]["list"][0]["password"] = "p";
  const HttpHeaderMap headers = {{"Content-Type", "application/json;charset=utf-8"},
                                 {"accountToken", "tok"},
                                 {"authorization", "abc"},
                                 {"deviceId", "d"}};
  for (int level : {0, 1}) {
    EXPECT_EQ(internal::RequestLogText("u", headers, params, level),
              "Post http request, url: u, headers: \r\n"
              "\tContent-Type: application/json;charset=utf-8\r\n"
              "\taccountToken: ******\r\n"
              "\tauthorization: ******\r\n"
              "\tdeviceId: d\r\n"
              R"(, params: {"nested":{"list":[{"password":"******"}]},"ssoToken":"******"})");
  }
}

TEST(HttpLogTextTest, ReplyLineShowsTheMaskedBodyOnlyAtLevelOne) {
  const std::string body =
      R"({"code":200,"ret":{"accountToken":"t","imToken":"i","wbToken":"w",)"
      R"("avRoomCheckSum":"c","live":{"pushUrl":"rtmp://push/streamkey","password":"p"},"x":1}})";
  EXPECT_EQ(internal::ReplyLogText(200, body, 2), "Post http request reply, response code: 200");
  // The readable body is parsed and written again, so its keys come out sorted and avRoomCheckSum
  // moves ahead of imToken. pushUrl is starred too, since its path can carry a stream key.
  EXPECT_EQ(internal::ReplyLogText(200, body, 1),
            R"(Post http request reply, response code: 200, content: {"code":200,"ret":{)"
            R"("accountToken":"******","avRoomCheckSum":"******","imToken":"******",)"
            R"("live":{"password":"******","pushUrl":"******"},"wbToken":"******","x":1}})");
}

TEST(HttpLogTextTest, UnreadableBodiesNamingCredentialsAreNotShown) {
  EXPECT_EQ(internal::ReplyLogText(502, "<html>Bad gateway</html>", 1),
            "Post http request reply, response code: 502, content: <html>Bad gateway</html>");
  // The text ends inside a string and cannot be parsed, and it names accountToken, so only its
  // size is given: 17 bytes up to the value's opening quote plus 7 of the value make 24.
  EXPECT_EQ(internal::ReplyLogText(200, R"({"accountToken":"cut off)", 1),
            "Post http request reply, response code: 200, content: <unreadable body of 24 bytes>");
}

// A long body is cut before it is masked; the secret ('Q's, which stand nowhere else) must stay
// hidden wherever the cut falls, also when it splits the secret's value.
TEST(HttpLogTextTest, LongBodiesAreCutThenMaskedWhereverTheCutFalls) {
  const std::string secret(64, 'Q');
  // length must be at least head.size(), as the subtraction is unsigned. With at = 100 the 8-byte
  // head is filled to 98 bytes, and the closing quote and comma bring tail to offset 100.
  const auto padded = [](const std::string& head, std::size_t length) {
    return head + std::string(length - head.size(), 'x');
  };
  // Padding fills the body up to `at`, where `tail` begins; the cut is at kLoggedBodyLimit.
  const auto body_with = [&](std::size_t at, const std::string& tail) {
    return padded(R"({"pad":")", at - 2) + R"(",)" + tail + std::string(kLoggedBodyLimit, ' ') +
           "}";
  };
  // Offsets are measured against the cut. The lead of accountToken up to its opening quote takes
  // 16 bytes, so starting 30 before the limit keeps 14 of the 64 Qs. The lead of imToken takes 14,
  // so 16 keeps two Qs and 13 cuts just before the quote.
  struct Case {
    const char* what;
    std::string body;
    const char* shown;  // a text the log must show
  } cases[] = {
      {"the cut splits the value",
       body_with(kLoggedBodyLimit - 30, R"("accountToken":")" + secret + R"(")"),
       R"("accountToken":"******")"},
      {"the cut splits a nested value",
       body_with(kLoggedBodyLimit - 30, R"("password" : {"inner":[")" + secret + R"("]})"),
       R"("password" : "******")"},
      {"the cut leaves two characters of the value",
       body_with(kLoggedBodyLimit - 16, R"("imToken":   ")" + secret + R"(")"),
       R"("imToken":   "******")"},
      {"the cut falls before the value",
       body_with(kLoggedBodyLimit - 13, R"("imToken":   ")" + secret + R"(")"),
       R"("imToken":   "******")"},
      {"an escaped key before the cut",
       body_with(100, R"("password":")" + secret + R"(","msg":"wrong password")"),
       R"("password":"******","msg":"wrong password")"},
      {"a number value", body_with(100, R"("avRoomCheckSum":)" + std::string(12, 'Q') + ","),
       R"("avRoomCheckSum":"******",)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.body.size(), kLoggedBodyLimit);
    const std::string logged = MaskedBodyForLog(c.body);
    EXPECT_EQ(logged.find('Q'), std::string::npos) << logged.substr(logged.size() - 200);
    EXPECT_NE(logged.find(c.shown), std::string::npos) << logged.substr(logged.size() - 200);
    // The stars can be longer than the remnant they replace, and the size note is added at the
    // end; 64 bytes is the room allowed for both.
    EXPECT_LE(logged.size(), kLoggedBodyLimit + 64);
    EXPECT_NE(logged.find("<" + std::to_string(c.body.size()) + " bytes in all>"),
              std::string::npos);
  }
}

TEST(HttpLogTextTest, LongTextThatIsNotJsonIsShownCutUnlessItNamesACredential) {
  const std::string plain(kLoggedBodyLimit * 2, 'a');
  EXPECT_EQ(MaskedBodyForLog(plain), plain.substr(0, kLoggedBodyLimit) + "...<" +
                                         std::to_string(plain.size()) + " bytes in all>");
  // Text outside JSON has no quotes to mark where a value ends, so one credential name withholds
  // the whole body.
  const std::string naming = "token=1&password=" + plain;
  EXPECT_EQ(MaskedBodyForLog(naming),
            "<unreadable body of " + std::to_string(naming.size()) + " bytes>");
  // A credential name outside any JSON string: nothing says where its value ends.
  const std::string loose = R"({"a":1, password: "x",)" + plain;
  EXPECT_EQ(MaskedBodyForLog(loose),
            "<unreadable body of " + std::to_string(loose.size()) + " bytes>");
}

TEST(HttpLogTextTest, HeaderSafety) {
  EXPECT_TRUE(internal::IsSafeHeaderText("plain value; with: colons"));
  EXPECT_FALSE(internal::IsSafeHeaderText("a\rb"));
  EXPECT_FALSE(internal::IsSafeHeaderText("a\nb"));
  // The length argument keeps the NUL and the b; without it the string would end at the NUL and be
  // a harmless a.
  EXPECT_FALSE(internal::IsSafeHeaderText(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace ovroom
