#include "net/http/url_session_manager.h"

#include <curl/curl.h>

#include <limits>

#include "base/location.h"
#include "net/http/curl_network_session_manager_uv.h"
#include "net/http/http_log.h"

namespace net {
namespace {

const char kManagerFile[] = "ovbase/src/net/http/url_session_manager";

// libcurl's process-wide set-up, once; its result decides every later Init.
bool InitCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
  return result == CURLE_OK;
}

}  // namespace

constexpr char URLSessionManager::kThreadName[];

// Ids of posted requests, shared with the requests' removal notices, which may run on any thread
// and after the manager is gone.
struct URLSessionManager::RequestTable {
  struct Entry {
    std::weak_ptr<CurlHttpRequest> request;
    const CurlHttpRequest* address;
  };

  void Put(uint32_t id, const std::shared_ptr<CurlHttpRequest>& request) {
    std::lock_guard<std::mutex> hold(lock);
    entries[id] = Entry{request, request.get()};
  }

  std::shared_ptr<CurlHttpRequest> Get(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = entries.find(id);
    if (found == entries.end()) return nullptr;
    std::shared_ptr<CurlHttpRequest> request = found->second.request.lock();
    if (!request) entries.erase(found);
    return request;
  }

  // Matches by address, so it works from the request's destructor.
  uint32_t Forget(const CurlHttpRequest* address) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->second.address == address) {
        const uint32_t id = it->first;
        entries.erase(it);
        return id;
      }
    }
    return std::numeric_limits<uint32_t>::max();
  }

  size_t Size() {
    std::lock_guard<std::mutex> hold(lock);
    return entries.size();
  }

  std::mutex lock;
  std::map<uint32_t, Entry> entries;
};

std::shared_ptr<IURLSessionManager> URLSessionManager::Create(int limit) {
  auto manager = std::make_shared<URLSessionManager>();
  if (!manager->Init(limit)) return nullptr;
  return manager;
}

URLSessionManager::URLSessionManager() : table_(std::make_shared<RequestTable>()) {}

URLSessionManager::~URLSessionManager() {
  // Quits and joins; the cleanup hook drops the driver (silently) and the loop record on the
  // thread, and the loop deletes what is still queued unrun.
  thread_.reset();
  driver_.reset();
}

bool URLSessionManager::Init(int limit) {
  if (!InitCurlOnce()) return false;
  limit_ = limit;
  if (!thread_) {
    thread_ = std::make_unique<obase::FrameworkThread>(kThreadName);
    thread_->SetInitHook([this] { OnThreadInit(); });
    thread_->SetCleanupHook([this] { OnThreadCleanUp(); });
    base::Thread::Options options;
    options.message_pump_factory = [] { return std::make_unique<MessagePumpForUV>(); };
    if (!thread_->StartWithOptions(options)) {
      thread_.reset();
      return false;
    }
  }
  return thread_->WaitUntilThreadStarted() && TransferLoop() != nullptr;
}

void URLSessionManager::OnThreadInit() {
  auto loop = std::make_shared<MessageLoopCurrentForUV>();
  {
    std::lock_guard<std::mutex> hold(loop_lock_);
    loop_ = loop;
  }
  driver_ = std::make_unique<CurlNetworkSessionManager>(loop, limit_);
}

void URLSessionManager::OnThreadCleanUp() {
  // The driver goes while the loop and its pump still exist: its watchers must close on them.
  driver_.reset();
  std::lock_guard<std::mutex> hold(loop_lock_);
  loop_.reset();
}

std::shared_ptr<MessageLoopCurrentForUV> URLSessionManager::TransferLoop() {
  std::lock_guard<std::mutex> hold(loop_lock_);
  return loop_;
}

uint32_t URLSessionManager::PostRequest(const std::shared_ptr<CurlHttpRequest>& request) {
  if (!request) return std::numeric_limits<uint32_t>::max();
  const uint32_t id = request->id();
  table_->Put(id, request);
  // Set before the hand-over, so the transfer thread never sees a half-made request.
  std::weak_ptr<RequestTable> table = table_;
  request->set_removal_notice([table](const CurlHttpRequest* address) {
    if (std::shared_ptr<RequestTable> alive = table.lock()) alive->Forget(address);
  });
  bool posted = false;
  std::shared_ptr<MessageLoopCurrentForUV> loop = TransferLoop();
  if (loop) {
    if (!request->task_runner()) request->set_task_runner(loop->task_runner());
    std::shared_ptr<CurlNetworkSession> session = request;
    if (loop->IsCurrentThread()) {
      // Already on the transfer thread (a completion that posts the next request): no hand-over.
      if (driver_) driver_->AddSession(session);
      posted = true;
    } else {
      posted =
          loop->task_runner()->PostTask(base::Location("net::URLSessionManager::PostRequest",
                                                       kManagerFile, 45, base::GetProgramCounter()),
                                        base::MakeClosure(ToWeakCallback([this, session] {
                                          if (driver_) driver_->AddSession(session);
                                        })));
    }
  }
  if (!posted) {
    // No transfer thread to run it: the owner hears so at once instead of never.
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] PostRequest ID {0} without a transfer thread") << id;
    request->set_task_runner(nullptr);
    request->ReleaseHandle();
  }
  return id;
}

void URLSessionManager::RemoveRequest(uint32_t id) {
  std::shared_ptr<MessageLoopCurrentForUV> loop = TransferLoop();
  if (!loop) return;
  auto remove = [this, id] {
    std::shared_ptr<CurlHttpRequest> request = table_->Get(id);
    if (!request) return;
    if (driver_) driver_->RemoveSession(request);
    table_->Forget(request.get());
  };
  if (loop->IsCurrentThread()) {
    remove();
    return;
  }
  loop->task_runner()->PostTask(base::Location("net::URLSessionManager::RemoveRequest",
                                               kManagerFile, 54, base::GetProgramCounter()),
                                base::MakeClosure(ToWeakCallback(std::move(remove))));
}

std::shared_ptr<CurlHttpRequest> URLSessionManager::GetRequest(uint32_t id) {
  return table_->Get(id);
}

size_t URLSessionManager::RequestTableSize() { return table_->Size(); }

}  // namespace net
