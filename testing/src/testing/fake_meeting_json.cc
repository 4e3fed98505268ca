#include "testing/fake_meeting_json.h"

#include <chrono>
#include <memory>

namespace ov_testing {
namespace {

// The kit's own bound: deeper requests are refused rather than read on the server's stack.
constexpr int kMaxJsonNesting = 256;

}  // namespace

bool ParseJsonObject(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxJsonNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), value, &errors) &&
           value->isObject();
  } catch (const Json::Exception&) {  // nesting past the limit
    return false;
  }
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

int64_t NowEpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ov_testing
