/*
 * Tests HTTP in two layers. The transport tests send real requests to a scripted server on the
 * loopback interface and check both what the server recorded and what came back; they use CWinHttp
 * directly where the error code matters, as the response object of a transfer is checked by its
 * status. The HttpClient tests check queueing, callbacks, stop and restart, mostly with a
 * requestor that records requests and leaves the answering to the test. Trust anchors and the
 * general body limit are set through free functions and outlive one request, so tests that change
 * them set them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ov_base/at_exit_manager.h"
#include "ov_base/log.h"
#include "ov_base/network/http_client.h"
#include "ov_base/network/http_request_win.h"
#include "ov_base/steadi_object.h"
#include "ov_base/string_utils.h"
#include "platform/winhttp/winhttp.h"
#include "testing/loopback_http_server.h"
#include "testing/temp_dir.h"

namespace OCBASE {
namespace network {
namespace {

using ov_testing::LoopbackHttpServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// A name with an empty label fails in the local resolver without any query leaving the machine.
constexpr char kUnresolvableHost[] = "unresolvable..test";

// Gives every status but 200 the same reason text; the tests look at the number.
ScriptedHttpReply Reply(int status, const std::string& body) {
  ScriptedHttpReply reply;
  reply.status = status;
  reply.reason = status == 200 ? "OK" : "Other";
  reply.body = body;
  return reply;
}

int ClosedPort() {
  // A port that was just free: nothing listens there any more.
  LoopbackHttpServer server;
  // The port is read before the server is destroyed on return.
  return server.port();
}

std::shared_ptr<const HttpResponse> RunTransfer(const std::shared_ptr<HttpRequest>& request) {
  std::shared_ptr<const HttpResponse> result;
  // The completion writes to a local by reference, which relies on Transfer calling it before it
  // returns. Without a call the result stays null.
  HttpRequestWin::Transfer(
      request, [&](const std::shared_ptr<const HttpResponse>& response) { result = response; });
  return result;
}

// Type 0 goes out as GET; the tests below see types 1 and 5 go out as POST.
std::shared_ptr<HttpRequest> NewRequest(const std::string& url, int type) {
  auto request = std::make_shared<HttpRequest>();
  request->url = url;
  request->type = type;
  request->time_out = 7000;
  return request;
}

// Makes the test certificate authority trusted for each test, so that https to the loopback server
// can be verified.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winhttp::SetTrustAnchorsForTesting(ov_testing::TestCertificates::Get().ca_file);
  }
  void TearDown() override { winhttp::SetTrustAnchorsForTesting(""); }
};

TEST_F(TransportTest, GetSendsTheDefaultHeadersAndReadsTheAnswer) {
  LoopbackHttpServer server;
  server.Handle("/get", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, "hello");
    reply.headers = {{"Content-Type", "text/plain"},
                     {"Location", "http://127.0.0.1:1/x"},
                     {"Date", "Mon, 14 Dec 2026 08:00:00 GMT"}};
    return reply;
  });
  auto request = NewRequest(server.BaseUrl() + "/get?a=1", 0);
  // Two names that differ only in case, to show how they are matched against the default headers.
  request->headers = {{"X-Custom", "v"}, {"User-Agent", "mine"}, {"user-agent", "lower"}};
  auto response = RunTransfer(request);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->ok);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  // Split at the first colon only: values with a colon arrive, with their leading blank.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", " text/plain"},
      {"Location", " http://127.0.0.1:1/x"},
      {"Date", " Mon, 14 Dec 2026 08:00:00 GMT"}};
  for (const auto& header : expected) {
    EXPECT_NE(std::find(response->headers.begin(), response->headers.end(), header),
              response->headers.end())
        << header.first;
  }
  // Exactly one request arrived, so nothing was sent twice and index 0 is the request under test.
  ASSERT_EQ(server.RequestCount(), 1u);
  const RecordedHttpRequest sent = server.Requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/get?a=1");
  EXPECT_EQ(sent.Header("X-Custom"), "v");
  EXPECT_EQ(sent.Header("Accept"), "*/*");
  EXPECT_EQ(sent.Header("Connection"), "Keep-Alive");
  EXPECT_EQ(sent.Header("Accept-Language"), "zh-CN,zh;q=0.9");
  // Names compare exactly: "User-Agent" replaces the default, "user-agent" is another line.
  EXPECT_EQ(sent.HeaderCount("User-Agent"), 2);
  EXPECT_EQ(sent.Header("User-Agent"), "mine");
  EXPECT_EQ(sent.body, "");
  // A GET without a body announces no length at all, unlike the empty POST in the next test.
  EXPECT_EQ(sent.HeaderCount("Content-Length"), 0);
}

TEST_F(TransportTest, PostSendsExactlyItsBody) {
  LoopbackHttpServer server;
  server.Handle("/post", [](const RecordedHttpRequest& r) { return Reply(200, "got " + r.body); });
  auto request = NewRequest(server.BaseUrl() + "/post", 5);  // never set: goes out as POST
  const std::string body = "{\"k\": \"v\"}";
  // The body is copied by its length, not up to a terminator.
  request->body.assign(body.begin(), body.end());
  auto response = RunTransfer(request);
  EXPECT_EQ(response->body, "got " + body);
  const RecordedHttpRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.Header("Content-Length"), std::to_string(body.size()));
  // No "Expect" header means the body is sent without first asking the server for permission.
  EXPECT_EQ(sent.HeaderCount("Expect"), 0);
  // No content type is made up for the caller; one that needs it must add the header.
  EXPECT_EQ(sent.HeaderCount("Content-Type"), 0);

  auto empty = NewRequest(server.BaseUrl() + "/post", 1);
  RunTransfer(empty);
  // An empty POST still announces a length of 0, so the server does not have to guess whether a
  // body follows.
  EXPECT_EQ(server.Requests().at(1).Header("Content-Length"), "0");
}

TEST_F(TransportTest, ErrorCodesAndStatusZero) {
  // Code 3 is a name that does not resolve and 4 a refused connection. Code 2 is a URL that is
  // turned down: one without a host, one with another scheme, and one whose port is above 65535.
  struct Case {
    std::string url;
    int error;
  } cases[] = {
      {std::string("http://") + kUnresolvableHost + "/x", 3},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 4},
      {"http:///x", 2},
      {"ftp://127.0.0.1/x", 2},
      {"http://127.0.0.1:99999/x", 2},
  };
  for (const auto& c : cases) {
    CWinHttp http;
    http.SetTimeouts(7000, 2000, 2000);
    EXPECT_EQ(http.Request(c.url, false, "", ""), "") << c.url;
    EXPECT_EQ(http.GetErrorCode(), c.error) << c.url;
    EXPECT_EQ(http.GetStatusCode(), 0) << c.url;
    // The same URL through the upper layer: the code is not visible there, and a failure shows as
    // status 0 with no headers and an empty body.
    auto response = RunTransfer(NewRequest(c.url, 0));
    EXPECT_FALSE(response->ok);
    EXPECT_EQ(response->status, 0);
    EXPECT_TRUE(response->headers.empty());
    EXPECT_EQ(response->body, "");
  }
}

// A URL or header that is not UTF-8 has no UTF-16 form: the request fails and is never sent with
// U+FFFD in place of its bytes (to another path or server).
TEST_F(TransportTest, AUrlOrHeaderThatIsNotUtf8IsNeverSent) {
  LoopbackHttpServer server;
  // Answers on the path without the odd byte, so a request that had merely lost the byte would be
  // served and noticed.
  server.Handle("/caf", [](const RecordedHttpRequest&) { return Reply(200, "reached"); });
  // 0xE9 announces a three-byte UTF-8 sequence, but the needed continuation bytes do not follow.
  // It stands once in the URL and once in a header, with the other part valid.
  for (const std::pair<std::string, std::string>& c :
       {std::pair<std::string, std::string>{server.BaseUrl() + "/caf\xE9", ""},
        {server.BaseUrl() + "/caf", "X-Name: caf\xE9\r\n"}}) {
    CWinHttp http;
    http.SetTimeouts(7000, 2000, 2000);
    EXPECT_EQ(http.Request(c.first, false, c.second, ""), "") << c.first;
    EXPECT_EQ(http.GetErrorCode(), 2) << c.first;
  }
  // Counts what reached the server in both rounds, so it covers the header case, where the URL
  // itself is fine.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(TransportTest, NoAnswerAndBrokenBodies) {
  LoopbackHttpServer server;
  server.Handle("/silent", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.close_without_answer = true;
    return reply;
  });
  server.Handle("/cut", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, std::string(1000, 'b'));
    // Breaks off inside the announced body, after status and headers have arrived.
    reply.truncate_body = true;
    return reply;
  });
  server.Handle("/missing", [](const RecordedHttpRequest&) { return Reply(404, "nope"); });
  CWinHttp silent;
  silent.Request(server.BaseUrl() + "/silent", false, "", "");
  // A connection closed without an answer gives code 1, not the 4 of a failed connect, because the
  // connection itself was made.
  EXPECT_EQ(silent.GetErrorCode(), 1);
  EXPECT_EQ(silent.GetStatusCode(), 0);

  auto cut = RunTransfer(NewRequest(server.BaseUrl() + "/cut", 0));
  // The ok flag follows the status and not the body, so a caller cannot tell from it that a body
  // was cut off.
  EXPECT_TRUE(cut->ok);  // the status stays, the body is lost
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->body, "");
  EXPECT_FALSE(cut->headers.empty());

  auto missing = RunTransfer(NewRequest(server.BaseUrl() + "/missing", 0));
  // An error status clears the flag but keeps the body, which may explain the error.
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "nope");
}

TEST_F(TransportTest, ASilentServerFailsTheWaitForTheResponse) {
  LoopbackHttpServer server;
  server.Handle("/slow", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, "late");
    reply.delay_ms = 8000;  // well past the 2000 ms receive wait; ends when the server stops
    return reply;
  });
  CWinHttp http;
  http.SetTimeouts(7000, 2000, 2000);
  EXPECT_EQ(http.Request(server.BaseUrl() + "/slow", false, "", ""), "");
  // The same code as for a connection closed without an answer: in both cases the request went out
  // and no response came.
  EXPECT_EQ(http.GetErrorCode(), 1);
  EXPECT_EQ(http.GetStatusCode(), 0);
}

TEST_F(TransportTest, LargeBodyArrivesWhole) {
  std::string big;
  // A running pattern instead of one repeated letter, so chunks that arrive swapped or repeated
  // make the comparison fail.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>('a' + i % 26);
  LoopbackHttpServer server;
  server.Handle("/big", [&](const RecordedHttpRequest&) { return Reply(200, big); });
  auto response = RunTransfer(NewRequest(server.BaseUrl() + "/big", 0));
  EXPECT_EQ(response->body, big);
}

TEST_F(TransportTest, ABodyPastTheLimitIsDroppedNotKept) {
  LoopbackHttpServer server;
  server.Handle("/endless", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, std::string(200000, 'e'));
    // Without an announced length the limit can take effect only while the body is being read.
    reply.unannounced_length = true;
    return reply;
  });
  server.Handle("/small", [](const RecordedHttpRequest&) { return Reply(200, "fits"); });
  // This limit applies to transfers in general, whereas the member of the same name sets it for
  // one CWinHttp. The body of 200000 bytes is well above these 65536.
  winhttp::SetMaxBodyBytes(64 * 1024);
  auto endless = RunTransfer(NewRequest(server.BaseUrl() + "/endless", 0));
  auto small = RunTransfer(NewRequest(server.BaseUrl() + "/small", 0));
  // Set back before the checks, so that nothing after this line runs with the small limit.
  winhttp::SetMaxBodyBytes(winhttp::kDefaultMaxBodyBytes);
  EXPECT_EQ(endless->status, 200);  // the status stays, the body is refused
  EXPECT_EQ(endless->body, "");
  EXPECT_EQ(small->body, "fits");
}

TEST_F(TransportTest, AnAnswerPastTheSizeRuleIsRefusedWithALogLine) {
  const std::string body(2000, 'a');
  LoopbackHttpServer server;
  // Announces its 2000 bytes, so it can be refused from the header alone; the next handler hides
  // the length, so the refusal comes while reading. The two cases log different lines.
  server.Handle("/announced", [&](const RecordedHttpRequest&) { return Reply(200, body); });
  server.Handle("/unannounced", [&](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, body);
    reply.unannounced_length = true;
    return reply;
  });
  server.Handle("/fits", [](const RecordedHttpRequest&) { return Reply(200, "fits"); });
  ov_testing::TempDir dir;
  const std::string log_path = dir.Child("steadi_comp.log");
  auto at_exit = ov_base::IAtExitManager<ov_steadi::SteadiObject>::GetInstance();
  ov_base::SteadiLog* log = *ov_base::SteadiLog::GetInstance();
  ASSERT_NE(log, nullptr);
  log->Open(log_path, 0, 0);
  log->SetLevel(ov_base::LV_APP);
  ov_base::SetLogEnabled(true);
  for (const char* path : {"/announced", "/unannounced", "/fits"}) {
    CWinHttp http;
    http.SetMaxBodyBytes(1000);
    // The query carries a marker word so that the last check can show that the log names the host
    // but not the query.
    const std::string answer = http.Request(server.BaseUrl() + path + "?k=secret", false, "", "");
    EXPECT_EQ(http.GetStatusCode(), 200) << path;  // the status stays, the body is refused
    EXPECT_EQ(answer, std::string(path) == "/fits" ? "fits" : "") << path;
    EXPECT_EQ(http.GetResponseBody(), answer) << path;
  }
  // The lines must be in the file before it is read below.
  log->Flush();
  ov_base::SetLogEnabled(false);
  at_exit.reset();
  delete log;
  const std::string lines = ov_testing::FileContents(log_path);
  EXPECT_NE(lines.find("[http] Body of the answer of 127.0.0.1 dropped: it announces 2000 bytes, "
                       "above the limit of 1000"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[http] Body of the answer of 127.0.0.1 dropped: it goes on past the limit "
                       "of 1000 bytes"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("secret"), std::string::npos);
}

TEST_F(TransportTest, HttpsVerifiesTheCertificateAgainstTheExpectedName) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{true, false});
  server.Handle("/s", [](const RecordedHttpRequest&) { return Reply(200, "secure"); });
  const std::string ip_url = "https://127.0.0.1:" + std::to_string(server.port()) + "/s";

  // Connects to the IP address but expects the certificate to name steadi.test. The Host header is
  // a separate setting and is given by hand.
  auto by_name = NewRequest(ip_url, 0);
  by_name->setHost("steadi.test");
  by_name->setIP("127.0.0.1");
  by_name->setPort(server.port());
  by_name->setSNI(true);
  by_name->headers = {{"Host", "steadi.test"}};
  EXPECT_EQ(RunTransfer(by_name)->body, "secure");
  EXPECT_EQ(server.Requests().at(0).Header("Host"), "steadi.test");

  EXPECT_EQ(RunTransfer(NewRequest(ip_url, 0))->body, "secure");  // the certificate names the IP
  EXPECT_EQ(
      RunTransfer(NewRequest("https://localhost:" + std::to_string(server.port()) + "/s", 0))->body,
      "secure");

  auto wrong = NewRequest(ip_url, 0);
  wrong->setHost("wrong.test");
  wrong->setSNI(true);
  CWinHttp http;
  // Done directly first, because only CWinHttp shows the code: a certificate for another name
  // fails with 4, like a refused connection. The transfer after it shows status 0.
  http.SetExpectedServerName("wrong.test");
  http.Request(ip_url, false, "", "");
  EXPECT_EQ(http.GetErrorCode(), 4);
  auto rejected = RunTransfer(wrong);
  EXPECT_FALSE(rejected->ok);
  EXPECT_EQ(rejected->status, 0);

  // Same server and URL as the successful request above, so the changed anchors alone explain the
  // failure.
  winhttp::SetTrustAnchorsForTesting("");  // the system's anchors do not know the test CA
  EXPECT_EQ(RunTransfer(NewRequest(ip_url, 0))->status, 0);
}

TEST_F(TransportTest, DownloadsUseTheAnnouncedLength) {
  LoopbackHttpServer server;
  server.Handle("/file", [](const RecordedHttpRequest&) { return Reply(200, "file body"); });
  server.Handle("/gone", [](const RecordedHttpRequest&) { return Reply(404, "x"); });
  ov_testing::TempDir dir;
  // Keeps the last values reported, which after a finished download are the final ones.
  struct Progress : IDownloadProgress {
    void OnProgress(void* context, int, double total, double received) override {
      last_total = total;
      last_received = received;
      last_context = context;
    }
    double last_total = 0, last_received = 0;
    void* last_context = nullptr;
  } progress;
  CWinHttp to_file;
  // The address of dir serves as a recognizable context pointer; the check below expects it back
  // unchanged.
  to_file.SetDownloadCallback(&progress, &dir);
  ASSERT_TRUE(to_file.DownloadFile(ov_base::Utf8ToWide(server.BaseUrl() + "/file"),
                                   ov_base::Utf8ToWide(dir.Child("out.bin"))));
  std::string saved;
  ASSERT_TRUE(ov_testing::ReadFile(dir.Child("out.bin"), &saved));
  EXPECT_EQ(saved, "file body");
  // "file body" has 9 bytes, so the announced total and the received count must both end at 9.
  EXPECT_EQ(progress.last_total, 9);
  EXPECT_EQ(progress.last_received, 9);
  EXPECT_EQ(progress.last_context, &dir);
  CWinHttp gone;
  EXPECT_FALSE(gone.DownloadFile(ov_base::Utf8ToWide(server.BaseUrl() + "/gone"),
                                 ov_base::Utf8ToWide(dir.Child("gone.bin"))));
  // Code 6 stands for an answer with an error status, here 404. Code 8 below stands for a target
  // file that cannot be created, although the server did answer.
  EXPECT_EQ(gone.GetErrorCode(), 6);
  CWinHttp unwritable;
  EXPECT_FALSE(unwritable.DownloadFile(ov_base::Utf8ToWide(server.BaseUrl() + "/file"),
                                       ov_base::Utf8ToWide(dir.Child("no/such/dir/f"))));
  EXPECT_EQ(unwritable.GetErrorCode(), 8);

  CWinHttp http;
  void* buffer = nullptr;
  int length = 0;
  ASSERT_TRUE(
      http.DownloadToMemory(ov_base::Utf8ToWide(server.BaseUrl() + "/file"), &buffer, &length));
  // Built from pointer and length, as nothing here shows that the buffer ends with a null
  // character.
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "file body");
  // The caller owns the buffer and must release it with free, not delete.
  std::free(buffer);
  // Unlike DownloadFile, which returns false, this form throws its error code as an int.
  try {
    http.DownloadToMemory(ov_base::Utf8ToWide(server.BaseUrl() + "/gone"), &buffer, &length);
    // Reached only if nothing was thrown; it fails the test and leaves it.
    FAIL();
  } catch (int code) {
    EXPECT_EQ(code, 6);
  }
}

// ---- HttpClient ----

class ScriptedRequestor : public IHttpRequestor {
 public:
  // Stores the completion without calling it, so a request stays open until the test answers it by
  // hand.
  void Request(const std::shared_ptr<HttpRequest>& request,
               const HttpCompletion& completion) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(request->url);
    pending.push_back(completion);
    changed.notify_all();
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers requests that came before the wait began. The result is false if
    // the count is not reached within ten seconds.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  std::vector<HttpCompletion> pending;
};

// The callback keeps the raw pointers, so the promise and the counter must live until the answer
// has come or can no longer come.
std::shared_ptr<HttpRequestUser> UserRequest(const std::string& url,
                                             std::promise<std::shared_ptr<HttpResponseUser>>* done,
                                             std::atomic<int>* third = nullptr) {
  auto request = std::make_shared<HttpRequestUser>();
  request->url = url;
  request->type = 0;
  request->time_out = 7000;
  request->callback = [done, third](HttpClient*, const std::shared_ptr<HttpResponseUser>& response,
                                    int code) {
    // Written before the promise is set, so a test that has waited for the promise can read the
    // code.
    if (third) *third = code;
    if (done) done->set_value(response);
  };
  return request;
}

TEST(HttpClientTest, HandsRequestsOverInOrderAndCallsBack) {
  HttpClient client;
  auto requestor = std::make_shared<ScriptedRequestor>();
  client.SetRequestorForTesting(requestor);
  client.Start();
  std::promise<std::shared_ptr<HttpResponseUser>> first_done;
  std::atomic<int> third{-1};
  auto first = UserRequest("http://a/1", &first_done, &third);
  client.AddRequest(first);
  // AddRequest itself moves the state to 1, whether or not the worker has picked the request up
  // yet.
  EXPECT_EQ(first->state, 1);
  client.AddRequest(UserRequest("http://a/2", nullptr));
  ASSERT_TRUE(requestor->WaitForCount(2));
  EXPECT_EQ(requestor->seen, (std::vector<std::string>{"http://a/1", "http://a/2"}));
  auto response = std::make_shared<HttpResponse>();
  response->ok = false;
  response->status = 404;
  response->body = "b";
  // The test plays the network here: calling the stored completion drives the answer back through
  // the client to the user's callback.
  requestor->pending[0](response);
  auto answered = first_done.get_future().get();
  EXPECT_EQ(answered->status, 404);
  EXPECT_EQ(answered->body, "b");
  // The response refers to its request by raw pointer; the test still holds the request, so the
  // comparison is meaningful.
  EXPECT_EQ(answered->request, first.get());
  // Started at -1, so 0 shows that the callback set it, and that a 404 is still delivered with
  // code 0.
  EXPECT_EQ(third, 0);
  client.Stop();
}

TEST(HttpClientTest, NotifyStopDropsWhatIsQueuedAndStartRearms) {
  HttpClient client;
  auto requestor = std::make_shared<ScriptedRequestor>();
  client.SetRequestorForTesting(requestor);
  client.Start();
  client.AddRequest(UserRequest("http://a/before", nullptr));
  // Waits until the first request was handed over, since the stop would otherwise drop it too and
  // the counts below would not hold.
  ASSERT_TRUE(requestor->WaitForCount(1));
  client.NotifyStop();
  client.AddRequest(UserRequest("http://a/after-stop", nullptr));
  client.Stop();
  // Also added once the worker has surely ended: it stays queued and is never dispatched.
  client.AddRequest(UserRequest("http://a/after-join", nullptr));
  EXPECT_EQ(requestor->Seen().size(), 1u);
  // A new environment starts the client again: it dispatches once more, nothing from before.
  client.Start();
  client.AddRequest(UserRequest("http://a/restarted", nullptr));
  ASSERT_TRUE(requestor->WaitForCount(2));
  // Neither request added while stopped appears, so the restart began with an empty queue.
  EXPECT_EQ(requestor->Seen(), (std::vector<std::string>{"http://a/before", "http://a/restarted"}));
  client.Stop();
}

TEST(HttpClientTest, RequestBeforeStartIsNeverAnswered) {
  HttpClient client;
  std::promise<std::shared_ptr<HttpResponseUser>> done;
  client.AddRequest(UserRequest("http://127.0.0.1:1/", &done));
  // A null request must be accepted without a crash.
  client.AddRequest(nullptr);
  // A dispatched request would call back even on failure, so silence for 200 ms is taken as proof
  // that it was not sent.
  EXPECT_EQ(done.get_future().wait_for(std::chrono::milliseconds(200)),
            std::future_status::timeout);
  client.Stop();
}

TEST(HttpClientTest, TwelveTransfersRunInParallelThenStopAndRestart) {
  winhttp::SetTrustAnchorsForTesting("");
  LoopbackHttpServer server;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  server.Handle("/slow", [&](const RecordedHttpRequest&) {
    // The lock is given up while waiting below, which lets the other handlers enter and raise the
    // count.
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    all_in.notify_all();
    // Answers only once twelve transfers are in flight together.
    const bool together =
        all_in.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 12; });
    return Reply(200, together ? "together" : "alone");
  });
  HttpClient client;
  client.Start();
  // Sized once and not grown afterwards, so the pointers to its elements stay valid while the
  // requests are open.
  std::vector<std::promise<std::shared_ptr<HttpResponseUser>>> done(12);
  for (auto& promise : done) client.AddRequest(UserRequest(server.BaseUrl() + "/slow", &promise));
  for (auto& promise : done) {
    auto future = promise.get_future();
    // Longer than the ten seconds for which a handler itself may wait.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get()->body, "together");
  }
  client.NotifyStop();
  client.Stop();
  client.Start();
  std::promise<std::shared_ptr<HttpResponseUser>> again;
  // The count already stands at 12, so this request raises it to 13 and is answered at once
  // without company.
  client.AddRequest(UserRequest(server.BaseUrl() + "/slow", &again));
  auto future = again.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get()->status, 200);
  client.Stop();
}

}  // namespace
}  // namespace network
}  // namespace OCBASE
