// The meeting REST protocol's request and reply bases: URL composition, the common headers, the
// body hook, and the reply envelope {"code":..,"msg":..,"ret":..}.
#pragma once

#include <json/json.h>

#include <map>
#include <string>

namespace ovroom {

using HttpHeaderMap = std::map<std::string, std::string>;  // byte-wise ordered by name

class IHttpSessionRequest {
 public:
  virtual ~IHttpSessionRequest() = default;

  virtual std::string getBaseUrl() const = 0;
  virtual std::string getPath() const = 0;
  virtual std::string getPathPrefix() const = 0;
  virtual std::string getUrl() const = 0;
  virtual void getHeaders(HttpHeaderMap& headers) const = 0;
  virtual void getParams(Json::Value& params) const = 0;
  virtual int getLogLevel() const = 0;

 protected:
  virtual std::string onGetBaseUrl() const = 0;
  virtual std::string onGetPath() const = 0;
  virtual std::string onGetPathPrefix() const = 0;
  virtual std::string onGetUrl() const = 0;
  virtual std::string onGetDeviceId() const = 0;
  virtual void onGetHeaders(HttpHeaderMap& headers) const = 0;
  virtual void onGetParams(Json::Value& params) const = 0;
};

// Every request reads the kit through the kit accessor on the thread that posts it.
class HttpSessionRequestBase : public IHttpSessionRequest {
 public:
  std::string getBaseUrl() const override { return onGetBaseUrl(); }
  std::string getPath() const override { return onGetPath(); }
  std::string getPathPrefix() const override { return onGetPathPrefix(); }
  std::string getUrl() const override { return onGetUrl(); }
  // Content-Type, clientType, rovorivSdkVersion, deviceId and, while logged in, the account's
  // non-empty accountId, accountToken and appKey; then the class's own headers, which replace
  // common ones. A header whose value holds CR, LF or NUL is left out with a warning.
  void getHeaders(HttpHeaderMap& headers) const override;
  void getParams(Json::Value& params) const override { onGetParams(params); }
  int getLogLevel() const override;

 protected:
  std::string onGetBaseUrl() const override;
  std::string onGetPathPrefix() const override { return "v1/sdk"; }
  std::string onGetUrl() const override;
  std::string onGetDeviceId() const override;
  void onGetHeaders(HttpHeaderMap&) const override {}
  void onGetParams(Json::Value&) const override {}
};

class IHttpSessionResponse {
 public:
  virtual ~IHttpSessionResponse() = default;
  virtual void parse(int status, const std::string& body) = 0;
  virtual void parseRet() = 0;
};

// The reply envelope; used as it is for the calls whose reply carries nothing typed.
class HttpSessionResponseBase : public IHttpSessionResponse {
 public:
  // The code of a 200 answer whose body cannot be read: a failure to every caller that tests the
  // code, with the "Failed_parse_reply" text.
  static constexpr int kUnreadableReplyCode = -1;

  // Status 200: the body's "code", "msg" and "ret", and `parseRet` when the code is then 200; a
  // body that is not a JSON object (or whose "code" is no unsigned number) gives
  // kUnreadableReplyCode. Any other status stays the code, with the "Failed_connect_server" text.
  // Never throws.
  void parse(int status, const std::string& body) override;
  void parseRet() override {}

  int code = 0;
  Json::Value ret;
  std::string msg;
  bool parseFailed = false;  // a 200 answer whose body could not be read
};

namespace internal {
// The log texts of one request and one reply, credentials masked.
std::string RequestLogText(const std::string& url, const HttpHeaderMap& headers,
                           const Json::Value& params, int log_level);
std::string ReplyLogText(int status, const std::string& body, int log_level);
// True when a header value can go on the wire as one line.
bool IsSafeHeaderText(const std::string& text);
}  // namespace internal

}  // namespace ovroom
