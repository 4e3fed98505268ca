/*
 * Runs HttpController against a fake meeting server and checks both sides of each exchange: what
 * the server recorded and what the completion received. A test posts a typed request, the
 * completion stores its reply in an Outcome on some other thread, and the test waits on that
 * Outcome before it reads the result. The fixture's reference to the shared at-exit manager sets
 * the controller's life, so a test that drops it takes a new one before it posts again. Replies
 * can be replaced, held back or computed by a handler, which is how timeouts, refusals, redirects
 * and teardown in mid-transfer are produced. The remaining tests cover the UTF-8 check on JSON
 * values, the log's masking and the reports for requests that were not sent.
 */
#include "manager/http_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alog/alog_stream.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "extension/at_exit_manager.h"
#include "http/http_json.h"
#include "http/http_session_rovoriv_account.h"
#include "http/http_session_rovoriv_configuration.h"
#include "http/http_session_rovoriv_meetings.h"
#include "http/http_session_rovoriv_scheduled.h"
#include "http_test_support.h"
#include "net/http/curl_http_request_base.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::RecordedHttpRequest;
using ovroom_test::OpensslMd5Hex;
using ovroom_test::ScopedFakeKit;

// What completions saw, filled on the transfer thread and read by the test.
template <typename Reply>
class Outcome {
 public:
  // The callback keeps a raw pointer to this Outcome, so the Outcome has to outlive the last call.
  // Tests get this by waiting for the reply, or by tearing the kit down, before the local goes out
  // of scope.
  template <typename Request>
  HttpRequestCompletion<Request, Reply> Completion() {
    return [this](const std::shared_ptr<Request>& request, const std::shared_ptr<Reply>& reply) {
      std::lock_guard<std::mutex> hold(mutex_);
      replies_.push_back(reply);
      // Latches: one null request turns the flag false for good, whatever later calls bring.
      had_request_ = had_request_ && request != nullptr;
      // Taken inside the callback, so it names the thread that runs the completion and not the one
      // that posted.
      thread_names_.push_back(base::PlatformThread::GetName());
      // Notified with the lock still held: a waiter cannot leave Wait, and so cannot destroy this
      // Outcome, while notify_all is still using changed_.
      changed_.notify_all();
    };
  }
  // Returns false on timeout. The count is tested under the lock before sleeping and after each
  // wakeup, so a completion that ran before Wait was called still counts and a spurious wakeup
  // does not. More replies than asked for also satisfy it, so a test that cares about the exact
  // number checks that separately.
  bool Wait(size_t count = 1, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                             [&] { return replies_.size() >= count; });
  }
  size_t Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_.size();
  }
  // Throws std::out_of_range while there is no reply, which is why tests assert Wait first. The
  // caller shares ownership of the reply and reads its fields without this lock.
  std::shared_ptr<Reply> Reply0() {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_.at(0);
  }
  std::vector<std::string> ThreadNames() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_names_;
  }
  // Also true before the first call, so it says something only after a successful Wait.
  bool HadRequest() {
    std::lock_guard<std::mutex> hold(mutex_);
    return had_request_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Reply>> replies_;
  std::vector<std::string> thread_names_;
  // Starts true because the completion combines it with &&; starting from false it could never
  // become true.
  bool had_request_ = true;
};

// Names of the recorded headers, in the order they went out.
std::vector<std::string> HeaderNames(const RecordedHttpRequest& request) {
  std::vector<std::string> names;
  // A header sent twice is listed twice, so a comparison with the result also catches duplicates.
  for (const auto& header : request.headers) names.push_back(header.first);
  return names;
}

// The destructor's body drops the kit root first, while the fake kit and the server are still
// alive. Left to member destruction alone, kit_root_ would go last, being declared first, and the
// controller would outlive the server and the kit.
class HttpControllerTest : public ::testing::Test {
 protected:
  HttpControllerTest() : kit_root_(obase::GetSharedAtExitManager()) {
    // Static state of the transfer layer, needed so that it accepts the fake server's certificate.
    // The destructor sets it back.
    net::CurlHttpRequestBase::SetTrustedCaFile(FakeMeetingServer::CaFile());
    // The device id comes back in the checks as the deviceId header, and the base URL sends the
    // controller to the fake server.
    kit_->SetOptions(KitHttpOptions{"device-7", 2, server_.BaseUrl()});
    // These two texts are what the tests expect in a reply's msg: the first for a failed or unsent
    // request, the second for a body that cannot be parsed.
    kit_->SetText("Failed_connect_server", "Cannot reach the server");
    kit_->SetText("Failed_parse_reply", "Cannot read the reply");
  }
  ~HttpControllerTest() override {
    // Before the overrides are put back, so that no controller is still at work when they change.
    // The overrides are static and would otherwise carry over into the next test.
    TearDownKit();
    HttpController::SetRequestTimeoutForTesting(0);
    HttpController::SetNoTransferLayerForTesting(false);
    net::CurlHttpRequestBase::SetTrustedCaFile("");
  }

  // What the kit root does when the host destroys it: the last reference to the shared at-exit
  // manager goes, and the controller with it.
  void TearDownKit() { kit_root_.reset(); }

  // Reply is deduced from the Outcome, so callers name neither type. The word template is required
  // because Completion is a member template of a type that depends on Reply.
  template <typename Request, typename Reply>
  void Post(const std::shared_ptr<Request>& request, Outcome<Reply>* outcome) {
    Post(request, outcome->template Completion<Request>());
  }
  // Deduction needs an argument that already has the completion type. A bare lambda or nullptr
  // does not match, so tests that pass one call postRequest with both types spelled out.
  template <typename Request, typename Reply>
  void Post(const std::shared_ptr<Request>& request,
            const HttpRequestCompletion<Request, Reply>& completion) {
    // The instance is asked for on each post and not kept, since TearDownKit may have ended the
    // one used before.
    HttpController::GetInstance()->postRequest<Request, Reply>(request, completion);
  }

  std::shared_ptr<base::AtExitManager> kit_root_;
  ScopedFakeKit kit_;
  FakeMeetingServer server_;
};

TEST_F(HttpControllerTest, LoginFromAnyThreadCompletesOnTheTransferThread) {
  Outcome<LoginResponse> outcome;
  // The posting thread has ended before the test starts to wait, so the completion cannot depend
  // on that thread still running.
  std::thread poster(
      [&] { Post(std::make_shared<LoginOVAccountRequest>("app-1", "alice", "secret"), &outcome); });
  poster.join();
  ASSERT_TRUE(outcome.Wait());
  // Comparing the whole list also checks that the completion has run exactly once so far.
  EXPECT_EQ(outcome.ThreadNames(), (std::vector<std::string>{"http_trans_thread"}));
  EXPECT_TRUE(outcome.HadRequest());
  const auto reply = outcome.Reply0();
  EXPECT_EQ(reply->code, 200);
  EXPECT_EQ(reply->msg, "success");
  ASSERT_TRUE(reply->getAccountInfo());
  EXPECT_EQ(reply->getAccountInfo()->accountId, "fake-account");
  EXPECT_EQ(reply->getAccountInfo()->accountToken, "fake-token");

  const auto requests = server_.RequestsFor("account/loginByUsernamePassword");
  ASSERT_EQ(requests.size(), 1u);
  const RecordedHttpRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  // The password does not go out as typed: the body carries the MD5 hex of the password with Wx8r
  // appended, so "secret" is hashed as "secretWx8r". The keys are in sorted order, password before
  // username, and the text is compared byte for byte.
  EXPECT_EQ(sent.body,
            R"({"password":")" + OpensslMd5Hex("secretWx8r") + R"(","username":"alice"})");
  EXPECT_EQ(sent.Header("appKey"), "app-1");
  EXPECT_EQ(sent.Header("deviceId"), "device-7");
  EXPECT_EQ(sent.Header("clientType"), "4");
  EXPECT_EQ(sent.Header("rovorivSdkVersion"), "1.9.0");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json;charset=utf-8");
  // Our headers go out in byte order of their names, after the transfer layer's own.
  std::vector<std::string> ours;
  // Picks out the five names while keeping their order on the wire. Byte order puts capitals
  // before small letters, so Content-Type comes ahead of appKey.
  for (const std::string& name : HeaderNames(sent)) {
    if (name == "Content-Type" || name == "appKey" || name == "clientType" || name == "deviceId" ||
        name == "rovorivSdkVersion")
      ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "appKey", "clientType", "deviceId",
                                            "rovorivSdkVersion"}));
}

TEST_F(HttpControllerTest, BodilessRequestIsAnEmptyPost) {
  kit_->LogIn("acc-1", "tok-1", "app-1");
  Outcome<AccountSettingsResponse> outcome;
  Post(std::make_shared<AccountSettingsRequest>(), &outcome);
  ASSERT_TRUE(outcome.Wait());
  EXPECT_EQ(outcome.Reply0()->code, 200);
  const auto requests = server_.RequestsFor("account/settings/get");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "");
  // A POST without a body still has to state its length.
  EXPECT_EQ(requests[0].Header("Content-Length"), "0");
  // The request was built without arguments; both credentials come from the kit's login.
  EXPECT_EQ(requests[0].Header("accountId"), "acc-1");
  EXPECT_EQ(requests[0].Header("accountToken"), "tok-1");
}

TEST_F(HttpControllerTest, SendsTheExactBodiesAndTheAnonymousDigest) {
  Outcome<AnonJoinResponse> anon;
  Outcome<ListRoomResponse> list;
  Outcome<GlobalConfigResponse> config;
  Outcome<JoinRovorivResponse> join;
  // The four requests are posted before any is waited for, and each has its own Outcome, so the
  // order in which they finish does not matter.
  Post(std::make_shared<AnonJoinRequest>("ak", "", "123", "Bob", "", true, false, ""), &anon);
  Post(std::make_shared<ListRoomRequest>(0, 5, true, false, false, false, false, true), &list);
  Post(std::make_shared<GlobalConfigRequest>("app-cfg"), &config);
  Post(std::make_shared<JoinRovorivRequest>("1000000001", "Ann", "", "", true, true), &join);
  ASSERT_TRUE(anon.Wait());
  ASSERT_TRUE(list.Wait());
  ASSERT_TRUE(config.Wait());
  ASSERT_TRUE(join.Wait());

  // The keys are sorted, and one flag is true and the other false, so swapping audio and video
  // would change the text.
  const std::string anon_body =
      R"({"appKey":"ak","audio":1,"memberTag":"","nickName":"Bob","password":"",)"
      R"("rovorivId":"123","video":2})";
  const auto anon_sent = server_.RequestsFor("rovoriv/anonymousJoinInfo").at(0);
  EXPECT_EQ(anon_sent.body, anon_body);
  // The digest covers the exact body text plus the suffix. Header and body must therefore come
  // from the same string; a change in spacing or key order in just one of them would break the
  // match.
  EXPECT_EQ(anon_sent.Header("authorization"), OpensslMd5Hex(anon_body + "Wx8r"));
  EXPECT_EQ(anon.Reply0()->accountId, "fake-guest");
  EXPECT_EQ(anon.Reply0()->avRoomUid, 42u);

  // The six flags stand for statuses 0 to 5 by position: the first and the last are true, which
  // gives [0,5]. The start time of 0 is left out of the body, while the end time of 5 is sent.
  EXPECT_EQ(server_.RequestsFor("rovoriv/schedule/list").at(0).body,
            R"({"maxStartTime":5,"statusList":[0,5]})");
  EXPECT_TRUE(list.Reply0()->rooms.empty());  // the canned meeting's status 1 was not asked for

  const auto config_sent = server_.RequestsFor("config/global").at(0);
  // The bundle id is joined by literal concatenation, so the macro has to expand to a string
  // literal.
  EXPECT_EQ(config_sent.body, R"({"bundleId":")" CONVENA_BUNDLE_ID R"("})");
  // Nobody is logged in during this test, so the app key is the one given to the request.
  EXPECT_EQ(config_sent.Header("appKey"), "app-cfg");
  EXPECT_TRUE(config.Reply0()->liveEnabled);
  EXPECT_EQ(config.Reply0()->galleryPageSize, 16u);

  EXPECT_EQ(join.Reply0()->data.avRoomCName, "channel-500");
  EXPECT_EQ(join.Reply0()->data.chatRoomId, 7000u);
}

TEST_F(HttpControllerTest, StalledServerTimesOutWithCode28) {
  // Set before the post, and far below the 20 seconds that Outcome::Wait allows, so the request
  // gives up well before the test does.
  HttpController::SetRequestTimeoutForTesting(300);
  FakeMeetingReply stalled = FakeMeetingServer::CannedReply("account/login");
  // Starts from the canned success reply, so the hold is the one thing that can make the login
  // fail.
  stalled.transport.hold = true;
  server_.SetReply("account/login", stalled);
  Outcome<LoginResponse> outcome;
  Post(std::make_shared<LoginRequest>("app", "id", "tok"), &outcome);
  ASSERT_TRUE(outcome.Wait());
  // Released after the completion has run, so the late reply cannot be what ended the request.
  server_.transport().ReleaseAllHeld();
  // 28 is libcurl's code for an operation that timed out. It is handed on as the reply's code,
  // with the kit's connect text as the message.
  EXPECT_EQ(outcome.Reply0()->code, 28);
  EXPECT_EQ(outcome.Reply0()->msg, "Cannot reach the server");
  EXPECT_FALSE(outcome.Reply0()->accountInfo);
  EXPECT_EQ(outcome.ThreadNames(), (std::vector<std::string>{"http_trans_thread"}));
}

TEST_F(HttpControllerTest, HttpStatusAndBrokenBodiesReachTheCompletion) {
  // The three failures sit at different levels: an HTTP status of 404, a body that is not JSON,
  // and a well-formed reply that carries a refusal.
  FakeMeetingReply not_found;
  not_found.transport.status = 404;
  not_found.transport.reason = "Not Found";
  server_.SetReply("account/settings/get", not_found);
  FakeMeetingReply broken;
  broken.use_raw_body = true;
  broken.raw_body = "<html>maintenance</html>";
  server_.SetReply("rovoriv/create", broken);
  // The transport settings keep their defaults here. 403 is the code inside the reply, and the
  // server's own message reaches the completion in place of a kit text.
  FakeMeetingReply refused;
  refused.code = 403;
  refused.msg = "meeting locked";
  refused.ret_json = "";
  server_.SetReply("rovoriv/joinInfo", refused);

  Outcome<AccountSettingsResponse> settings;
  Outcome<CreateRovorivResponse> create;
  Outcome<JoinRovorivResponse> join;
  Post(std::make_shared<AccountSettingsRequest>(), &settings);
  Post(std::make_shared<CreateRovorivRequest>("1", "Ann", "", true, true, false, false,
                                              std::vector<RoomSceneRole>{},
                                              std::vector<RoomControl>{}, "", ""),
       &create);
  Post(std::make_shared<JoinRovorivRequest>("1", "Ann", "", "", true, true), &join);
  ASSERT_TRUE(settings.Wait());
  ASSERT_TRUE(create.Wait());
  ASSERT_TRUE(join.Wait());
  EXPECT_EQ(settings.Reply0()->code, 404);
  EXPECT_EQ(settings.Reply0()->msg, "Cannot reach the server");
  EXPECT_EQ(create.Reply0()->code, HttpSessionResponseBase::kUnreadableReplyCode);
  EXPECT_EQ(create.Reply0()->msg, "Cannot read the reply");
  EXPECT_EQ(join.Reply0()->code, 403);
  EXPECT_EQ(join.Reply0()->msg, "meeting locked");
  // A refused reply still has its data member, left at its default values, so reading it is valid.
  EXPECT_EQ(join.Reply0()->data.avRoomCName, "");
}

// Counts the replies built, so a request without a completion can be seen parsed.
class CountingReply : public HttpSessionResponseBase {
 public:
  void parse(int status, const std::string& body) override {
    // The base class parses first, so a waiter that sees the count rise knows that parsing has
    // finished.
    HttpSessionResponseBase::parse(status, body);
    std::lock_guard<std::mutex> hold(mutex_);
    ++parsed_;
    changed_.notify_all();
  }
  // Static, as are the counters, because the controller creates the reply and without a completion
  // the test never gets hold of the object.
  static bool WaitParsed(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return parsed_ >= count; });
  }
  // The count outlives a single test, so it is cleared before the post. A count left from an
  // earlier run would end the wait at once.
  static void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    parsed_ = 0;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline int parsed_ = 0;
};

TEST_F(HttpControllerTest, EmptyCompletionStillParses) {
  CountingReply::Reset();
  // The types are spelled out because nothing can be deduced from nullptr. With no completion to
  // observe, the parsed count is the sign that the reply was handled.
  HttpController::GetInstance()->postRequest<ModifyNicknameRequest, CountingReply>(
      std::make_shared<ModifyNicknameRequest>("New", "1"), nullptr);
  EXPECT_TRUE(CountingReply::WaitParsed(1));
  EXPECT_EQ(server_.RequestsFor("rovoriv/member/modify").at(0).body,
            R"({"nickName":"New","rovorivId":"1"})");
}

TEST_F(HttpControllerTest, TeardownDropsAnInFlightCompletion) {
  FakeMeetingReply held = FakeMeetingServer::CannedReply("account/login");
  held.transport.hold = true;
  server_.SetReply("account/login", held);
  Outcome<LoginResponse> outcome;
  Post(std::make_shared<LoginRequest>("app", "id", "tok"), &outcome);
  // Makes sure the request has reached the server, so that the teardown meets a transfer under way
  // and not one still waiting to be sent.
  ASSERT_TRUE(server_.transport().WaitForHeld(1));

  // Returns although the server holds the reply until the release below: a teardown that waited
  // for the transfer would never return. (Whether the server still counts the reply as held
  // depends on when it notices the closed connection, so that is not checked.)
  TearDownKit();
  server_.transport().ReleaseAllHeld();
  // The transfer thread is gone, so nothing can call the completion any more.
  EXPECT_EQ(outcome.Calls(), 0u);
}

TEST_F(HttpControllerTest, ANewKitGetsANewController) {
  Outcome<AccountSettingsResponse> first;
  Post(std::make_shared<AccountSettingsRequest>(), &first);
  ASSERT_TRUE(first.Wait());
  TearDownKit();

  // The new reference comes before the next post, so the controller made for that post belongs to
  // the new kit.
  kit_root_ = obase::GetSharedAtExitManager();
  Outcome<AccountSettingsResponse> second;
  Post(std::make_shared<AccountSettingsRequest>(), &second);
  ASSERT_TRUE(second.Wait());
  EXPECT_EQ(second.Reply0()->code, 200);
  EXPECT_EQ(second.ThreadNames(), (std::vector<std::string>{"http_trans_thread"}));
  // The server lives through both kits, so it has recorded one request from each.
  EXPECT_EQ(server_.RequestsFor("account/settings/get").size(), 2u);
}

TEST_F(HttpControllerTest, WithoutTransferLayerTheCompletionLearnsOfTheFailure) {
  TearDownKit();
  kit_root_ = obase::GetSharedAtExitManager();
  // Set after the old kit is gone and before the first post under the new one.
  HttpController::SetNoTransferLayerForTesting(true);

  // From a thread without a task runner: a helper thread reports it.
  Outcome<LoginResponse> outcome;
  const std::thread::id poster = std::this_thread::get_id();
  std::atomic<bool> on_poster{false};
  HttpController::GetInstance()->postRequest<LoginRequest, LoginResponse>(
      std::make_shared<LoginRequest>("app", "id", "tok"),
      [&](const std::shared_ptr<LoginRequest>& request,
          const std::shared_ptr<LoginResponse>& reply) {
        // Written before the Outcome is told, so the value is in place by the time Wait returns on
        // the test thread.
        on_poster = std::this_thread::get_id() == poster;
        outcome.Completion<LoginRequest>()(request, reply);
      });
  ASSERT_TRUE(outcome.Wait());
  // Had postRequest called the completion directly, it would have run on the posting thread.
  EXPECT_FALSE(on_poster.load());
  EXPECT_EQ(outcome.Reply0()->code, HttpController::kNotSentCode);
  EXPECT_EQ(outcome.Reply0()->msg, "Cannot reach the server");

  // From a thread with a task runner: a later task of that thread reports it.
  base::Thread service("service_thread");
  ASSERT_TRUE(service.Start());
  Outcome<AccountSettingsResponse> later;
  std::atomic<bool> returned{false};
  std::atomic<bool> after_return{false};
  std::atomic<bool> on_service{false};
  std::atomic<base::PlatformThreadId> service_id{0};
  service.task_runner()->PostTask(
      FROM_HERE, base::MakeClosure([&] {
        // Recorded from inside the task, before the post, so that the completion can compare its
        // own thread with it.
        service_id = base::PlatformThread::CurrentId();
        HttpController::GetInstance()->postRequest<AccountSettingsRequest, AccountSettingsResponse>(
            std::make_shared<AccountSettingsRequest>(),
            [&](const std::shared_ptr<AccountSettingsRequest>& request,
                const std::shared_ptr<AccountSettingsResponse>& reply) {
              // The flag is set after postRequest returns. A completion run from within that call
              // would still read false here, so true shows that it came later.
              after_return = returned.load();
              on_service = base::PlatformThread::CurrentId() == service_id;
              later.Completion<AccountSettingsRequest>()(request, reply);
            });
        returned = true;
      }));
  ASSERT_TRUE(later.Wait());
  // Stopped by hand because service is declared before the Outcome and the flags that its tasks
  // capture by reference. Those locals are destroyed first, and the thread must not be using them
  // by then.
  service.Stop();
  EXPECT_TRUE(after_return.load());
  EXPECT_TRUE(on_service.load());
  EXPECT_EQ(later.Reply0()->code, HttpController::kNotSentCode);
  // Counts every request the server has seen, so it covers both posts.
  EXPECT_EQ(server_.transport().RequestCount(), 0u);
}

// A text that is not UTF-8 is refused where the body is made, never sent with U+FFFD in its place
// (the writer would put one there): the request is not sent, and its completion says so.
TEST_F(HttpControllerTest, ARequestHoldingATextThatIsNotUtf8IsNotSent) {
  Outcome<LoginResponse> outcome;
  // In UTF-8 the byte E9 opens a three-byte sequence. Here the text ends right after it, so the
  // name is malformed.
  Post(std::make_shared<LoginOVAccountRequest>("app-1", "andr\xE9", "secret"), &outcome);
  ASSERT_TRUE(outcome.Wait());
  EXPECT_EQ(outcome.Reply0()->code, HttpController::kNotSentCode);
  EXPECT_TRUE(server_.RequestsFor("account/loginByUsernamePassword").empty());
  // The same name in UTF-8 goes out as given.
  Outcome<LoginResponse> sent;
  Post(std::make_shared<LoginOVAccountRequest>("app-1", "andr\xC3\xA9", "secret"), &sent);
  ASSERT_TRUE(sent.Wait());
  EXPECT_EQ(sent.Reply0()->code, 200);
  // One request in total: the well-formed name was sent and the refused one left no trace.
  ASSERT_EQ(server_.RequestsFor("account/loginByUsernamePassword").size(), 1u);
}

TEST(HttpJson, FirstTextNotUtf8NamesWhereItLies) {
  Json::Value value(Json::objectValue);
  // nullopt means that nothing malformed was found.
  EXPECT_EQ(FirstTextNotUtf8(value), std::nullopt);
  value["name"] = "caf\xC3\xA9";
  // A number holds no text and is passed over, but it still takes up an index.
  value["list"].append(1);
  value["list"].append("ok");
  EXPECT_EQ(FirstTextNotUtf8(value), std::nullopt);
  value["list"].append(Json::Value(Json::objectValue));
  // The list holds 1, "ok" and then this object, so the object has index 2 and the path reads
  // list[2].deep.
  value["list"][2]["deep"] = "caf\xE9";
  EXPECT_EQ(FirstTextNotUtf8(value), "list[2].deep");
  EXPECT_EQ(FirstTextNotUtf8(Json::Value("\xFF")), "");
  Json::Value key(Json::objectValue);
  // Member names are checked as well as values. The bad byte is reported as the four characters
  // \xff, so the result is itself plain ASCII.
  key["k\xFF"] = 1;
  EXPECT_EQ(FirstTextNotUtf8(key), "k\\xff");
}

using LoginCompletion = HttpRequestCompletion<LoginRequest, LoginResponse>;
// The steps follow this order: the report starts, the stop's wait hook lets it go on, the report
// ends. They are atomic because the helper thread and the child's main thread both use them.
std::atomic<bool> g_report_at_work{false};
std::atomic<bool> g_report_may_end{false};
std::atomic<bool> g_report_ended{false};

// Without the transfer layer a request posted from a thread without a task runner is reported on
// a helper thread: the kit's work, which the process's exit waits for (here only the stop's wait
// lets the report end). In a child process, which the exit's stop leaves with its threads.
TEST_F(HttpControllerTest, TheExitWaitsForTheReportOfAnUnsentRequest) {
  // The threadsafe style runs the test binary again for the child instead of carrying on from a
  // bare fork, which would copy a process without its other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code tells where it went wrong: 2 if the report never started, 3 if it was
  // never allowed to end, 4 if the stop returned before the report had ended. It leaves through
  // _Exit, which runs no destructors or exit handlers, so nothing but ExitStop::Begin can have
  // waited for the report.
  EXPECT_EXIT(
      {
        TearDownKit();
        kit_root_ = obase::GetSharedAtExitManager();
        HttpController::SetNoTransferLayerForTesting(true);
        const LoginCompletion report = [](const std::shared_ptr<LoginRequest>&,
                                          const std::shared_ptr<LoginResponse>&) {
          g_report_at_work = true;
          // The wait hook is the one place that sets this flag, so the report cannot finish before
          // the stop has begun to wait. The two minutes keep a failing child from hanging.
          if (!ov_testing::WaitUntil([] { return g_report_may_end.load(); },
                                     std::chrono::minutes(2))) {
            std::_Exit(3);
          }
          g_report_ended = true;
        };
        Post(std::make_shared<LoginRequest>("app", "id", "tok"), report);
        if (!ov_testing::WaitUntil([] { return g_report_at_work.load(); },
                                   std::chrono::minutes(2))) {
          std::_Exit(2);
        }
        base::ExitStop::SetWaitHookForTesting([] { g_report_may_end = true; });
        base::ExitStop::Begin(base::TimeDelta::Max());
        std::_Exit(g_report_ended.load() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpControllerTest, IdenticalRequestsTravelApart) {
  Outcome<LoginResponse> outcome;
  auto request = std::make_shared<LoginRequest>("app", "id", "tok");
  Post(request, &outcome);
  // The very same request object is posted again, so a controller that merged or dropped
  // duplicates would leave the count at one.
  Post(request, &outcome);
  ASSERT_TRUE(outcome.Wait(2));
  EXPECT_EQ(server_.RequestsFor("account/login").size(), 2u);
}

TEST_F(HttpControllerTest, LogLinesMaskCredentials) {
  ov_testing::TempDir folder;
  ALogStream::CreateInstance(folder.path(), "convena", ALOG_LEVEL_INFO);
  kit_->SetOptions(KitHttpOptions{"device-7", 1, server_.BaseUrl()});
  kit_->LogIn("acc-1", "secret-token", "app-1");
  Outcome<LoginResponse> password_login;
  Post(std::make_shared<LoginOVAccountRequest>("app-1", "alice", "secret"), &password_login);
  ASSERT_TRUE(password_login.Wait());
  // Released before the files are read, as lines still held by an open stream could be missed.
  ALogStream::ReleaseInstance();

  std::string log;
  // Joins all the .log files, so the test does not depend on their names or number.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().extension() != ".log") continue;
    std::string text;
    ASSERT_TRUE(ov_testing::ReadFile(entry.path().string(), &text));
    log += text;
  }
  EXPECT_NE(log.find("Post http request, url: " + server_.BaseUrl() +
                     "v1/sdk/account/loginByUsernamePassword, headers: \r\n"),
            std::string::npos)
      << log;
  // The mask has a fixed width and does not give away the length: the 12 characters of
  // secret-token and the 32 of the password digest both show as six stars.
  EXPECT_NE(log.find("\taccountToken: ******\r\n"), std::string::npos);
  EXPECT_NE(log.find(R"(, params: {"password":"******","username":"alice"})"), std::string::npos);
  EXPECT_NE(log.find("Post http request reply, response code: 200, content: "), std::string::npos);
  EXPECT_NE(log.find(R"("accountToken":"******")"), std::string::npos);
  // The masked lines above do not rule out a second, unmasked copy elsewhere, so the whole log is
  // searched for the kit's token, the tokens in the server's reply and the digest sent in place of
  // the password.
  EXPECT_EQ(log.find("secret-token"), std::string::npos);
  EXPECT_EQ(log.find("fake-token"), std::string::npos);
  EXPECT_EQ(log.find("fake-im-token"), std::string::npos);
  EXPECT_EQ(log.find(OpensslMd5Hex("secretWx8r")), std::string::npos);
}

// The account's credential headers reach only the server they were meant for: a redirect within
// that server (same scheme, host and port) keeps them, one to another server (another port of the
// same address) drops them; the other headers go along either way.
TEST_F(HttpControllerTest, CredentialHeadersFollowRedirectsOnlyWithinTheSameServer) {
  FakeMeetingServer other;
  kit_->LogIn("acc-1", "secret-token", "app-1");
  struct Case {
    const char* what;
    FakeMeetingServer* target;
    bool kept;
  } cases[] = {{"the same server", &server_, true}, {"another server", &other, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMeetingReply moved;
    // 307 keeps the method, so the POST is repeated at the new address.
    moved.transport.status = 307;
    moved.transport.reason = "Temporary Redirect";
    moved.transport.headers.emplace_back("Location",
                                         c.target->BaseUrl() + "v1/sdk/account/settings/get");
    server_.SetReply("account/login", moved);
    // Counted per target before the post, so the size check below sees just this round's arrival.
    const size_t before = c.target->RequestsFor("account/settings/get").size();
    Outcome<LoginResponse> outcome;
    Post(std::make_shared<LoginRequest>("app-1", "acc-1", "secret-token"), &outcome);
    ASSERT_TRUE(outcome.Wait());
    // The redirect ends at a different call, whose canned reply is parsed as a login reply; the
    // code is enough to show that the redirect was followed.
    EXPECT_EQ(outcome.Reply0()->code, 200);
    const auto arrived = c.target->RequestsFor("account/settings/get");
    ASSERT_EQ(arrived.size(), before + 1);
    // The device id is treated like the account's id and token and is dropped with them.
    for (const char* name : {"accountToken", "accountId", "deviceId"})
      EXPECT_EQ(arrived.back().HeaderCount(name), c.kept ? 1 : 0) << name;
    EXPECT_EQ(arrived.back().Header("appKey"), "app-1");
    EXPECT_EQ(arrived.back().Header("clientType"), "4");
    // The first request carried them all.
    const auto first = server_.RequestsFor("account/login");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().Header("accountToken"), "secret-token");
  }
}

// Supplies nothing but a path, so the plain base reply is enough to receive the result.
class UnknownPathRequest : public HttpSessionRequestBase {
 protected:
  std::string onGetPath() const override { return "no/such/call"; }
};

TEST_F(HttpControllerTest, FakeServerAnswersUnknownPathsWith404AndRunsHandlers) {
  Outcome<HttpSessionResponseBase> unknown;
  Post(std::make_shared<UnknownPathRequest>(), &unknown);
  ASSERT_TRUE(unknown.Wait());
  EXPECT_EQ(unknown.Reply0()->code, 404);

  // The handler builds its reply from the recorded request. The device id set in the fixture's
  // constructor goes out as a header and returns in the link list, which shows that the handler
  // ran for this request.
  server_.SetHandler("rovoriv/chatRoom/linkAddr", [](const RecordedHttpRequest& request) {
    FakeMeetingReply reply;
    reply.ret_json = R"({"chatRoomLinks":[")" + request.Header("deviceId") + R"(","b"]})";
    return reply;
  });
  Outcome<GetChatroomInfoResponse> links;
  Post(std::make_shared<GetChatroomInfoRequest>(7000), &links);
  ASSERT_TRUE(links.Wait());
  EXPECT_EQ(links.Reply0()->chatRoomLinks, (std::vector<std::string>{"device-7", "b"}));
  EXPECT_EQ(server_.RequestsFor("rovoriv/chatRoom/linkAddr").at(0).body, R"({"chatRoomId":7000})");
}

// Warned once in each kit's log: a kit made after another in the same process warns again.
TEST_F(HttpControllerTest, PlainHttpServerIsUsedWithAWarning) {
  FakeMeetingServer plain(/*tls=*/false);
  // rfind with position 0 can match only at the start, so this checks the URL's prefix.
  ASSERT_EQ(plain.BaseUrl().rfind("http://", 0), 0u);
  kit_->SetOptions(KitHttpOptions{"device-7", 2, plain.BaseUrl()});
  for (int kit = 1; kit <= 2; ++kit) {
    SCOPED_TRACE(kit);
    ov_testing::TempDir folder;
    ALogStream::CreateInstance(folder.path(), "convena", ALOG_LEVEL_INFO);
    Outcome<AccountSettingsResponse> outcome;
    Post(std::make_shared<AccountSettingsRequest>(), &outcome);
    // Two posts under one kit give the controller a chance to warn twice.
    Post(std::make_shared<AccountSettingsRequest>(), &outcome);
    ASSERT_TRUE(outcome.Wait(2));
    ALogStream::ReleaseInstance();
    EXPECT_EQ(outcome.Reply0()->code, 200);
    // The plain server outlives both kits, so its count adds up: 2 after the first round and 4
    // after the second.
    EXPECT_EQ(plain.RequestsFor("account/settings/get").size(), 2u * kit);

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::string text;
      if (entry.path().extension() == ".log" && ov_testing::ReadFile(entry.path().string(), &text))
        log += text;
    }
    const std::string warning = "is not reached over https";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    // The search resumes one character after the first hit, so any repeat in this kit's log would
    // be found.
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos);  // once
    // Ends this round's controller, so the next round logs from a new one. After the last round
    // the fixture's destructor drops the reference taken here.
    TearDownKit();
    kit_root_ = obase::GetSharedAtExitManager();
  }
}

// Every call of the protocol goes out as a POST carrying exactly its body text, and the fake
// server's canned reply for its path comes back parsed.
class HttpControllerEveryCallTest : public HttpControllerTest {
 protected:
  // Returns a reply in every case, so callers can read it straight away. The checks are EXPECT
  // because gtest's ASSERT macros need a function that returns void.
  template <typename Request, typename Reply>
  std::shared_ptr<Reply> RoundTrip(std::shared_ptr<Request> request) {
    Json::Value params;
    request->getParams(params);
    // Params left null mean a request without a body. Otherwise the expected text is written from
    // the request's own params before the post.
    const std::string expected_body = params.isNull() ? "" : WriteCompactJson(params);
    const size_t before = server_.RequestsFor(request->getPath()).size();
    Outcome<Reply> outcome;
    Post(request, &outcome);
    EXPECT_TRUE(outcome.Wait()) << request->getPath();
    const auto sent = server_.RequestsFor(request->getPath());
    EXPECT_EQ(sent.size(), before + 1) << request->getPath();
    // Keeps back() from being called on an empty list when nothing arrived.
    if (sent.size() == before + 1) {
      EXPECT_EQ(sent.back().method, "POST") << request->getPath();
      EXPECT_EQ(sent.back().body, expected_body) << request->getPath();
    }
    // After a timeout there is no reply and Reply0 would throw, so a default one is returned and
    // the failure recorded above stands.
    if (outcome.Calls() == 0) return std::make_shared<Reply>();
    EXPECT_EQ(outcome.Reply0()->code, 200) << request->getPath();
    return outcome.Reply0();
  }
};

TEST_F(HttpControllerEveryCallTest, EveryCallRoundTrips) {
  kit_->LogIn("acc-1", "tok-1", "app-1");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((RoundTrip<LoginRequest, LoginResponse>(std::make_shared<LoginRequest>("a", "b", "c"))
                 ->accountInfo->nickname),
            "Fake User");
  EXPECT_TRUE((RoundTrip<LoginOVAccountRequest, LoginResponse>(
                   std::make_shared<LoginOVAccountRequest>("a", "u", "p"))
                   ->accountInfo));
  EXPECT_TRUE(
      (RoundTrip<LoginSSORequest, LoginResponse>(std::make_shared<LoginSSORequest>("a", "sso"))
           ->accountInfo));
  RoundTrip<AccountSettingsRequest, AccountSettingsResponse>(
      std::make_shared<AccountSettingsRequest>());
  Json::Value settings;
  settings["settings"]["beauty"]["level"] = 2;
  RoundTrip<SaveAccountSettingsRequest, HttpSessionResponseBase>(
      std::make_shared<SaveAccountSettingsRequest>(settings));
  EXPECT_EQ((RoundTrip<JoinRovorivRequest, JoinRovorivResponse>(
                 std::make_shared<JoinRovorivRequest>("1", "n", "", "", true, true))
                 ->data.avRoomUid),
            42u);
  EXPECT_EQ((RoundTrip<AnonJoinRequest, AnonJoinResponse>(
                 std::make_shared<AnonJoinRequest>("a", "", "1", "n", "", true, true, ""))
                 ->accountToken),
            "fake-guest-token");
  EXPECT_EQ((RoundTrip<CreateRovorivRequest, CreateRovorivResponse>(
                 std::make_shared<CreateRovorivRequest>("1", "n", "", true, true, false, true,
                                                        std::vector<RoomSceneRole>{{1, 2, {}}},
                                                        std::vector<RoomControl>{{1, 0}}, "pw", ""))
                 ->data.chatRoomId),
            7000u);
  RoundTrip<ModifyNicknameRequest, HttpSessionResponseBase>(
      std::make_shared<ModifyNicknameRequest>("n2", "1"));
  RoomItem item;
  item.subject = "S";
  // The id given by the server is stored in the item, so the edit below refers to the meeting just
  // scheduled.
  item.rovorivUniqueId =
      RoundTrip<ScheduleRequest, ScheduleResponse>(std::make_shared<ScheduleRequest>(item))
          ->item.rovorivUniqueId;
  EXPECT_EQ(item.rovorivUniqueId, 1001u);  // the server's first own id
  RoundTrip<EditRoomRequest, HttpSessionResponseBase>(std::make_shared<EditRoomRequest>(item));
  RoundTrip<CancelRoomRequest, HttpSessionResponseBase>(std::make_shared<CancelRoomRequest>(500));
  // Has to follow the scheduling and the cancelling, whose results it counts. All six status flags
  // are on, so the cancelled meeting is listed too.
  EXPECT_EQ((RoundTrip<ListRoomRequest, ListRoomResponse>(
                 std::make_shared<ListRoomRequest>(0, 0, true, true, true, true, true, true))
                 ->rooms.size()),
            2u);  // the new meeting and the cancelled one (status 4)
  EXPECT_TRUE((RoundTrip<GlobalConfigRequest, GlobalConfigResponse>(
                   std::make_shared<GlobalConfigRequest>("a"))
                   ->recordAudioEnabled));
  EXPECT_EQ((RoundTrip<GetChatroomInfoRequest, GetChatroomInfoResponse>(
                 std::make_shared<GetChatroomInfoRequest>(7000))
                 ->chatRoomLinks.size()),
            1u);
  // One request for each path the fake server knows. A path added there without a call here makes
  // the totals differ.
  EXPECT_EQ(server_.Requests().size(), FakeMeetingServer::KnownPaths().size());
}

}  // namespace
}  // namespace ovroom
