#pragma once

#include <string>

namespace ov_steadi {

// Message-statistics settings from the LBS answer.
struct MsgStatInfo {
  MsgStatInfo();

  // {"msg_stat_info": {"desc": ..., "msg_stat_info_api": ..., "msg_stat_info_enable": "true",
  // "msg_stat_info_host": ...}}
  std::string ToJson() const;
  // Anything but that form leaves the object unchanged.
  void Parse(const std::string& text);

  bool enabled = false;
  std::string host;
  std::string api = "/statics/report/im/sdk/msgreceived";
  std::string desc = "online";
};

}  // namespace ov_steadi
