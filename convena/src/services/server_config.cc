/*
 * Turns the JSON text of a private deployment into values in three outputs the caller owns.
 * ReadServerConfigRoot loads and parses the bytes and names the outcome. ReadServerConfigFile maps
 * that outcome to a log line and a result, then passes the root to the readers of the messaging
 * keys and of the nested "rovoriv" object. An absent or mistyped key leaves its output as the
 * caller had it, so defaults must be in place before the call.
 */
#include "services/server_config.h"

#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <utility>

#include "common/file_read.h"
#include "extension/path_util.h"
#include "http/http_json.h"
#include "kit_log.h"
#include "vok/vok_sdk.h"

namespace ovroom {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Returns void so that a reader can warn and leave in one `return` statement. `expected` completes
// the sentence and so brings its own article, as in "an integer".
void WarnWrongType(const std::string& key, const char* expected) {
  KIT_LOG(ALOG_LEVEL_WARN) << "server.config: \"" << key << "\" is not " << expected
                           << "; it is skipped." << ALOGEnd();
}

void ReadText(const Json::Value& object, const char* key, std::string* field) {
  const Json::Value* value = json_read::Find(object, key);
  if (!value) return;
  if (!value->isString()) return WarnWrongType(key, "a text");
  *field = value->asString();
}

// isInt also checks the range, so asInt cannot throw here: 3000000000 and 2.5 are skipped with a
// warning, while 2.0 is taken as 2.
void ReadInt(const Json::Value& object, const char* key, int* field) {
  const Json::Value* value = json_read::Find(object, key);
  if (!value) return;
  if (!value->isInt()) return WarnWrongType(key, "an integer");
  *field = value->asInt();
}

// Appends to the list, so entries already in `field` stay in front. A wrong element costs only
// itself: ["a", 5, "b"] adds "a" and "b" and warns once, with "[]" after the key to show that an
// element was meant.
void ReadTextList(const Json::Value& object, const char* key, std::list<std::string>* field) {
  const Json::Value* value = json_read::Find(object, key);
  if (!value) return;
  if (!value->isArray()) return WarnWrongType(key, "an array of texts");
  for (const Json::Value& element : *value) {
    if (element.isString()) {
      field->push_back(element.asString());
    } else {
      WarnWrongType(std::string(key) + "[]", "a text");
    }
  }
}

void ReadImFields(const Json::Value& root, vok::SDKConfig* config) {
  ReadInt(root, "hand_shake_type", &config->hand_shake_type);
  ReadInt(root, "nego_key_neca", &config->nego_key_neca);
  ReadInt(root, "comm_enca", &config->comm_enca);
  ReadText(root, "lbs", &config->lbs);
  ReadTextList(root, "lbs.backup", &config->lbs_backup);
  ReadText(root, "depo_lbs", &config->depo_lbs);
  ReadText(root, "link", &config->link);
  ReadText(root, "link_ipv6", &config->link_ipv6);
  ReadText(root, "depo_uploader", &config->depo_uploader);
  ReadText(root, "depo_uploader_host", &config->depo_uploader_host);
  ReadText(root, "module", &config->module);
  ReadInt(root, "version", &config->version);
  ReadText(root, "nego_key_enca_key_parta", &config->nego_key_enca_key_parta);
  ReadText(root, "nego_key_enca_key_partb", &config->nego_key_enca_key_partb);
  ReadInt(root, "nego_key_enca_key_version", &config->nego_key_enca_key_version);
  ReadText(root, "depo_downloader", &config->depo_downloader);
  ReadText(root, "depo_accelerate_host", &config->depo_accelerate_host);
  ReadText(root, "depo_accelerate", &config->depo_accelerate);
  ReadText(root, "probe_ipv4_url", &config->probe_ipv4_url);
  ReadText(root, "probe_ipv6_url", &config->probe_ipv6_url);
  ReadTextList(root, "httpdns_server_interface", &config->httpdns_server_interface);
}

void ReadRtcAddresses(const Json::Value& ovrtc, RtcPrivateServerAddresses* addresses) {
  ReadText(ovrtc, "channelServer", &addresses->channelServer);
  ReadText(ovrtc, "statisticsServer", &addresses->statisticsServer);
  ReadText(ovrtc, "roomServer", &addresses->roomServer);
  ReadText(ovrtc, "compatServer", &addresses->compatServer);
  ReadText(ovrtc, "depoLbsServer", &addresses->depoLbsServer);
  ReadText(ovrtc, "depoUploadSever", &addresses->depoUploadSever);
  ReadText(ovrtc, "depoTokenServer", &addresses->depoTokenServer);
  // Only true and false pass isBool; a 0 or 1 in the file is warned about and the flag keeps its
  // value.
  if (const Json::Value* ipv6 = json_read::Find(ovrtc, "useIPv6")) {
    if (ipv6->isBool()) {
      addresses->useIPv6 = ipv6->asBool();
    } else {
      WarnWrongType("useIPv6", "a boolean");
    }
  }
}

// The two keys are independent: a mistyped "serverUrl" does not stop "ovrtc" from being read.
void ReadRovoriv(const Json::Value& rovoriv, RtcPrivateServerAddresses* addresses,
                 std::string* url) {
  if (!rovoriv.isObject()) return WarnWrongType("rovoriv", "an object");
  if (const Json::Value* server_url = json_read::Find(rovoriv, "serverUrl")) {
    if (!server_url->isString()) {
      WarnWrongType("serverUrl", "a text");
    } else {
      *url = server_url->asString();
      // The empty case has to come first, because back() on an empty string is undefined. An empty
      // text has by then replaced the caller's URL. Otherwise "host/api" becomes "host/api/", and
      // "host/api/" stays as it is.
      if (url->empty()) {
        KIT_LOG(ALOG_LEVEL_WARN)
            << "server.config: \"serverUrl\" is empty; every request will fail." << ALOGEnd();
      } else if (url->back() != '/') {
        *url += '/';
      }
    }
  }
  if (const Json::Value* ovrtc = json_read::Find(rovoriv, "ovrtc")) {
    if (ovrtc->isObject()) {
      ReadRtcAddresses(*ovrtc, addresses);
    } else {
      WarnWrongType("ovrtc", "an object");
    }
  }
}

}  // namespace

// `root` is written only on kOk. A well-formed document of another kind, such as [1], ends in
// kNotAnObject just like a syntax error.
ServerConfigRead ReadServerConfigRoot(const std::string& path, Json::Value* root,
                                      std::string* errors) {
  std::string text;
  // One byte past the bound tells a file that is too large from one that just fits.
  if (!common::ReadFilePrefix(path, kMaxServerConfigBytes + 1, &text))
    return ServerConfigRead::kMissing;
  // The bound is 1048576 bytes and includes a byte-order mark, since the mark is removed only
  // afterwards.
  if (text.size() > kMaxServerConfigBytes) return ServerConfigRead::kTooLarge;
  // A text shorter than three bytes is no problem: compare stops at its end and reports a
  // difference.
  if (text.compare(0, 3, kUtf8Bom) == 0) text.erase(0, 3);

  Json::CharReaderBuilder builder;  // the library's defaults (comments allowed), nesting bounded
  // Has to be set before newCharReader, which takes its limits from the builder at that moment.
  builder["stackLimit"] = kMaxJsonNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  try {
    // The reader throws, rather than fails, on nesting past its stack limit.
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, errors) ||
        !parsed.isObject())
      return ServerConfigRead::kNotAnObject;
  } catch (const std::exception& error) {
    *errors = error.what();
    return ServerConfigRead::kNotAnObject;
  }
  *root = std::move(parsed);
  return ServerConfigRead::kOk;
}

bool ReadServerConfigFile(const std::string& path, vok::SDKConfig* im_config,
                          RtcPrivateServerAddresses* rtc_addresses, std::string* url) {
  Json::Value root;
  std::string errors;
  const ServerConfigRead read = ReadServerConfigRoot(path, &root, &errors);
  // Leaves before the switch below is touched, so without a file the messaging configuration stays
  // as the caller passed it, and nothing is logged.
  if (read == ServerConfigRead::kMissing) return false;
  // Set ahead of the size and parse checks; otherwise a damaged file would leave the same
  // configuration as an absent one.
  im_config->use_private_server = true;
  if (read == ServerConfigRead::kTooLarge) {
    KIT_LOG(ALOG_LEVEL_WARN)
        << "server.config is larger than " << static_cast<uint32_t>(kMaxServerConfigBytes)
        << " bytes; it is not read, and the messaging SDK stays in private mode without "
           "addresses."
        << ALOGEnd();
    return false;
  }
  if (read == ServerConfigRead::kNotAnObject) {
    KIT_LOG(ALOG_LEVEL_WARN)
        << "server.config is not a JSON object; the messaging SDK stays in private mode "
           "without addresses. "
        << errors << ALOGEnd();
    return false;
  }
  ReadImFields(root, im_config);
  // Without "rovoriv" the URL and the media addresses stay untouched and the result is still true,
  // so true does not promise a URL.
  if (const Json::Value* rovoriv = json_read::Find(root, "rovoriv"))
    ReadRovoriv(*rovoriv, rtc_addresses, url);
  return true;
}

bool ReadServerConfig(vok::SDKConfig* im_config, RtcPrivateServerAddresses* rtc_addresses,
                      std::string* url) {
  // The file name is appended without a separator, so the directory has to end in one.
  return ReadServerConfigFile(obase::GetExecutableDirectory() + "server.config", im_config,
                              rtc_addresses, url);
}

}  // namespace ovroom
