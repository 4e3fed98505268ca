#include "manager/http_controller.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/callback.h"
#include "base/location.h"
#include "base/thread_task_runner_handle.h"
#include "base/threading/exit_stop.h"
#include "extension/at_exit_manager.h"
#include "http/http_json.h"
#include "kit/kit_lock.h"
#include "kit_log.h"

namespace ovroom {

namespace {

std::atomic<HttpController*> g_controller{nullptr};
std::atomic<int> g_timeout_for_testing{0};
std::atomic<bool> g_no_transfer_layer_for_testing{false};

// Guards creation and the reset at teardown (a one-time initialisation that can start over).
KitMutex& InitMutex() {
  static KitMutex* mutex = new KitMutex;
  return *mutex;
}

bool IsHttps(const std::string& url) { return url.compare(0, 8, "https://") == 0; }

// The account's credentials among the common headers: a redirect to another server does not get
// them.
bool IsAccountCredentialHeader(const std::string& name) {
  return name == "accountToken" || name == "accountId" || name == "deviceId";
}

}  // namespace

HttpController::HttpController() = default;

// The session manager goes first (it is a member, the flag belongs to the base): its thread stops
// before the flag that guards the completions goes away.
HttpController::~HttpController() = default;

HttpController* HttpController::GetInstance() {
  if (HttpController* controller = g_controller.load(std::memory_order_acquire)) return controller;
  std::lock_guard<KitMutex> hold(InitMutex());
  if (HttpController* controller = g_controller.load(std::memory_order_acquire)) return controller;
  return CreateInstance();
}

HttpController* HttpController::CreateInstance() {
  std::unique_ptr<HttpController> controller(new HttpController);
  if (!g_no_transfer_layer_for_testing.load())
    controller->session_manager_ = net::URLSessionManager::Create(-1);
  if (!controller->session_manager_) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "The HTTP transfer layer did not start; requests will fail."
                              << ALOGEnd();
  }
  HttpController* created = controller.release();
  delete g_controller.exchange(created, std::memory_order_acq_rel);
  obase::RegisterWithSharedAtExitManager(&HttpController::DestroyInstance, nullptr);
  return created;
}

void HttpController::DestroyInstance(void*) {
  HttpController* controller;
  {
    std::lock_guard<KitMutex> hold(InitMutex());
    controller = g_controller.exchange(nullptr, std::memory_order_acq_rel);
  }
  // Outside the lock: a completion still running on the transfer thread may ask for the
  // controller while the thread is being stopped.
  delete controller;
}

void HttpController::SetRequestTimeoutForTesting(int milliseconds) {
  g_timeout_for_testing = milliseconds;
}

void HttpController::SetNoTransferLayerForTesting(bool on) { g_no_transfer_layer_for_testing = on; }

void HttpController::postTransfer(const std::shared_ptr<IHttpSessionRequest>& request,
                                  net::HttpCompletionCallback completion) {
  const std::string url = request->getUrl();
  auto transfer = std::make_shared<net::CurlHttpRequest>(
      completion, url, net::HttpProgressCallback(), net::HttpSpeedCallback(),
      net::HttpTransferInfoCallback(), net::CurlHttpRequestBase::kMethodGet);

  Json::Value params;
  request->getParams(params);
  // A text that is not UTF-8 would go out with U+FFFD in its place: the request is not sent, and
  // the log names the member (never its value, which may be a credential).
  if (const std::optional<std::string> member = FirstTextNotUtf8(params)) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "Request " << request->getPath() << " not sent: its parameter "
                              << (member->empty() ? "body" : *member) << " is not UTF-8 text"
                              << ALOGEnd();
    CompleteUnsent(std::move(completion));
    return;
  }
  const std::string body = WriteCompactJson(params);
  if (!params.isNull()) transfer->SetPostData(body.data(), body.size());

  HttpHeaderMap headers;
  request->getHeaders(headers);
  for (auto it = headers.begin(); it != headers.end();) {
    if (!internal::IsSafeHeaderText(it->first) || !internal::IsSafeHeaderText(it->second)) {
      it = headers.erase(it);  // a request class of its own may skip the base's check
      continue;
    }
    if (IsAccountCredentialHeader(it->first)) {
      transfer->AddCredentialHeader(it->first, it->second);
    } else {
      transfer->AddHeader(it->first, it->second);
    }
    ++it;
  }

  const int timeout = g_timeout_for_testing.load();
  transfer->SetTimeout(timeout > 0 ? timeout : kRequestTimeoutMs);
  // Every REST request is a POST, one without parameters with an empty body.
  transfer->set_method(net::CurlHttpRequestBase::kMethodPost);

  KIT_LOG(ALOG_LEVEL_INFO) << internal::RequestLogText(url, headers, params, request->getLogLevel())
                           << ALOGEnd();
  if (!IsHttps(url) && !plainHttpWarned_.exchange(true)) {
    KIT_LOG(ALOG_LEVEL_WARN)
        << "The meeting server is not reached over https; the account token travels in clear."
        << ALOGEnd();
  }

  if (session_manager_) {
    session_manager_->PostRequest(transfer);
    return;
  }
  CompleteUnsent(std::move(completion));
}

void HttpController::CompleteUnsent(net::HttpCompletionCallback completion) {
  auto report = [completion]() {
    completion(std::make_shared<std::string>(), std::make_shared<std::string>(), false,
               kNotSentCode);
  };
  if (base::ThreadTaskRunnerHandle::IsSet() &&
      base::ThreadTaskRunnerHandle::Get()->PostTask(FROM_HERE, base::MakeClosure(report)))
    return;
  // A thread of the kit's own: the completion is the kit's work, which the process's exit waits
  // for, and past the exit's start it parks instead (base/threading/exit_stop.h).
  std::thread([report] {
    const base::ExitStop::ScopedWork work(true);
    report();
  }).detach();
}

}  // namespace ovroom
