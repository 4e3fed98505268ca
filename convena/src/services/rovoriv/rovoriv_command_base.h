// The processor of a pushed meeting command: receivers make the processor of the command's type,
// init it with (type, subtype, content) and read its fields. Content that is not JSON, or a key
// of an unexpected type, leaves the fields at their initial values; nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace ovroom {

class ICommandHandler {
 public:
  virtual ~ICommandHandler() = default;
  virtual void init(int type, int subType, const std::string& content) = 0;
  virtual int getType() const = 0;
  virtual int getSubType() const = 0;
  virtual std::string getFromUser() const = 0;
  virtual std::string getOperUser() const = 0;
  virtual std::string getRoomCid() const = 0;
  virtual void parse() = 0;
};

class CommandProcesserBase : public ICommandHandler {
 public:
  // Stores the three values, then parses the content.
  void init(int type, int subType, const std::string& content) override;
  int getType() const override { return type; }
  int getSubType() const override { return subType; }
  std::string getFromUser() const override { return fromUser; }
  std::string getOperUser() const override { return operUser; }
  std::string getRoomCid() const override { return roomCid; }
  // The base keys of the content.
  void parse() override;

  int type = 0;
  int subType = 0;
  std::string fromUser;
  std::string operUser;
  std::string roomCid;
  std::string content;
  unsigned muteAudio = 1;
  unsigned muteVideo = 1;
  bool isFocus = false;
  std::string userId;
  std::string nick;
  bool screenSharing = false;
  unsigned joinControlType = 1;
  uint64_t operUserAvRoomUid = 0;

 protected:
  // The content as a JSON object; false (and `root` untouched) when it is none.
  bool readContent(Json::Value* root) const;
  void parseBase(const Json::Value& root);
};

}  // namespace ovroom
