#include "standin_http.h"

#include <curl/curl.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/threading/exit_stop.h"
#include "base/time.h"
#include "common/file_write.h"

namespace vok {
namespace internal {

namespace {

// How long one wait for socket activity lasts at most; an abort wakes it sooner.
constexpr int kWaitSliceMs = 1000;

std::atomic<size_t> max_body_bytes{kDefaultMaxBodyBytes};
std::atomic<void (*)()> reply_piece_hook{nullptr};

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The limits of one exchange: its whole time or, without one, the time since a piece of a body was
// last read or kept (noted as it happens, by the callbacks that move the pieces). Judged on
// base::TimeTicks rather than by libcurl, so tests can drive them.
class ExchangeLimits {
 public:
  explicit ExchangeLimits(long timeout_ms)
      : timeout_(base::TimeDelta::FromMilliseconds(timeout_ms)),
        start_(base::TimeTicks::Now()),
        last_move_(start_) {}

  void NoteMove() { last_move_ = base::TimeTicks::Now(); }
  // How long the next wait may last: up to the limit, one slice at most.
  int WaitMs() const {
    const int64_t left = (Deadline() - base::TimeTicks::Now()).InMillisecondsRoundedUp();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kWaitSliceMs));
  }
  bool Passed() const { return base::TimeTicks::Now() >= Deadline(); }

 private:
  base::TimeTicks Deadline() const {
    if (!timeout_.is_zero()) return start_ + timeout_;
    return last_move_ + base::TimeDelta::FromSeconds(kStalledSeconds);
  }

  base::TimeDelta timeout_;
  base::TimeTicks start_;
  base::TimeTicks last_move_;
};

namespace {

struct BodySink {
  std::string* body;
  size_t cap;
  CURL* handle;
  ExchangeLimits* limits;
  bool too_large = false;
};

// Room for the whole announced body at its first piece, so a large reply is not copied over and
// over as it grows.
void ReserveAnnouncedBody(BodySink* sink) {
  curl_off_t announced = -1;
  if (!sink->body->empty() ||
      curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
    return;
  if (announced > 0 && static_cast<uint64_t>(announced) <= sink->cap)
    sink->body->reserve(static_cast<size_t>(announced));
}

// libcurl hands on what one read of the socket brought, and reads on while more is there (up to
// a hundred pieces in one curl_multi_perform): once the process's exit began, the reply's next
// piece is held back, so that call returns and the thread stops outside libcurl (Perform).
bool ExitBegan() { return base::ExitStop::Stopped(); }

void RunReplyPieceHook() {
  if (void (*hook)() = reply_piece_hook.load()) hook();
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  if (ExitBegan()) return CURL_WRITEFUNC_PAUSE;
  RunReplyPieceHook();
  auto* sink = static_cast<BodySink*>(user);
  const size_t length = size * count;
  if (length > sink->cap - sink->body->size()) {
    sink->too_large = true;
    return 0;  // libcurl ends the transfer
  }
  ReserveAnnouncedBody(sink);
  sink->body->append(data, length);
  sink->limits->NoteMove();
  return length;
}

// The request body read from its file as libcurl sends it, from the file's start.
struct FileSource {
  int fd;
  int64_t size;
  ExchangeLimits* limits;
  int64_t offset = 0;
  bool failed = false;
};

size_t ReadFromFile(char* data, size_t size, size_t count, void* user) {
  auto* source = static_cast<FileSource*>(user);
  const int64_t left = source->size - source->offset;
  if (left <= 0) return 0;
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, size * count));
  ssize_t got;
  do {
    got = read(source->fd, data, wanted);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // unreadable, or shorter than it was when the exchange began
    source->failed = true;
    return CURL_READFUNC_ABORT;
  }
  source->offset += got;
  source->limits->NoteMove();
  return static_cast<size_t>(got);
}

// Back to a point of the body, for a request sent again on a new connection.
int SeekInFile(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<FileSource*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > source->size ||
      lseek(source->fd, static_cast<off_t>(offset), SEEK_SET) != offset) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  source->offset = offset;
  return CURL_SEEKFUNC_OK;
}

// The reply body written to its file as it comes.
struct FileSink {
  int fd;
  ExchangeLimits* limits;
  bool failed = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  if (ExitBegan()) return CURL_WRITEFUNC_PAUSE;
  RunReplyPieceHook();
  auto* sink = static_cast<FileSink*>(user);
  const size_t length = size * count;
  sink->limits->NoteMove();  // before the piece can be seen in the file
  if (!common::WriteAll(sink->fd, data, length)) {
    sink->failed = true;
    return 0;  // libcurl ends the transfer
  }
  return length;
}

void ApplyTrustedCas(CURL* handle) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file && *file) curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  if (dir && *dir) curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
}

// Waits up to `wait_ms` for the transfers' sockets, out of the exit's count: a thread at work that
// wakes here once the process's exit began stops before libcurl or OpenSSL read or send any more
// (base/threading/exit_stop.h).
bool Wait(CURLM* multi, int wait_ms) {
  const base::ExitStop::ScopedPause waiting;
  return curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) == CURLM_OK;
}

// The URL without its query, which may name a session.
std::string PathForLog(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

void TransferAbort::Abort() {
  aborted_ = true;
  std::lock_guard<std::mutex> hold(mutex_);
  if (watched_) curl_multi_wakeup(static_cast<CURLM*>(watched_));
}

bool TransferAbort::Watch(void* multi) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (aborted_.load()) return false;
  watched_ = multi;
  return true;
}

void TransferAbort::Unwatch() {
  std::lock_guard<std::mutex> hold(mutex_);
  watched_ = nullptr;
}

int TransportCode(const HttpResult& result) {
  if (result.status != 0) return result.status;
  return result.body_too_large || result.file_failed ? kUnreadableCode : kUnreachableCode;
}

void SetMaxBodyBytes(size_t bytes) { max_body_bytes = bytes == 0 ? kDefaultMaxBodyBytes : bytes; }

void SetReplyPieceHookForTesting(void (*hook)()) { reply_piece_hook = hook; }

HttpClient::HttpClient() {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResult RunHttpExchange(const HttpExchange& exchange) { return HttpClient().Run(exchange); }

HttpResult HttpClient::Run(const HttpExchange& exchange) {
  HttpResult result;
  CURL* handle = static_cast<CURL*>(handle_);
  if (!handle || !multi_) {
    result.error = "no transfer handle";
    return result;
  }
  curl_easy_reset(handle);  // the options of the previous exchange go; its caches stay
  curl_slist* headers = nullptr;
  for (const std::string& line : exchange.header_lines)
    headers = curl_slist_append(headers, line.c_str());
  // A large body goes at once, without first waiting for a "100 Continue" the server may never
  // send.
  if (exchange.post) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  ApplyTrustedCas(handle);
  ExchangeLimits limits(exchange.timeout_ms);
  FileSource source{exchange.upload_fd, exchange.upload_bytes, &limits};
  if (exchange.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    if (exchange.upload_fd >= 0) {
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadFromFile);
      curl_easy_setopt(handle, CURLOPT_READDATA, &source);
      curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &SeekInFile);
      curl_easy_setopt(handle, CURLOPT_SEEKDATA, &source);
      curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kFilePieceBytes);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(exchange.upload_bytes));
    } else {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(exchange.body.size()));
    }
  }
  BodySink sink{&result.body, max_body_bytes.load(), handle, &limits};
  FileSink file_sink{exchange.download_fd, &limits};
  if (exchange.download_fd >= 0) {
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kFilePieceBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &file_sink);
  } else {
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  }
  const CURLcode code = static_cast<CURLcode>(Perform(exchange.abort, limits));
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
  } else {
    result.file_failed = source.failed || file_sink.failed;
    result.body_too_large = sink.too_large || code == CURLE_FILESIZE_EXCEEDED;
    result.error = result.body_too_large ? "reply body above " + std::to_string(sink.cap) + " bytes"
                                         : std::string(curl_easy_strerror(code));
    result.body.clear();
    result.body.shrink_to_fit();
    if (result.body_too_large) {
      std::fprintf(stderr, "vok: %s: %s; the exchange is ended\n", PathForLog(exchange.url).c_str(),
                   result.error.c_str());
    }
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

int HttpClient::Perform(TransferAbort* abort, const ExchangeLimits& limits) {
  CURL* handle = static_cast<CURL*>(handle_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  if (abort && !abort->Watch(multi)) return CURLE_ABORTED_BY_CALLBACK;
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
    result = CURLE_FAILED_INIT;
  } else {
    for (bool done = false; !done;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      // The exit stops a thread of the library's own here, outside libcurl (a reply's pieces
      // wait once it began); any other thread ends the exchange.
      base::ExitStop::Checkpoint();
      // Checked before each wait: an abort between the check and the wait still wakes it.
      if (ExitBegan() || (abort && abort->aborted())) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (running == 0 || !Wait(multi, limits.WaitMs())) {
        result = CURLE_FAILED_INIT;
        break;
      }
      // After the wait and before the next step, so a step that would finish the transfer
      // never hides a limit passed meanwhile.
      if (limits.Passed()) {
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
    }
    curl_multi_remove_handle(multi, handle);
  }
  if (abort) abort->Unwatch();
  return result;
}

}  // namespace internal
}  // namespace vok
