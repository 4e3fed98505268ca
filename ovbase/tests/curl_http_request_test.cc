/*
 * Runs CurlHttpRequest objects through a real URLSessionManager against scripted servers on the
 * loopback interface. A test registers a reply for a path, posts a request and blocks on a
 * CompletionWaiter until the transfer thread reports the outcome; it then checks the outcome and
 * often what the server recorded. The derived fixtures add a TLS server and file downloads. The CA
 * file and the body cap are static settings shared by all requests, so tests that change them rely
 * on a reset afterwards.
 */
#include "net/http/curl_http_request.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/time.h"
#include "extension/file_util.h"
#include "net/http/url_session_manager.h"
#include "net_test_util.h"
#include "testing/loopback_http_server.h"
#include "testing/temp_dir.h"

namespace net {
namespace {

using ov_testing::LoopbackHttpServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;
using testing_util::CompletionWaiter;
using testing_util::Outcome;

// Statuses other than 200 get the reason text "Status"; a test that checks the reason in the
// status line sets it itself.
ScriptedHttpReply Reply(int status, const std::string& body) {
  ScriptedHttpReply reply;
  reply.status = status;
  reply.reason = status == 200 ? "OK" : "Status";
  reply.body = body;
  return reply;
}

// Gives each test its own server, waiter and session manager. A test that needs more than one
// completion brings further CompletionWaiter objects.
class CurlHttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is static, so a CA file chosen by one test would otherwise carry over into the
    // next; TearDown resets it too.
    CurlHttpRequestBase::SetTrustedCaFile("");
    manager_ = URLSessionManager::Create(-1);
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    // Dropped here, while server_ and waiter_ still exist, because requests carry a callback
    // obtained from waiter_.
    manager_.reset();
    CurlHttpRequestBase::SetTrustedCaFile("");
  }

  std::shared_ptr<CurlHttpRequest> NewRequest(const std::string& url) {
    return std::make_shared<CurlHttpRequest>(waiter_.Callback(), url);
  }

  // Blocks the test thread until the request completes. It uses the fixture's single waiter, so
  // each test goes through it once at most. A failed wait is recorded with EXPECT, as ASSERT can't
  // be used in a function that returns a value.
  Outcome Run(const std::shared_ptr<CurlHttpRequest>& request) {
    manager_->PostRequest(request);
    EXPECT_TRUE(waiter_.Wait());
    return waiter_.outcome();
  }

  // Runs a request limited to 300 ms against a reply that sends its status line with `status`
  // and part of its body, then stalls.
  Outcome RunAgainstStall(int status) {
    server_.Handle("/stall", [status](const RecordedHttpRequest&) {
      ScriptedHttpReply reply = Reply(status, std::string(100, 'b'));
      reply.stall_ms = -1;
      return reply;
    });
    auto request = NewRequest(server_.BaseUrl() + "/stall");
    // This limit, not the server, ends the exchange. It has to leave the server time to send the
    // status line and the first part of the body, which the callers depend on.
    request->SetTimeout(300);
    return Run(request);
  }

  LoopbackHttpServer server_;
  CompletionWaiter waiter_;
  std::shared_ptr<IURLSessionManager> manager_;
};

TEST_F(CurlHttpRequestTest, GetDeliversHeadersBodyAndStatusOnTheTransferThread) {
  server_.Handle("/hello", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, "hello body");
    reply.headers.emplace_back("X-Reply", "yes");
    return reply;
  });
  auto request = NewRequest(server_.BaseUrl() + "/hello");
  request->AddHeader("X-Token", "a");
  // Adding a name again must send a second line instead of replacing the first; the server's count
  // of 2 checks that.
  request->AddHeader("X-Token", "b");
  const Outcome outcome = Run(request);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 200);
  EXPECT_EQ(outcome.body, "hello body");
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // header block begins with the status line.
  EXPECT_EQ(outcome.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << outcome.headers;
  EXPECT_NE(outcome.headers.find("X-Reply: yes\r\n"), std::string::npos);
  // Linux keeps at most 15 characters of a thread name plus the terminator, so the constant is cut
  // to the same length before comparing.
  EXPECT_EQ(outcome.thread_name, std::string(URLSessionManager::kThreadName).substr(0, 15));
  const RecordedHttpRequest recorded = server_.Requests().at(0);
  EXPECT_EQ(recorded.method, "GET");
  EXPECT_EQ(recorded.HeaderCount("X-Token"), 2);
  // The test sets no User-Agent, so this is the default one.
  EXPECT_EQ(recorded.Header("User-Agent"), "OVEngine/1.0 (compatible; MSIE 6.0; Windows NT 5.1)");
}

TEST_F(CurlHttpRequestTest, PostWithoutBodySendsContentLengthZero) {
  auto request = NewRequest(server_.BaseUrl() + "/empty");
  // No handler is registered for the path, so the server answers 404. The exchange still counts as
  // a success because it ran to its end.
  request->set_method(CurlHttpRequestBase::kMethodPost);
  const Outcome outcome = Run(request);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 404);  // the default answer
  const RecordedHttpRequest recorded = server_.Requests().at(0);
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.Header("Content-Length"), "0");
  EXPECT_EQ(recorded.body, "");
}

TEST_F(CurlHttpRequestTest, LargePostGoesAtOnceWithoutExpectContinue) {
  server_.Handle("/big", [](const RecordedHttpRequest& request) {
    return Reply(200, std::to_string(request.body.size()));
  });
  std::string body(2 * 1024 * 1024, 'x');
  // Puts a letter at every 4099th byte, a step that doesn't line up with power-of-two buffers, so
  // a block that is lost, repeated or swapped shows up when the bodies are compared.
  for (size_t i = 0; i < body.size(); i += 4099) body[i] = static_cast<char>('a' + i % 26);
  auto request = NewRequest(server_.BaseUrl() + "/big");
  request->SetPostData(body.data(), body.size());
  const Outcome outcome = Run(request);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.body, std::to_string(body.size()));
  const RecordedHttpRequest recorded = server_.Requests().at(0);
  // libcurl adds "Expect: 100-continue" to large POST bodies by itself and then waits for the
  // server's go-ahead; a count of 0 shows that this is turned off.
  EXPECT_EQ(recorded.HeaderCount("Expect"), 0);
  EXPECT_EQ(recorded.body, body);
}

TEST_F(CurlHttpRequestTest, TwoPostDataBlocksAreSentInOrder) {
  auto request = NewRequest(server_.BaseUrl() + "/two");
  // Calls append: the two blocks of six bytes arrive as one body of twelve. Setting data also
  // selects POST without a call to set_method.
  EXPECT_TRUE(request->SetPostData("first-", 6));
  EXPECT_TRUE(request->SetPostData("second", 6));
  EXPECT_EQ(request->method(), CurlHttpRequestBase::kMethodPost);
  Run(request);
  EXPECT_EQ(server_.Requests().at(0).body, "first-second");
}

TEST_F(CurlHttpRequestTest, EmptyPostDataSelectsGetAndDropsTheBody) {
  auto request = NewRequest(server_.BaseUrl() + "/get");
  request->SetPostData("abc", 3);
  // A null pointer with length 0 is accepted. It turns the method back to GET and discards the
  // "abc" set just before, so no body reaches the server.
  EXPECT_TRUE(request->SetPostData(nullptr, 0));
  EXPECT_EQ(request->method(), CurlHttpRequestBase::kMethodGet);
  Run(request);
  const RecordedHttpRequest recorded = server_.Requests().at(0);
  EXPECT_EQ(recorded.method, "GET");
  EXPECT_EQ(recorded.body, "");
}

TEST_F(CurlHttpRequestTest, RedirectThenOkGivesTheFinalStatusAndBothHeaderBlocks) {
  server_.Handle("/old", [this](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(302, "");
    // Replaces the "Status" text that Reply gives, since the header search below looks for "302
    // Found".
    reply.reason = "Found";
    reply.headers.emplace_back("Location", server_.BaseUrl() + "/new");
    return reply;
  });
  server_.Handle("/new", [](const RecordedHttpRequest&) { return Reply(200, "moved here"); });
  const Outcome outcome = Run(NewRequest(server_.BaseUrl() + "/old"));
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 200);
  EXPECT_EQ(outcome.body, "moved here");
  // The headers of both replies are kept in order of arrival, while the status code and the body
  // come from the last one.
  const size_t first = outcome.headers.find("HTTP/1.1 302 Found");
  const size_t second = outcome.headers.find("HTTP/1.1 200 OK");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST_F(CurlHttpRequestTest, NotFoundWithBodyIsACompletedExchange) {
  server_.Handle("/missing", [](const RecordedHttpRequest&) { return Reply(404, "nothing"); });
  const Outcome outcome = Run(NewRequest(server_.BaseUrl() + "/missing"));
  // Success means that the exchange was completed, not that the status was 2xx; callers have to
  // look at the code as well.
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 404);
  EXPECT_EQ(outcome.body, "nothing");
}

TEST_F(CurlHttpRequestTest, TimeOutWithoutStatusLineGivesCode28) {
  server_.Handle("/slow", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, "late");
    reply.hold = true;  // until the client hangs up
    return reply;
  });
  auto request = NewRequest(server_.BaseUrl() + "/slow");
  request->SetTimeout(300);
  const Outcome outcome = Run(request);
  EXPECT_FALSE(outcome.success);
  // libcurl's code for a timed-out operation. With no status line received there is no HTTP status
  // to report, so the transfer code takes its place.
  EXPECT_EQ(outcome.code, 28);
  EXPECT_EQ(outcome.headers, "");
}

TEST_F(CurlHttpRequestTest, TimeOutAfterAStatusLineKeepsThatStatus) {
  const Outcome outcome = RunAgainstStall(404);
  EXPECT_FALSE(outcome.success);
  // The transfer timed out, but the 404 that had already arrived is more telling than 28 and is
  // the code reported.
  EXPECT_EQ(outcome.code, 404);
  EXPECT_NE(outcome.headers.find("HTTP/1.1 404"), std::string::npos);
}

TEST_F(CurlHttpRequestTest, TimeOutAfterAnOkStatusReportsTheTransferCode) {
  const Outcome outcome = RunAgainstStall(200);
  EXPECT_FALSE(outcome.success);
  // A 200 beside a failure would read as a good reply, so it gives way to the transfer code;
  // compare the 404 case above.
  EXPECT_EQ(outcome.code, 28);
}

TEST_F(CurlHttpRequestTest, DroppedConnectionFailsWithTheTransferCode) {
  server_.Handle("/drop", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.close_without_answer = true;
    return reply;
  });
  const Outcome outcome = Run(NewRequest(server_.BaseUrl() + "/drop"));
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 52);  // empty reply from server
}

TEST_F(CurlHttpRequestTest, RefusedConnectionFailsWithCode7) {
  // The inner block destroys its server before the URL is used, which leaves a port that was valid
  // a moment ago with nothing listening on it. Code 7 is libcurl's "could not connect".
  std::string url;
  {
    LoopbackHttpServer closed;
    url = closed.BaseUrl() + "/gone";
  }
  const Outcome outcome = Run(NewRequest(url));
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 7);
}

TEST_F(CurlHttpRequestTest, ProgressAndTransferInformationArriveOnTheTransferThread) {
  server_.Handle("/data",
                 [](const RecordedHttpRequest&) { return Reply(200, std::string(300000, 'd')); });
  // Written on the transfer thread and read on the test thread, hence the lock. The callbacks
  // share ownership, so the data stays valid for as long as the request keeps them.
  struct Seen {
    std::mutex lock;
    double last_downloaded = 0;
    // Starts at -1, so a call that reports 0 bytes differs from no call at all.
    double info_downloaded = -1;
    int info_calls = 0;
  };
  auto seen = std::make_shared<Seen>();
  auto request = std::make_shared<CurlHttpRequest>(
      waiter_.Callback(), server_.BaseUrl() + "/data",
      [seen](double, double, double, double downloaded) {
        std::lock_guard<std::mutex> hold(seen->lock);
        // Keeps the largest figure, so the check doesn't depend on what the final progress call
        // reports.
        seen->last_downloaded = std::max(seen->last_downloaded, downloaded);
      },
      HttpSpeedCallback(),
      [seen](double, double, double downloaded, double) {
        std::lock_guard<std::mutex> hold(seen->lock);
        seen->info_downloaded = downloaded;
        ++seen->info_calls;
      });
  const Outcome outcome = Run(request);
  EXPECT_TRUE(outcome.success);
  // The information task was posted before the completion's, on the same thread.
  std::lock_guard<std::mutex> hold(seen->lock);
  EXPECT_EQ(seen->info_calls, 1);
  EXPECT_EQ(seen->info_downloaded, 300000.0);
  EXPECT_EQ(seen->last_downloaded, 300000.0);
}

TEST_F(CurlHttpRequestTest, SpeedIsReportedAtMostTwiceASecond) {
  server_.Handle("/slow-data", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, std::string(200000, 's'));
    reply.stall_ms = 700;  // half the body, a pause, then the rest
    return reply;
  });
  struct Seen {
    std::mutex lock;
    std::vector<double> download_speeds;
  };
  auto seen = std::make_shared<Seen>();
  auto request = std::make_shared<CurlHttpRequest>(
      waiter_.Callback(), server_.BaseUrl() + "/slow-data", HttpProgressCallback(),
      [seen](double, double download_speed) {
        std::lock_guard<std::mutex> hold(seen->lock);
        seen->download_speeds.push_back(download_speed);
      });
  // Timed on the clock the reports are paced on.
  const base::Time start = base::Time::Now();
  const Outcome outcome = Run(request);
  const double elapsed = (base::Time::Now() - start).InSecondsF();
  EXPECT_TRUE(outcome.success);
  std::lock_guard<std::mutex> hold(seen->lock);
  ASSERT_GE(seen->download_speeds.size(), 1u);
  // Allows one report per full half second and one more for the first. With 0.7 s elapsed, 0.7 /
  // 0.5 = 1.4 is cut to 1, so at most 2 reports may arrive. Using the measured time keeps the
  // bound right on a slow machine.
  EXPECT_LE(seen->download_speeds.size(), static_cast<size_t>(elapsed / 0.5) + 1);
  double total = 0;
  // Sums the reports because a single one may fall in the pause; it is enough that some data was
  // measured.
  for (double speed : seen->download_speeds) total += speed;
  EXPECT_GT(total, 0);
}

// Adds a TLS server next to the inherited plain one, so a test can also redirect from one to the
// other.
class CurlHttpsRequestTest : public CurlHttpRequestTest {
 protected:
  CurlHttpsRequestTest() : tls_server_(LoopbackHttpServer::Options{true, false}) {}
  LoopbackHttpServer tls_server_;
};

TEST_F(CurlHttpsRequestTest, UntrustedCertificateFailsAndTheTestAuthoritySucceeds) {
  tls_server_.Handle("/secure", [](const RecordedHttpRequest&) { return Reply(200, "secret"); });
  const Outcome untrusted = Run(NewRequest(tls_server_.BaseUrl() + "/secure"));
  EXPECT_FALSE(untrusted.success);
  // libcurl's code for a peer certificate it can't verify. The handshake fails before a request is
  // sent, so there is no HTTP status.
  EXPECT_EQ(untrusted.code, 60);

  // Set while the manager is already running: a request posted after the change must pick it up.
  CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
  // waiter_ has already been used by the first request, so the second needs its own.
  CompletionWaiter second;
  manager_->PostRequest(
      std::make_shared<CurlHttpRequest>(second.Callback(), tls_server_.BaseUrl() + "/secure"));
  ASSERT_TRUE(second.Wait());
  EXPECT_TRUE(second.outcome().success);
  EXPECT_EQ(second.outcome().code, 200);
  EXPECT_EQ(second.outcome().body, "secret");
}

// A host that runs against a private CA names it the standard way.
TEST_F(CurlHttpsRequestTest, CaNamedBySslCertFileOrSslCertDirIsTrusted) {
  tls_server_.Handle("/secure", [](const RecordedHttpRequest&) { return Reply(200, "secret"); });
  const std::string ca_file = ov_testing::TestCertificates::Get().ca_file;

  // A CA folder holds each certificate under "<subject hash>.0".
  ov_testing::TempDir ca_dir;
  FILE* pem = std::fopen(ca_file.c_str(), "r");
  ASSERT_NE(pem, nullptr);
  X509* ca = PEM_read_X509(pem, nullptr, nullptr, nullptr);
  // Closed before the result is asserted, because a failing ASSERT returns from the test at once.
  std::fclose(pem);
  ASSERT_NE(ca, nullptr);
  // Eight hex digits, ".0" and the terminator take 11 bytes, so 16 are enough.
  char hashed[16];
  // OpenSSL finds a certificate in a CA folder by this file name alone; the number after the dot
  // tells apart certificates with the same subject hash and starts at 0.
  std::snprintf(hashed, sizeof(hashed), "%08lx.0", X509_subject_name_hash(ca));
  X509_free(ca);
  std::string contents;
  ASSERT_TRUE(ov_testing::ReadFile(ca_file, &contents));
  ASSERT_TRUE(ov_testing::WriteFile(ca_dir.Child(hashed), contents));

  const struct {
    const char* variable;
    std::string value;
  } cases[] = {{"SSL_CERT_FILE", ca_file}, {"SSL_CERT_DIR", ca_dir.path()}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.variable);
    setenv(entry.variable, entry.value.c_str(), 1);
    CompletionWaiter waiter;
    manager_->PostRequest(
        std::make_shared<CurlHttpRequest>(waiter.Callback(), tls_server_.BaseUrl() + "/secure"));
    ASSERT_TRUE(waiter.Wait());
    // Cleared before the next case, or SSL_CERT_FILE would still be set while SSL_CERT_DIR is
    // tried and the folder lookup would prove nothing.
    unsetenv(entry.variable);
    EXPECT_TRUE(waiter.outcome().success);
    EXPECT_EQ(waiter.outcome().body, "secret");
  }
  // Without them the test CA is unknown again: verification stays on.
  const Outcome untrusted = Run(NewRequest(tls_server_.BaseUrl() + "/secure"));
  EXPECT_EQ(untrusted.code, 60);
}

TEST_F(CurlHttpsRequestTest, RedirectFromHttpsToPlainHttpIsRefused) {
  // With the CA trusted the handshake passes, so the refused redirect is the only thing left to
  // fail the request.
  CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
  tls_server_.Handle("/down", [this](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(302, "");
    reply.headers.emplace_back("Location", server_.BaseUrl() + "/plain");
    return reply;
  });
  const Outcome outcome = Run(NewRequest(tls_server_.BaseUrl() + "/down"));
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 302);
  // The plain server saw no request, so the redirect was refused before it was followed and not
  // after.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(CurlHttpRequestTest, RedirectToAnotherSchemeIsRefused) {
  server_.Handle("/elsewhere", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(302, "");
    reply.headers.emplace_back("Location", "ftp://127.0.0.1:1/file");
    return reply;
  });
  const Outcome outcome = Run(NewRequest(server_.BaseUrl() + "/elsewhere"));
  EXPECT_FALSE(outcome.success);
  // The refused redirect fails the transfer, but the 302 already received is kept as the code, as
  // with any failure here that follows a status other than 200 or 206.
  EXPECT_EQ(outcome.code, 302);
}

TEST_F(CurlHttpRequestTest, BodyCapDefaultsTo64MiB) {
  // Zero restores the default instead of lifting the limit: 64 << 20 is 67108864 bytes. Other
  // tests use the same call to clean up.
  CurlHttpRequestBase::SetMaxBodyBytes(0);
  EXPECT_EQ(CurlHttpRequestBase::GetMaxBodyBytes(), 64u << 20);
}

// A reply body above the cap fails the transfer with kBodyTooLarge, announced or not, and never
// keeps more than the cap in memory.
TEST_F(CurlHttpRequestTest, BodyAboveTheCapFailsWithItsOwnCode) {
  struct Case {
    size_t body_size;
    bool unannounced;
    bool fits;
  };
  // A body of exactly 4096 bytes fits and 4097 is the first to fail. Each size runs both ways
  // because an announced length is known before the body, while an unannounced one shows only as
  // bytes arrive.
  const size_t kCap = 4096;
  const Case cases[] = {
      {kCap, false, true},     {kCap, true, true},       {kCap + 1, false, false},
      {kCap + 1, true, false}, {1u << 20, false, false}, {1u << 20, true, false},
  };
  CurlHttpRequestBase::SetMaxBodyBytes(kCap);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_size) + (c.unannounced ? " unannounced" : " announced"));
    // Each round registers the same path again. The handler refers to the loop's case, which is
    // valid because the round waits for its request before moving on.
    server_.Handle("/big", [&c](const RecordedHttpRequest&) {
      ScriptedHttpReply reply = Reply(200, std::string(c.body_size, 'x'));
      reply.unannounced_length = c.unannounced;
      return reply;
    });
    CompletionWaiter waiter;
    auto request = std::make_shared<CurlHttpRequest>(waiter.Callback(), server_.BaseUrl() + "/big");
    manager_->PostRequest(request);
    ASSERT_TRUE(waiter.Wait());
    const Outcome outcome = waiter.outcome();
    EXPECT_EQ(outcome.success, c.fits);
    // The status line said 200, but the cap's own code replaces it, so callers can tell this
    // failure from others.
    EXPECT_EQ(outcome.code, c.fits ? 200 : CurlHttpRequestBase::kBodyTooLarge);
    EXPECT_LE(outcome.body.size(), kCap);
  }
  CurlHttpRequestBase::SetMaxBodyBytes(0);
}

TEST_F(CurlHttpRequestTest, HeadersAboveTheCapFailWithTheBodyCode) {
  server_.Handle("/headers", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, "small");
    // The values alone come to 100 x 100 = 10000 bytes against a cap of 4096, while the body has
    // 5, so only the headers can go over the limit.
    for (int i = 0; i < 100; ++i) reply.headers.emplace_back("X-Filler", std::string(100, 'h'));
    return reply;
  });
  CurlHttpRequestBase::SetMaxBodyBytes(4096);
  const Outcome outcome = Run(NewRequest(server_.BaseUrl() + "/headers"));
  CurlHttpRequestBase::SetMaxBodyBytes(0);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, CurlHttpRequestBase::kBodyTooLarge);
}

class CurlDownloadTest : public CurlHttpRequestTest {
 protected:
  struct FileOutcome {
    bool success = false;
    int code = -1;
  };

  // Posts a download and waits for its file callback. That callback carries only success and code,
  // so the adapter passes null for the two other arguments of the waiter's callback. An offset of
  // -1 asks for the whole file; the resume tests pass the byte to go on from.
  FileOutcome Download(const std::string& path, int64_t offset, const std::string& url) {
    auto request = NewRequest(url);
    auto done = std::make_shared<CompletionWaiter>();
    auto callback = done->Callback();
    request->SetDownloadFile(path, offset, [callback](bool success, int code) {
      callback(nullptr, nullptr, success, code);
    });
    manager_->PostRequest(request);
    EXPECT_TRUE(done->Wait());
    return FileOutcome{done->outcome().success, done->outcome().code};
  }

  ov_testing::TempDir dir_;
};

TEST_F(CurlDownloadTest, WholeDownloadWritesTheFileAndCreatesItsFolder) {
  server_.Handle("/file",
                 [](const RecordedHttpRequest&) { return Reply(200, std::string(70000, 'f')); });
  // Neither "sub" nor "dir" exists yet; the download has to create both.
  const std::string path = dir_.Child("sub/dir/file.bin");
  const FileOutcome outcome = Download(path, -1, server_.BaseUrl() + "/file");
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 200);
  EXPECT_EQ(ov_testing::FileContents(path), std::string(70000, 'f'));
}

TEST_F(CurlDownloadTest, FailedWholeDownloadLeavesNoFile) {
  server_.Handle("/cut", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = Reply(200, std::string(70000, 'c'));
    // The server stops short of the length it announced. The 200 already received gives way to
    // libcurl's code, and nothing may remain under the final name.
    reply.truncate_body = true;
    return reply;
  });
  const std::string path = dir_.Child("cut.bin");
  const FileOutcome outcome = Download(path, -1, server_.BaseUrl() + "/cut");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 18);  // partial file
  EXPECT_FALSE(obase::PathExistsAs(path, false));
}

TEST_F(CurlDownloadTest, ResumedDownloadAsksForTheRestAndRecordsTheOffset) {
  const std::string full = "0123456789abcdefghij";
  server_.Handle("/resume", [full](const RecordedHttpRequest& request) {
    // The text has 20 bytes, so the part from offset 8 has 12, matching "bytes 8-19/20".
    ScriptedHttpReply reply = Reply(206, full.substr(8));
    reply.headers.emplace_back("Content-Range", "bytes 8-19/20");
    reply.headers.emplace_back("X-Asked", request.Header("Range"));
    return reply;
  });
  const std::string path = dir_.Child("resume.bin");
  // A resume works on two side files: ".tmp" holds the data so far and ".cfg" an 8-byte record of
  // the offset. Both must be there before the request is posted.
  ASSERT_EQ(obase::WriteFileUTF8(path + ".tmp", "01234567"), 8);
  ASSERT_EQ(obase::WriteFileUTF8(path + ".cfg", std::string(8, '\0')), 8);
  const FileOutcome outcome = Download(path, 8, server_.BaseUrl() + "/resume");
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 206);
  EXPECT_EQ(server_.Requests().at(0).Header("Range"), "bytes=8-");
  EXPECT_EQ(ov_testing::FileContents(path + ".tmp"), full);
  const std::string record = ov_testing::FileContents(path + ".cfg");
  ASSERT_EQ(record.size(), 8u);
  int64_t offset = 0;
  // The record is little-endian: going from byte 7 down to 0 makes the last byte the highest. The
  // offset ends at 8 + 12 = 20. The unsigned cast keeps bytes of 0x80 and above from being
  // sign-extended.
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(record[i]);
  EXPECT_EQ(offset, 20);
}

TEST_F(CurlDownloadTest, ResumeWithoutItsDataFileFailsAndKeepsNothingWrong) {
  server_.Handle("/resume", [](const RecordedHttpRequest&) { return Reply(206, "rest"); });
  const std::string path = dir_.Child("nodata.bin");
  // Offset 4 claims earlier data, but no ".tmp" exists. The write has to fail and must not create
  // one, since such a file would lack its first four bytes.
  const FileOutcome outcome = Download(path, 4, server_.BaseUrl() + "/resume");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 23);  // libcurl's write error: a 206 status gives way to it
  EXPECT_FALSE(obase::PathExistsAs(path + ".tmp", false));
}

TEST_F(CurlDownloadTest, ResumeWhoseDataFileCannotSeekAbortsWithoutWriting) {
  server_.Handle("/resume", [](const RecordedHttpRequest&) { return Reply(206, "rest"); });
  const std::string path = dir_.Child("pipe.bin");
  // A pipe opens for reading and writing but cannot seek to the resume offset.
  ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0);
  // The record starts as zeros, so a counted block would show as a change in it.
  ASSERT_EQ(obase::WriteFileUTF8(path + ".cfg", std::string(8, '\0')), 8);
  const FileOutcome outcome = Download(path, 4, server_.BaseUrl() + "/resume");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, 23);
  // No block counted as written.
  EXPECT_EQ(ov_testing::FileContents(path + ".cfg"), std::string(8, '\0'));
}

}  // namespace
}  // namespace net
