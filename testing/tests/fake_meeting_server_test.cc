/*
 * Drives the fake meeting server over real loopback sockets and compares its answers with the
 * exact JSON expected. The helpers build on one another: one does a raw HTTP exchange, one cuts
 * out the body, and two more log in to the messaging part and poll it by session. Tests of held
 * polls and held replies put the blocking request on a second thread, wait until the server
 * reports it as held, act, and then join before reading what the thread stored. That order keeps
 * the outcome independent of thread timing.
 */
#include "testing/fake_meeting_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_meeting_json.h"

namespace ov_testing {
namespace {

// One plain HTTP/1.1 exchange; the whole answer as sent.
std::string Exchange(int port, const std::string& method, const std::string& target,
                     const std::string& body = "", const std::string& headers = "") {
  // Each exchange uses a connection of its own, so nothing carries over between requests but what
  // the server itself keeps.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // `headers` is pasted in as it stands, so each header in it must bring its own line end.
  // Content-Length is sent for an empty body too, as 0.
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Reading goes on until the peer closes or an error comes, so a request the server holds blocks
  // the caller for as long as it is held.
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, got);
  ::close(fd);
  return answer;
}

// What follows the blank line after the headers; empty when there is no blank line, as when the
// server hung up without an answer.
std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(FakeMeetingServerTest, SeededUsersNeedTheSaltedDigestAndSeededMeetingsFormTheList) {
  FakeMeetingServer server(false);
  server.SeedUser({"alice", "secret", R"({"accountId":"acc-alice"})"});
  server.SeedMeeting(R"({"rovorivUniqueId":7,"subject":"Weekly"})");
  const struct {
    const char* name;
    std::string body;
    // Empty for the login that must succeed, where the account id is looked for instead of
    // comparing the whole body.
    std::string expected;
  } cases[] = {
      // md5hex("secretWx8r")
      {"right digest", R"({"username":"alice","password":"a79dfa789ec83ef5425755014dd32236"})", ""},
      {"clear password", R"({"username":"alice","password":"secret"})",
       R"({"code":401,"msg":"wrong user name or password"})"},
      {"unknown user", R"({"username":"bob","password":"x"})",
       R"({"code":401,"msg":"wrong user name or password"})"},
      {"not JSON", "garbage", R"({"code":400,"msg":"unreadable body"})"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string body = Body(Exchange(server.transport().port(), "POST",
                                           "/v1/sdk/account/loginByUsernamePassword", entry.body));
    if (entry.expected.empty()) {
      EXPECT_NE(body.find(R"("accountId":"acc-alice")"), std::string::npos) << body;
    } else {
      EXPECT_EQ(body, entry.expected);
    }
  }
  // The list holds the one seeded meeting, its fields carried over as they were given.
  EXPECT_EQ(
      Body(Exchange(server.transport().port(), "POST", "/v1/sdk/rovoriv/schedule/list", "{}")),
      R"({"code":200,"msg":"success","ret":{"rovorivList":[{"rovorivUniqueId":7,)"
      R"("subject":"Weekly"}]}})");
}

TEST(FakeMeetingServerTest, PollReturnsQueuedItemsAndAProbeDoesNotWait) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  // %2D is an escaped hyphen, so this probe and the later poll name the same account, a-1. With a
  // wait of 0 an empty queue is answered with an empty list.
  EXPECT_EQ(Body(Exchange(port, "GET", "/im/poll?accid=a%2D1&wait_ms=0")),
            R"({"code":200,"items":[]})");
  server.PushMessage("a-1", "hello", "srv");
  server.PushKickout("a-1", 4, 2);
  // Both pushes come in one answer, in the order they were made.
  EXPECT_EQ(Body(Exchange(port, "GET", "/im/poll?accid=a-1&wait_ms=5000")),
            R"({"code":200,"items":[{"body":"hello","kind":"msg","sender":"srv"},)"
            R"({"clientType":4,"kind":"kickout","reason":2}]})");
}

// The session an IM login opens, as its reply names it.
std::string ImLogin(int port, const std::string& accid) {
  const std::string body =
      Body(Exchange(port, "POST", "/im/login", R"({"accid":")" + accid + R"(","token":"t"})"));
  const std::string key = R"("session":")";
  const size_t start = body.find(key);
  // An empty result stands for a reply without a session, which a caller can assert on.
  if (start == std::string::npos) return "";
  // The key is 11 characters long. In `"session":"s1"` with start 0, the value begins at 11 and
  // its closing quote is at 13, so the length is 13 - 0 - 11 = 2.
  return body.substr(start + key.size(), body.find('"', start + key.size()) - start - key.size());
}

std::string Poll(int port, const std::string& accid, const std::string& session,
                 int wait_ms = 5000) {
  return Body(Exchange(
      port, "GET",
      "/im/poll?accid=" + accid + "&session=" + session + "&wait_ms=" + std::to_string(wait_ms)));
}

TEST(FakeMeetingServerTest, APollLeftFromAnEndedSessionTakesNothingFromTheNextOne) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  // The first run of the account: its poll is still held when its session ends, as when the
  // client went away without waiting for it.
  const std::string first = ImLogin(port, "a-1");
  ASSERT_FALSE(first.empty());
  std::string left_poll;
  // The poll blocks, so it needs a thread of its own; `left_poll` is read only after the join.
  std::thread poller([&] { left_poll = Poll(port, "a-1", first, 20000); });
  // Without this wait the logout could overtake the poll, which would then reach a session already
  // ended and not test a held one.
  ASSERT_TRUE(server.WaitForPoll("a-1"));
  Exchange(port, "POST", "/im/logout", R"({"accid":"a-1","session":")" + first + R"("})");
  poller.join();  // ended by the logout, not by its 20 s
  EXPECT_EQ(left_poll, R"({"code":410,"msg":"session ended"})");
  EXPECT_TRUE(server.ImAccounts().empty());

  // The next run: what is pushed now is its own, and the ended session gets nothing.
  const std::string second = ImLogin(port, "a-1");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  server.PushMessage("a-1", "for the second run", "srv");
  // The ended session asks first: if it could still take the message, the poll of the second
  // session below would come back without it.
  EXPECT_EQ(Poll(port, "a-1", first), R"({"code":410,"msg":"session ended"})");
  EXPECT_EQ(Poll(port, "a-1", second),
            R"({"code":200,"items":[{"body":"for the second run","kind":"msg","sender":"srv"}]})");
}

TEST(FakeMeetingServerTest, EveryOpenSessionOfAnAccountGetsItsPushes) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  const std::string one = ImLogin(port, "a-1");
  const std::string two = ImLogin(port, "a-1");
  // Two sessions are open, yet the account is listed once.
  EXPECT_EQ(server.ImAccounts(), std::vector<std::string>{"a-1"});
  server.PushKickout("a-1", 4, 2);
  const std::string kickout =
      R"({"code":200,"items":[{"clientType":4,"kind":"kickout","reason":2}]})";
  // One push was made, and each session has its own copy: the first poll does not use up what the
  // second is to get.
  EXPECT_EQ(Poll(port, "a-1", one), kickout);
  EXPECT_EQ(Poll(port, "a-1", two), kickout);
  // A session of another account's name is not this account's.
  EXPECT_EQ(Poll(port, "b-2", one), R"({"code":410,"msg":"session ended"})");
  // The account stays logged in until its last session ends.
  Exchange(port, "POST", "/im/logout", R"({"accid":"a-1","session":")" + one + R"("})");
  EXPECT_EQ(server.ImAccounts(), std::vector<std::string>{"a-1"});
  Exchange(port, "POST", "/im/logout", R"({"accid":"a-1","session":")" + two + R"("})");
  EXPECT_TRUE(server.ImAccounts().empty());
}

TEST(FakeMeetingServerTest, StoppingTheServerEndsAHeldPoll) {
  // Held by pointer so that the test can destroy the server while the poll is still open.
  auto server = std::make_unique<FakeMeetingServer>(false);
  const int port = server->transport().port();
  std::string answer;
  // This poll names no wait_ms, so the server's own default wait applies.
  std::thread poller([&] { answer = Exchange(port, "GET", "/im/poll?accid=a-1"); });
  ASSERT_TRUE(server->WaitForPoll("a-1"));
  // The clock starts once the poll is known to be held, so the time taken covers the stop and the
  // join alone. Five seconds leaves room for a slow machine and is still far below the poll's own
  // wait.
  const auto before = std::chrono::steady_clock::now();
  server.reset();
  poller.join();
  // The poller is answered or hung up on at once, not after the poll's 25 s.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(FakeMeetingServerTest, CommandPathsAnswerTheEnvelopeAndExpiredTokensAreRefused) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  for (const std::string& path : FakeMeetingServer::KnownCommandPaths()) {
    SCOPED_TRACE(path);
    const std::string body = Body(Exchange(port, "POST", "/v1/sdk/" + path, "{}"));
    // Position 0 means the body begins with the success envelope; what follows it may differ from
    // path to path.
    EXPECT_EQ(0u, body.find(R"({"code":200,"msg":"success")"));
  }
  EXPECT_NE(std::string::npos,
            Body(Exchange(port, "POST", "/v1/sdk/rovoriv/info", "{}")).find(R"("avRoomUid":42)"));

  server.ExpireAccountToken("old-token");
  // The token travels in a header and the body stays empty, so the two logins below differ in the
  // token alone.
  const auto login = [&](const std::string& token) {
    return Body(
        Exchange(port, "POST", "/v1/sdk/account/login", "", "accountToken: " + token + "\r\n"));
  };
  EXPECT_EQ(0u, login("fresh-token").find(R"({"code":200,)"));
  EXPECT_EQ(R"({"code":401,"msg":"account token expired"})", login("old-token"));
}

TEST(FakeMeetingServerTest, AHeldReplyKeepsWhatTheServerSaidWhenItWasAsked) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  // The same request each time, so a difference between answers comes from the server's state or
  // from the hold.
  const auto ask = [port] {
    return Body(Exchange(port, "POST", "/v1/sdk/rovoriv/info", "{}", "accountId: acc-1\r\n"));
  };
  // The first request passes, the second is held, the third passes again.
  server.HoldReplies("rovoriv/info", 1, 2);
  EXPECT_NE(std::string::npos, ask().find(R"("audio":1)"));
  std::string held;
  std::thread asking([&] { held = ask(); });
  // Once the reply is held its contents are settled, so the change made below comes after the
  // server has put the answer together.
  ASSERT_TRUE(server.transport().WaitForHeld(1));
  // The meeting changes while the answer waits; the next request sees the change at once.
  server.SetMemberMedia("acc-1", "audio", 2);
  // The third request is answered while the second is still held, so a held reply does not block
  // later ones.
  EXPECT_NE(std::string::npos, ask().find(R"("audio":2)"));
  server.transport().ReleaseHeld(1);
  asking.join();
  // The answer arrives after the change but still has the audio value 1 from before it.
  EXPECT_NE(std::string::npos, held.find(R"("audio":1)")) << held;
  EXPECT_EQ(0u, server.transport().HeldCount());
}

// A host change names the new host in the meeting information and moves the host's role; a
// member removed from the meeting and listed again comes back with the record it is given.
TEST(FakeMeetingServerTest, AHostChangeMovesTheRoleAndARemovedMemberComesBackAnew) {
  FakeMeetingServer server(false);
  const int port = server.transport().port();
  // The member joins with role 1 and audio 1. Both are changed before the removal, so that a
  // leftover of either would show when the member comes back.
  server.AddMember(R"({"accountId":"acc-2","avRoomUid":43,"audio":1,"roleType":1})");
  server.SetMemberMedia("acc-2", "audio", 2);
  ASSERT_EQ("fake-account", server.HostAccountId());
  server.ChangeHost("acc-2");
  EXPECT_EQ("acc-2", server.HostAccountId());
  Json::Value info;
  ASSERT_TRUE(ParseJsonObject(
      Body(Exchange(port, "POST", "/v1/sdk/rovoriv/info", "{}", "accountId: fake-account\r\n")),
      &info));
  EXPECT_EQ("acc-2", info["ret"]["rovoriv"]["hostAccountId"].asString());
  // The account that asks comes first, here the former host, now with role 1; acc-2 follows with
  // role 2.
  EXPECT_EQ(1, info["ret"]["members"][0]["roleType"].asInt());
  EXPECT_EQ(2, info["ret"]["members"][1]["roleType"].asInt());
  // The server's own view must agree with the reply: the former host is read through OwnMember,
  // while acc-2 is the first entry of Members.
  EXPECT_EQ(1, server.OwnMember("fake-account")["roleType"].asInt());
  EXPECT_EQ(2, server.Members()[0]["roleType"].asInt());

  server.RemoveMember("acc-2");
  EXPECT_TRUE(server.Members().empty());
  server.AddMember(R"({"accountId":"acc-2","avRoomUid":50,"audio":1,"roleType":1})");
  // Before its removal acc-2 had audio 2 and role 2; finding 1 for both shows that the new record
  // replaced the old one.
  EXPECT_EQ(1, server.Members()[0]["audio"].asInt());
  EXPECT_EQ(1, server.Members()[0]["roleType"].asInt());
}

}  // namespace
}  // namespace ov_testing
