// The reply envelope of a meeting command: {"code", "msg", "ret"}.
#pragma once

#include <json/json.h>

#include <string>

namespace ovroom {

class ICommandResponse {
 public:
  virtual ~ICommandResponse() = default;
  virtual void parse(int status, const std::string& body) = 0;
};

class CommandResponseBase : public ICommandResponse {
 public:
  // Status 200: the body's "code" (0 when absent), "msg" and "ret" (styled, see keepsRetText); a
  // body that is not a JSON object, or whose "code" is no unsigned number, gives code 200 with
  // the "Failed_parse_reply" text. Any other status gives status + 10000 with the
  // "Failed_connect_server" text. Never throws.
  void parse(int status, const std::string& body) override;

  int code = 0;
  int status = 0;
  std::string ret;
  std::string msg;

 protected:
  // "ret" as parsed (null when there was none): readers of a large reply take it from here
  // rather than parsing `ret` again.
  const Json::Value& parsedRet() const { return parsedRet_; }
  // Whether `parse` also writes `ret`; a reply whose readers take parsedRet() spares it, as
  // writing a large meeting's "ret" styled cost more than parsing it.
  virtual bool keepsRetText() const { return true; }

 private:
  Json::Value parsedRet_;
};

}  // namespace ovroom
