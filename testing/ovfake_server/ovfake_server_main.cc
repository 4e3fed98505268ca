// ovfake-server: the fake meeting server as a program of its own, for host programs to run
// against. Prints its base URL and the CA file that signed its certificate, then serves until
// it gets SIGINT or SIGTERM. `ovfake-server --help` lists the flags.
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
// "meetings":[{..a scheduled meeting..}]}, with at least one user. Numbers are decimal.
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/file_read.h"
#include "common/utf.h"
#include "common/whole_number.h"
#include "testing/fake_meeting_reactions.h"
#include "testing/fake_meeting_server.h"
#include "testing/stop_signals.h"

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

// Far above any seed a test writes.
constexpr size_t kMaxSeedBytes = size_t{16} << 20;

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

bool Fail(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

// Parses `text` as JSON into `value`; false with `errors` saying why.
bool ParseJson(const std::string& text, Json::Value* value, std::string* errors) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), value, errors);
  } catch (const Json::Exception& nested_too_deep) {
    *errors = nested_too_deep.what();
    return false;
  }
}

bool ReadSeedFile(const std::string& path, Settings* settings, std::string* error) {
  std::string content;
  std::string why;
  const std::string shown = common::EscapedBytes(path);
  if (!common::ReadNamedFile(path, kMaxSeedBytes, &content, &why))
    return Fail("cannot read the seed file " + shown + ": " + why, error);
  // JSON is UTF-8 text: the reader would take other bytes into names the login never matches.
  if (!common::IsWellFormedUtf8(content))
    return Fail("the seed file " + shown + " is not UTF-8 text, as JSON is", error);
  Json::Value seed;
  std::string errors;
  if (!ParseJson(content, &seed, &errors) || !seed.isObject()) {
    return Fail("the seed file " + shown + " is not a JSON object: " + errors, error);
  }
  // A seed names the users the login accepts: without any, every user would be.
  const Json::Value& users = seed["users"];
  if (!users.isArray() || users.empty()) {
    return Fail("the seed file " + shown + " needs a \"users\" array of at least one user", error);
  }
  for (const Json::Value& user : users) {
    if (!user.isObject() || !user["username"].isString() || !user["password"].isString())
      return Fail("a seeded user needs a text \"username\" and \"password\"", error);
    ov_testing::FakeMeetingUser seeded{user["username"].asString(), user["password"].asString(),
                                       ""};
    if (user["account"].isObject()) seeded.account_ret = CompactJson(user["account"]);
    settings->users.push_back(seeded);
  }
  const Json::Value& meetings = seed["meetings"];
  if (!meetings.isNull() && !meetings.isArray())
    return Fail("the seed file's \"meetings\" must be an array", error);
  for (const Json::Value& meeting : meetings) {
    if (!meeting.isObject()) return Fail("a seeded meeting must be a JSON object", error);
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

constexpr char kUsage[] =
    "usage: ovfake-server [--port N] [--plain] [--seed FILE] [--user NAME:PASSWORD]...\n"
    "                     [--meeting ID:SUBJECT]... [--reply-code PATH:CODE]...\n"
    "                     [--expired-token TOKEN]... [--push-after-join TYPE:SUBTYPE:DATA]...\n"
    "                     [--refuse-chat-enter CODE:TIMES]\n"
    "Serves the meeting server's REST, messaging and chat-room paths on loopback, prints its\n"
    "\"url:\" and \"ca:\" lines, and runs until SIGINT or SIGTERM. Without --user or --seed it\n"
    "accepts any user name and password.\n"
    "\n"
    "  --port N                  the loopback port (default 0: one the system picks)\n"
    "  --plain                   plain HTTP instead of HTTPS\n"
    "  --seed FILE               users and meetings from a JSON file: {\"users\":[{\"username\",\n"
    "                            \"password\",\"account\":{..}}],\"meetings\":[{..}]}, at least\n"
    "                            one user (then only seeded ones)\n"
    "  --user NAME:PASSWORD      a user the password login accepts (then only seeded ones)\n"
    "  --meeting ID:SUBJECT      a scheduled meeting, ID a whole number from 1\n"
    "  --reply-code PATH:CODE    answer every request to PATH below /v1/sdk/ with envelope CODE\n"
    "  --expired-token TOKEN     refuse the token login with TOKEN as expired (401)\n"
    "  --push-after-join TYPE:SUBTYPE:DATA\n"
    "                            push this meeting command (DATA a JSON object) once a joined\n"
    "                            member's meeting is connected\n"
    "  --refuse-chat-enter CODE:TIMES\n"
    "                            answer the next TIMES chat-room entries with CODE\n"
    "  --help, -h                this text\n"
    "\n"
    "Exit status: 0 after a stop signal, 1 when it cannot serve, 2 for a wrong command line.\n";

using Parsed = common::ParsedCommandLine;

bool TakesValue(const std::string& name) {
  static const char* const kValueFlags[] = {"--port",
                                            "--seed",
                                            "--user",
                                            "--meeting",
                                            "--reply-code",
                                            "--expired-token",
                                            "--push-after-join",
                                            "--refuse-chat-enter"};
  for (const char* flag : kValueFlags) {
    if (name == flag) return true;
  }
  return false;
}

// A whole decimal number in [low, high], all of `text`.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* number) {
  return common::ParseWholeNumber(text, common::NumberForms::kDecimal, low, high, number);
}

// Takes the value of flag `name`; false with `error` set when it is not usable.
bool ApplyFlag(const std::string& name, const std::string& value, Settings* settings,
               std::string* error) {
  std::string first, second;
  int64_t number = 0;
  int64_t times = 0;
  if (name == "--port") {
    if (!ParseNumber(value, 0, 65535, &number))
      return Fail("--port takes 0 to 65535, not \"" + value + "\"", error);
    settings->port = static_cast<int>(number);
  } else if (name == "--seed") {
    return ReadSeedFile(value, settings, error);
  } else if (name == "--user") {
    if (!SplitPair(value, &first, &second)) return Fail("--user takes NAME:PASSWORD", error);
    settings->users.push_back({first, second, ""});
  } else if (name == "--meeting") {
    if (!SplitPair(value, &first, &second) || !ParseNumber(first, 1, INT64_MAX, &number))
      return Fail("--meeting takes ID:SUBJECT, ID a number from 1 to " + std::to_string(INT64_MAX) +
                      ", not \"" + value + "\"",
                  error);
    Json::Value item;
    item["rovorivUniqueId"] = Json::Value::Int64(number);
    item["rovorivId"] = first;
    item["subject"] = second;
    item["status"] = 1;
    settings->meetings.push_back(CompactJson(item));
  } else if (name == "--reply-code") {
    if (!SplitPair(value, &first, &second) || !ParseNumber(second, INT32_MIN, INT32_MAX, &number))
      return Fail("--reply-code takes PATH:CODE, not \"" + value + "\"", error);
    settings->reply_codes.emplace_back(first, static_cast<int>(number));
  } else if (name == "--expired-token") {
    settings->expired_tokens.push_back(value);
  } else if (name == "--push-after-join") {
    std::string sub_type_text, data;
    int64_t sub_type = 0;
    Json::Value object;
    std::string errors;
    if (!SplitPair(value, &first, &second) || !SplitPair(second, &sub_type_text, &data) ||
        !ParseNumber(first, INT32_MIN, INT32_MAX, &number) ||
        !ParseNumber(sub_type_text, INT32_MIN, INT32_MAX, &sub_type) ||
        !ParseJson(data, &object, &errors) || !object.isObject())
      return Fail(
          "--push-after-join takes TYPE:SUBTYPE:DATA, two numbers and a JSON object, not \"" +
              value + "\"",
          error);
    settings->pushes_after_join.push_back(
        {static_cast<int>(number), static_cast<int>(sub_type), data});
  } else if (name == "--refuse-chat-enter") {
    if (!SplitPair(value, &first, &second) || !ParseNumber(first, INT32_MIN, INT32_MAX, &number) ||
        !ParseNumber(second, 0, 1000000, &times))
      return Fail("--refuse-chat-enter takes CODE:TIMES, not \"" + value + "\"", error);
    settings->chat_refusal_code = static_cast<int>(number);
    settings->chat_refusals = static_cast<int>(times);
  } else {
    return Fail("unknown flag " + name, error);
  }
  return true;
}

// Fills `settings`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, Settings* settings, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (common::IsHelpFlag(name)) return Parsed::kHelp;
    if (name == "--plain") {
      settings->tls = false;
      continue;
    }
    if (!TakesValue(name)) {
      *error = "unknown flag " + common::EscapedBytes(name);
      return Parsed::kWrong;
    }
    std::string value;
    if (!common::TakeFlagValue(argc, argv, &i, &value, error)) return Parsed::kWrong;
    // What the server answers with is JSON text: a value that is not UTF-8 is refused here, never
    // answered with U+FFFD in its place. The seed file's name is used as given.
    if (name != "--seed" && !common::IsWellFormedUtf8(value)) {
      *error = name + " \"" + common::EscapedBytes(value) + "\" is not UTF-8 text";
      return Parsed::kWrong;
    }
    if (!ApplyFlag(name, value, settings, error)) return Parsed::kWrong;
  }
  return Parsed::kRun;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &settings, &error);
  const int status = common::AnswerCommandLine(parsed, "ovfake-server", kUsage, error);
  if (status >= 0) return status;

  const ov_testing::StopSignals stop_signals;

  std::unique_ptr<ov_testing::FakeMeetingServer> server;
  try {
    server = std::make_unique<ov_testing::FakeMeetingServer>(settings.tls, settings.port);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "ovfake-server: %s\n", failure.what());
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

  stop_signals.Wait();
  server.reset();
  return 0;
}
