/*
 * Checks how HttpTool::PostRequest turns a caller's request into the one handed to HttpClient, and
 * on which thread and in which form the answer returns. In the fixture tests a capturing requestor
 * stands in for the network: a request goes in through PostRequest, is picked up with Next, and is
 * answered by the test calling the captured completion itself. The last test leaves the real
 * requestor in place and talks to a loopback server over TLS. HttpClient is one instance shared by
 * the whole process, so a test has to start it, stop it and take its requestor out again before
 * the next one runs.
 */
#include "http_agent/http_tools/http_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ov_base/base_thread.h"
#include "ov_base/network/http_client.h"
#include "platform/winhttp/winhttp.h"
#include "testing/loopback_http_server.h"

namespace ov_steadi {
namespace {

using OCBASE::network::HttpClient;
using OCBASE::network::HttpCompletion;
using OCBASE::network::HttpRequest;
using OCBASE::network::HttpResponse;
using OCBASE::network::IHttpRequestor;

// Upper bound for a wait on another thread; a passing test returns as soon as the event arrives
// and does not spend this time.
constexpr auto kDeadline = std::chrono::seconds(10);

// Records requests without answering them, so a request stays open until the test runs its
// completion. Request comes from the client's side and Next from the test, which is why both lists
// and the read position are guarded by the mutex.
class CapturingRequestor : public IHttpRequestor {
 public:
  void Request(const std::shared_ptr<HttpRequest>& request,
               const HttpCompletion& completion) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    completions_.push_back(completion);
    changed_.notify_all();
  }
  // Hands out captured requests in arrival order, one per call, and waits up to kDeadline for one
  // that has not come yet. Null means the deadline passed, so callers assert on the result before
  // using it. A request that arrived earlier is not lost: the predicate is checked before the wait
  // begins.
  std::shared_ptr<HttpRequest> Next(HttpCompletion* completion = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kDeadline, [&] { return taken_ < requests_.size(); })) {
      return nullptr;
    }
    if (completion) *completion = completions_[taken_];
    return requests_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Grows in step with completions_, so the same index names a request and its completion. Both
  // are pushed under one lock; otherwise Next could read a completion that is not there yet.
  std::vector<std::shared_ptr<HttpRequest>> requests_;
  std::vector<HttpCompletion> completions_;
  // Index of the first request that Next has not returned; entries below it stay stored.
  size_t taken_ = 0;
};

class HttpToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = *HttpClient::GetInstance();
    // The requestor is swapped in before Start, so no request of the running client can reach the
    // real network.
    client_->SetRequestorForTesting(requestor_);
    client_->Start();
  }
  void TearDown() override {
    // Stopping comes first, so the client is no longer running when its requestor is taken away.
    client_->Stop();
    client_->SetRequestorForTesting(nullptr);
  }
  // Compares names with exact case and returns the first match. The tests need this to tell a
  // caller's "hOsT" from a "Host" that the tool added.
  std::string HeaderOf(const HttpRequest& request, const std::string& name) {
    for (const auto& header : request.headers) {
      if (header.first == name) return header.second;
    }
    return "<none>";
  }

  HttpClient* client_ = nullptr;
  std::shared_ptr<CapturingRequestor> requestor_ = std::make_shared<CapturingRequestor>();
};

TEST_F(HttpToolTest, IpUrlWithAHostName) {
  HttpToolRequest request;
  request.url = "https://127.0.0.1/httpdns/v2/s";
  request.host = "steadi.test";
  // Four shapes of header line. The space after the colon stays in the value, "Empty:" has no
  // value and is dropped, and "A:b:c" keeps only what follows its last colon, giving A = "c".
  request.headers = {"X-CIRROX-BUSINESS: im", "Content-Type: application/json", "Empty:", "A:b:c"};
  request.body = "ignored for GET";
  HttpTool::PostRequest(request);
  auto sent = requestor_->Next();
  ASSERT_TRUE(sent);
  // With post_flag left at its default the request has type 0, and the body set above is not
  // passed on.
  EXPECT_EQ(sent->type, 0);
  EXPECT_TRUE(sent->body.empty());
  EXPECT_EQ(sent->url, request.url);
  EXPECT_EQ(sent->time_out, 7000);
  EXPECT_EQ(sent->ip, "127.0.0.1");
  // The URL names no port, so the https scheme supplies 443.
  EXPECT_EQ(sent->port, 443);
  EXPECT_EQ(sent->host, "steadi.test");
  // An https URL with an IP address plus a separate host name turns sni on; the connection goes to
  // the address while the name is kept in host.
  EXPECT_TRUE(sent->sni);
  // Order matters in this comparison: the caller's headers come first in their own order, and the
  // Host header is appended last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-CIRROX-BUSINESS", " im"},
      {"Content-Type", " application/json"},
      {"A", "c"},
      {"Host", "steadi.test"}};
  EXPECT_EQ(sent->headers, expected);
}

TEST_F(HttpToolTest, ExplicitPortPlainIpAndCallerHost) {
  HttpToolRequest with_port;
  // The brackets of an IPv6 address stay in the ip field, and the port after them replaces the
  // scheme's 443.
  with_port.url = "https://[::1]:8443/x";
  with_port.host = "steadi.test";
  with_port.post_flag = 1;
  with_port.body = "payload";
  HttpTool::PostRequest(with_port);
  auto first = requestor_->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, 1);
  EXPECT_EQ(std::string(first->body.begin(), first->body.end()), "payload");
  EXPECT_EQ(first->ip, "[::1]");
  EXPECT_EQ(first->port, 8443);
  EXPECT_TRUE(first->sni);

  HttpToolRequest plain_ip;
  // No host is given, so the address itself serves as host and as Host header, and sni stays off.
  plain_ip.url = "http://10.1.2.3/y";
  HttpTool::PostRequest(plain_ip);
  auto second = requestor_->Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ip, "10.1.2.3");
  EXPECT_EQ(second->port, 80);
  EXPECT_EQ(second->host, "10.1.2.3");
  EXPECT_FALSE(second->sni);
  EXPECT_EQ(HeaderOf(*second, "Host"), "10.1.2.3");

  HttpToolRequest named;
  named.url = "https://svc.test:444/z";
  // The caller's own Host header is recognised whatever its case, so no second one is added. It
  // also keeps its spelling and its leading space.
  named.headers = {"hOsT: caller.test"};
  HttpTool::PostRequest(named);
  auto third = requestor_->Next();
  ASSERT_TRUE(third);
  // A name in the URL leaves ip empty, since there is no literal address to connect to.
  EXPECT_EQ(third->ip, "");
  EXPECT_EQ(third->port, 443);  // untouched for a name
  EXPECT_FALSE(third->sni);
  EXPECT_EQ(HeaderOf(*third, "hOsT"), " caller.test");
  EXPECT_EQ(HeaderOf(*third, "Host"), "<none>");
  // Ids grow in the order of posting.
  EXPECT_LT(first->id, second->id);
}

TEST_F(HttpToolTest, HostWithAControlCharacterIsAnsweredWithoutSending) {
  // The second host needs the explicit length 8: six characters, the NUL and "b". Built from the
  // literal alone, the string would end at the NUL and be an ordinary name.
  const std::string hosts[] = {"a.test\r\nX-Injected: 1", std::string("a.test\0b", 8), "a\nb"};
  for (const std::string& host : hosts) {
    // Shared with the callback by value, so the promise outlives this round even if the test
    // returns early.
    auto answered = std::make_shared<std::promise<int32_t>>();
    HttpToolRequest request;
    request.url = "http://127.0.0.1/c";
    request.host = host;
    request.callback = [answered](int32_t status, const std::string&, const std::string&) {
      answered->set_value(status);
      return true;
    };
    HttpTool::PostRequest(request);
    auto future = answered->get_future();
    ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
    // Status 0 is how the caller learns that the request was refused; the callback is still run.
    EXPECT_EQ(future.get(), 0);
  }
  // Next returns the oldest request not yet taken. Had one of the three refused requests been
  // sent, it would come out here in place of this one.
  HttpToolRequest later;
  later.url = "http://svc.test/d";
  HttpTool::PostRequest(later);
  auto sent = requestor_->Next();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->url, later.url);  // nothing of the refused ones went out
}

TEST_F(HttpToolTest, AnswerComesBackOnTheCallersLoop) {
  auto caller = std::make_shared<ov_base::BaseThread>("caller");
  ASSERT_TRUE(caller->Start());
  struct Answer {
    int status;
    std::string headers, body;
    bool on_caller;
  };
  auto answered = std::make_shared<std::promise<Answer>>();
  // PostRequest has to run on the caller's thread, because the loop it is called from is the one
  // the answer must return to.
  caller->PostTask([&, answered] {
    HttpToolRequest request;
    request.url = "http://svc.test/a";
    request.callback = [&, answered](int32_t status, const std::string& headers,
                                     const std::string& body) {
      answered->set_value(Answer{status, headers, body, caller->IsCurrentThread()});
      return true;
    };
    HttpTool::PostRequest(request);
  });
  HttpCompletion completion;
  ASSERT_TRUE(requestor_->Next(&completion));
  auto response = std::make_shared<HttpResponse>();
  response->ok = true;
  response->status = 200;
  response->headers = {{"A", "1"}, {"B", "2"}};
  response->body = "text";
  // The completion runs on a thread of its own, so an answer delivered directly from it would make
  // on_caller false.
  std::thread transfer([&] { completion(response); });
  auto future = answered->get_future();
  ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
  transfer.join();
  const Answer answer = future.get();
  EXPECT_EQ(answer.status, 200);
  // Headers reach the callback as one text, name and value joined by a colon and lines by CRLF,
  // with no CRLF after the last one.
  EXPECT_EQ(answer.headers, "A:1\r\nB:2");
  EXPECT_EQ(answer.body, "text");
  EXPECT_TRUE(answer.on_caller);
  caller->Stop();
}

// Here PostRequest is called from the test's own thread, which runs no loop, so the callback is
// run directly inside the completion.
TEST_F(HttpToolTest, WithoutALoopTheAnswerComesOnTheTransferThread) {
  auto answered = std::make_shared<std::promise<std::pair<std::string, std::thread::id>>>();
  HttpToolRequest request;
  request.url = "http://svc.test/b";
  request.callback = [answered](int32_t, const std::string& headers, const std::string&) {
    answered->set_value({headers, std::this_thread::get_id()});
    return true;
  };
  HttpTool::PostRequest(request);
  HttpCompletion completion;
  ASSERT_TRUE(requestor_->Next(&completion));
  std::thread::id transfer_id;
  std::thread transfer([&] {
    transfer_id = std::this_thread::get_id();
    completion(std::make_shared<HttpResponse>());
  });
  // The join makes transfer_id readable without a lock, and it means the callback has already run,
  // so the get below does not wait.
  transfer.join();
  auto result = answered->get_future().get();
  EXPECT_EQ(result.first, "");
  EXPECT_EQ(result.second, transfer_id);
}

TEST(HttpToolEndToEndTest, IpUrlVerifiedAgainstTheHostNameOverTls) {
  // The loopback server's certificate comes from a test authority, which has to be trusted before
  // the client connects.
  winhttp::SetTrustAnchorsForTesting(ov_testing::TestCertificates::Get().ca_file);
  ov_testing::LoopbackHttpServer server(ov_testing::LoopbackHttpServer::Options{true, false});
  server.Handle("/lbs/conf.jsp", [](const ov_testing::RecordedHttpRequest& r) {
    ov_testing::ScriptedHttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    // The reply echoes the query, so the client side can check what reached the server.
    reply.body = "{\"query\": \"" + r.query + "\"}";
    return reply;
  });
  HttpClient* client = *HttpClient::GetInstance();
  client->Start();
  auto caller = std::make_shared<ov_base::BaseThread>("lbs service");
  ASSERT_TRUE(caller->Start());
  auto answered = std::make_shared<std::promise<std::string>>();
  caller->PostTask([&, answered] {
    HttpToolRequest request;
    // The escape %2D must arrive as written: decoding and encoding it again on the way would turn
    // it into a plain hyphen.
    request.url = server.BaseUrl() + "/lbs/conf.jsp?k=key%2D1";
    request.host = "steadi.test";
    request.callback = [answered](int32_t status, const std::string& headers,
                                  const std::string& body) {
      // Status, headers and body are joined with bars, so one string carries the whole answer
      // across threads and the checks below can find each part by its separator.
      answered->set_value(std::to_string(status) + "|" + headers + "|" + body);
      return true;
    };
    HttpTool::PostRequest(request);
  });
  auto future = answered->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const std::string answer = future.get();
  EXPECT_EQ(answer.substr(0, 4), "200|");
  EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(answer.find("|{\"query\": \"k=key%2D1\"}"), std::string::npos);
  ASSERT_EQ(server.RequestCount(), 1u);
  // The server was reached through its base URL, yet it sees the host name from the request.
  EXPECT_EQ(server.Requests()[0].Header("Host"), "steadi.test");
  caller->Stop();
  client->Stop();
  winhttp::SetTrustAnchorsForTesting("");
}

}  // namespace
}  // namespace ov_steadi
