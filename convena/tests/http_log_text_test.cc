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
  EXPECT_EQ(internal::ReplyLogText(200, body, 1),
            R"(Post http request reply, response code: 200, content: {"code":200,"ret":{)"
            R"("accountToken":"******","avRoomCheckSum":"******","imToken":"******",)"
            R"("live":{"password":"******","pushUrl":"******"},"wbToken":"******","x":1}})");
}

TEST(HttpLogTextTest, UnreadableBodiesNamingCredentialsAreNotShown) {
  EXPECT_EQ(internal::ReplyLogText(502, "<html>Bad gateway</html>", 1),
            "Post http request reply, response code: 502, content: <html>Bad gateway</html>");
  EXPECT_EQ(internal::ReplyLogText(200, R"({"accountToken":"cut off)", 1),
            "Post http request reply, response code: 200, content: <unreadable body of 24 bytes>");
}

TEST(HttpLogTextTest, HeaderSafety) {
  EXPECT_TRUE(internal::IsSafeHeaderText("plain value; with: colons"));
  EXPECT_FALSE(internal::IsSafeHeaderText("a\rb"));
  EXPECT_FALSE(internal::IsSafeHeaderText("a\nb"));
  EXPECT_FALSE(internal::IsSafeHeaderText(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace ovroom
