// The account of the logged-in user as the host sees it.
//
// ABI notes for hosts: every text is returned by value; the record is shared through
// std::shared_ptr<IOVAccountInfo> and stays valid as long as the host holds it, also after a new
// login replaced it in the kit. The interface is header-only: a host needs no symbol of the
// library to use it.
#pragma once

#include <string>

namespace ovroom {

class IOVAccountInfo {
 public:
  virtual ~IOVAccountInfo() {}

  virtual std::string getMobile() const = 0;
  virtual std::string getAccountId() const = 0;
  virtual std::string getAccountToken() const = 0;
  virtual std::string getAppKey() const = 0;
  virtual std::string getPersonalRovorivId() const = 0;
  // Always true.
  virtual bool isValid() const = 0;
  virtual std::string getShortId() const = 0;
  virtual std::string getNickname() const = 0;
};

}  // namespace ovroom
