// ovfake-server: the fake meeting server as a program of its own, for host programs to run
// against. Prints its base URL and the CA file that signed its certificate, then serves until
// it gets SIGINT or SIGTERM.
//
//   ovfake-server [--port N] [--plain] [--seed FILE] [--user NAME:PASSWORD]...
//                 [--meeting UNIQUE_ID:SUBJECT]... [--reply-code PATH:CODE]...
//                 [--expired-token TOKEN]... [--push-after-join TYPE:SUBTYPE:DATA]...
//                 [--refuse-chat-enter CODE:TIMES]
//
// --reply-code answers every request to a path below "/v1/sdk/" (a REST or a command path, e.g.
// "rovoriv/control/host:401") with that envelope code; --expired-token refuses "account/login"
// with that account token (401). --push-after-join pushes that meeting command (DATA a JSON
// object) to the logged-in IM accounts once a joined member's meeting is connected; "POST
// /control/push" with {"type","subType","data"} pushes one at any time. Accepted screen-share,
// whiteboard, live and nickname commands are followed by the push the real server sends.
//
// --refuse-chat-enter answers the next TIMES entries into any chat room with CODE.
//
// A seed file is one JSON object: {"users":[{"username","password","account":{..}}],
// "meetings":[{..a scheduled meeting..}]}.
#include <json/json.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_meeting_reactions.h"
#include "testing/fake_meeting_server.h"

namespace {

struct Settings {
  int port = 0;
  bool tls = true;
  std::vector<ov_testing::FakeMeetingUser> users;
  std::vector<std::string> meetings;
  std::vector<std::pair<std::string, int>> reply_codes;
  std::vector<std::string> expired_tokens;
  struct Command {
    int type;
    int sub_type;
    std::string data;
  };
  std::vector<Command> pushes_after_join;
  int chat_refusal_code = 0;
  int chat_refusals = 0;
};

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "ovfake-server: %s\n", message.c_str());
  return false;
}

bool ReadSeedFile(const std::string& path, Settings* settings) {
  std::ifstream file(path);
  if (!file) return Fail("cannot read the seed file " + path);
  std::stringstream text;
  text << file.rdbuf();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value seed;
  std::string errors;
  const std::string content = text.str();
  if (!reader->parse(content.data(), content.data() + content.size(), &seed, &errors) ||
      !seed.isObject()) {
    return Fail("the seed file is not a JSON object: " + errors);
  }
  const Json::Value& users = seed["users"];
  for (const Json::Value& user : users.isArray() ? users : Json::Value(Json::arrayValue)) {
    if (!user.isObject() || !user["username"].isString() || !user["password"].isString())
      return Fail("a seeded user needs a text \"username\" and \"password\"");
    ov_testing::FakeMeetingUser seeded{user["username"].asString(), user["password"].asString(),
                                       ""};
    if (user["account"].isObject()) seeded.account_ret = CompactJson(user["account"]);
    settings->users.push_back(seeded);
  }
  const Json::Value& meetings = seed["meetings"];
  for (const Json::Value& meeting : meetings.isArray() ? meetings : Json::Value(Json::arrayValue)) {
    if (!meeting.isObject()) return Fail("a seeded meeting must be a JSON object");
    settings->meetings.push_back(CompactJson(meeting));
  }
  return true;
}

bool SplitPair(const std::string& text, std::string* first, std::string* second) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  *first = text.substr(0, colon);
  *second = text.substr(colon + 1);
  return true;
}

const char kUsage[] =
    "usage: ovfake-server [--port N] [--plain] [--seed FILE] [--user NAME:PASSWORD]... "
    "[--meeting ID:SUBJECT]... [--reply-code PATH:CODE]... [--expired-token TOKEN]... "
    "[--push-after-join TYPE:SUBTYPE:DATA]... [--refuse-chat-enter CODE:TIMES]";

bool ParseArguments(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    std::string first, second;
    if (argument == "--help") {
      std::printf("%s\n", kUsage);
      std::exit(0);
    } else if (argument == "--plain") {
      settings->tls = false;
    } else if (argument == "--port" && has_value) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Fail("--port takes 0 to 65535");
      settings->port = static_cast<int>(port);
    } else if (argument == "--seed" && has_value) {
      if (!ReadSeedFile(argv[++i], settings)) return false;
    } else if (argument == "--user" && has_value && SplitPair(argv[++i], &first, &second)) {
      settings->users.push_back({first, second, ""});
    } else if (argument == "--meeting" && has_value && SplitPair(argv[++i], &first, &second)) {
      Json::Value item;
      item["rovorivUniqueId"] = Json::Value::UInt64(std::strtoull(first.c_str(), nullptr, 10));
      item["rovorivId"] = first;
      item["subject"] = second;
      item["status"] = 1;
      settings->meetings.push_back(CompactJson(item));
    } else if (argument == "--reply-code" && has_value && SplitPair(argv[++i], &first, &second)) {
      char* end = nullptr;
      const long code = std::strtol(second.c_str(), &end, 10);
      if (second.empty() || *end != '\0') return Fail("--reply-code takes PATH:CODE");
      settings->reply_codes.emplace_back(first, static_cast<int>(code));
    } else if (argument == "--expired-token" && has_value) {
      settings->expired_tokens.push_back(argv[++i]);
    } else if (argument == "--push-after-join" && has_value) {
      const std::string value = argv[++i];
      char* end = nullptr;
      const long type = std::strtol(value.c_str(), &end, 10);
      char* sub_end = nullptr;
      const long sub_type = *end == ':' ? std::strtol(end + 1, &sub_end, 10) : 0;
      if (*end != ':' || !sub_end || *sub_end != ':')
        return Fail("--push-after-join takes TYPE:SUBTYPE:DATA");
      settings->pushes_after_join.push_back(
          {static_cast<int>(type), static_cast<int>(sub_type), std::string(sub_end + 1)});
    } else if (argument == "--refuse-chat-enter" && has_value &&
               SplitPair(argv[++i], &first, &second)) {
      char* code_end = nullptr;
      char* times_end = nullptr;
      const long code = std::strtol(first.c_str(), &code_end, 10);
      const long times = std::strtol(second.c_str(), &times_end, 10);
      if (*code_end != '\0' || second.empty() || *times_end != '\0' || times < 0 || times > 1000000)
        return Fail("--refuse-chat-enter takes CODE:TIMES");
      settings->chat_refusal_code = static_cast<int>(code);
      settings->chat_refusals = static_cast<int>(times);
    } else {
      return Fail("unknown or incomplete argument " + argument + "; " + kUsage);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, &settings)) return 2;

  // Blocked before any thread starts, so only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<ov_testing::FakeMeetingServer> server;
  try {
    server = std::make_unique<ov_testing::FakeMeetingServer>(settings.tls, settings.port);
  } catch (const std::exception& error) {
    Fail(error.what());
    return 1;
  }
  for (const auto& user : settings.users) server->SeedUser(user);
  for (const auto& meeting : settings.meetings) server->SeedMeeting(meeting);
  ov_testing::FakeMeetingReactions::Install(server.get());
  for (const auto& [path, code] : settings.reply_codes) {
    ov_testing::FakeMeetingReply reply;
    reply.code = code;
    reply.msg = "scripted reply";
    reply.ret_json.clear();
    server->SetReply(path, reply);
  }
  for (const std::string& token : settings.expired_tokens) server->ExpireAccountToken(token);
  for (const auto& command : settings.pushes_after_join)
    server->PushAfterJoin(command.type, command.sub_type, command.data);
  if (settings.chat_refusals > 0)
    server->chat_rooms().RefuseEnter(settings.chat_refusal_code, settings.chat_refusals);

  std::printf("url: %s\n", server->BaseUrl().c_str());
  std::printf("ca: %s\n", settings.tls ? ov_testing::FakeMeetingServer::CaFile().c_str() : "");
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server.reset();
  return 0;
}
