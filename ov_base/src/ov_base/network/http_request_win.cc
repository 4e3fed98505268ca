/*
 * Performs HTTP transfers through WinHTTP calls and offers them to the client as pool tasks.
 * HttpRequestWin::Request queues Transfer, which sets up a CWinHttp of its own, runs one blocking
 * request and packs status, headers and body into a response for the completion. Inside CWinHttp,
 * Request and both downloads start with OpenAndSend, which opens fresh handles, and then read
 * header values through QueryText before the body. Headers, timeouts and the expected server name
 * must be set beforehand, because OpenAndSend is where they are applied.
 */
#include "ov_base/network/http_request_win.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utf.h"
#include "logfile/open_file_utf8.h"
#include "ov_base/log.h"
#include "ov_base/string_utils.h"
#include "ov_base/url_utils.h"

namespace OCBASE {
namespace network {

using winhttp::DWORD;

namespace {

// The most that Request reads at once, and the starting buffer size of the two downloads.
constexpr DWORD kReadPiece = 8192;
static_assert(winhttp::kDefaultMaxBodyBytes >= ov_base::kMaxJsonTextBytes,
              "the transport keeps every body that the size rule lets through");
// 8 MiB; DownloadToMemory refuses an answer that announces more.
constexpr int64_t kMaxMemoryDownload = 8388608;
constexpr char16_t kAgent[] = u"steadi_comp";

// Each response header line splits at its first colon; the value keeps its leading blank.
std::vector<std::pair<std::string, std::string>> ParseResponseHeaders(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const std::string& line : ov_base::StringSplit(text, "\r\n")) {
    const size_t colon = line.find(':');
    // The status line "HTTP/1.1 200 OK" has no colon and is skipped, as is a name with nothing
    // after its colon. "Date: x" becomes "Date" and " x"; repeated names are all kept.
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) continue;
    headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  return headers;
}

}  // namespace

// ---- CHttpHeader ----

void CHttpHeader::AddHeader(const std::string& name, const std::string& value) {
  // A header without a name or a value is ignored, so an empty value cannot be used to suppress a
  // default.
  if (name.empty() || value.empty()) return;
  headers_.emplace(name, value);
}

std::string CHttpHeader::ToString() {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/80.0.4044.92 Safari/537.36"},
      {"Accept", "*/*"},
      {"Connection", "Keep-Alive"},
      {"Accept-Language", "zh-CN,zh;q=0.9"},
  };
  // emplace leaves a name that is already present alone, so a caller's value wins over the
  // default. The defaults then stay in the map, and a later AddHeader for the same name has no
  // effect.
  for (const auto& header : kDefaults) headers_.emplace(header.first, header.second);
  std::string text;
  for (const auto& header : headers_) text += header.first + ": " + header.second + "\r\n";
  return text;
}

// ---- CWinHttp ----

CWinHttp::CWinHttp() { OpenSession(); }

CWinHttp::~CWinHttp() { CloseHandles(); }

void CWinHttp::CloseHandles() {
  // Closed from the innermost handle outwards, since the request belongs to the connection and the
  // connection to the session. Resetting them to null lets this run again, as it does in
  // OpenAndSend and the destructor.
  if (request_) winhttp::WinHttpCloseHandle(request_);
  if (connection_) winhttp::WinHttpCloseHandle(connection_);
  if (session_) winhttp::WinHttpCloseHandle(session_);
  request_ = connection_ = session_ = nullptr;
}

bool CWinHttp::OpenSession() {
  session_ =
      winhttp::WinHttpOpen(kAgent, winhttp::WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
  if (!session_) {
    error_ = 1;
    return false;
  }
  // The values are the resolve, connect, send and receive timeouts in milliseconds, set on the
  // session so that the handles made from it take them over.
  winhttp::WinHttpSetTimeouts(session_, 0, connect_timeout_, send_timeout_, receive_timeout_);
  return true;
}

void CWinHttp::SetDownloadCallback(IDownloadProgress* receiver, void* context) {
  progress_receiver_ = receiver;
  progress_context_ = context;
}

// The object must come from new and must not be touched after this call.
void CWinHttp::Release() { delete this; }

void CWinHttp::AddHeader(const std::string& name, const std::string& value) {
  header_.AddHeader(name, value);
}

void CWinHttp::SetTimeouts(int connect_ms, int send_ms, int receive_ms) {
  // Only stored here; they take effect when OpenAndSend opens its next session.
  connect_timeout_ = connect_ms;
  send_timeout_ = send_ms;
  receive_timeout_ = receive_ms;
}

// Sends the request and waits for the answer's headers. On failure error_ holds 1 for the session,
// the request handle or the receiving, 2 for a URL that cannot be split or connected, 3 for a name
// that does not resolve and 4 for any other failed send. Success does not reset error_, so the
// result decides, not the code.
bool CWinHttp::OpenAndSend(const std::u16string& url, bool post, const std::string& body,
                           const std::u16string& extra_headers) {
  // Drops the handles of an earlier transfer, and the constructor's session too, which was opened
  // before SetTimeouts could be called.
  CloseHandles();
  if (!OpenSession()) return false;
  winhttp::URL_COMPONENTS parts;
  const bool cracked = winhttp::WinHttpCrackUrl(url.c_str(), 0, 0, &parts);
  https_ = cracked && parts.scheme == winhttp::INTERNET_SCHEME_HTTPS;
  if (cracked)
    connection_ = winhttp::WinHttpConnect(session_, parts.host_name.c_str(), parts.port, 0);
  // CloseHandles left connection_ null, so a URL that could not be split ends here as well.
  if (!connection_) {
    error_ = 2;
    return false;
  }
  request_ = winhttp::WinHttpOpenRequest(connection_, post ? u"POST" : u"GET",
                                         parts.url_path.c_str(), u"HTTP/1.1", nullptr, nullptr,
                                         https_ ? winhttp::WINHTTP_FLAG_SECURE : 0);
  if (!request_) {
    error_ = 1;
    return false;
  }
  // Must come before the send, which is when the TLS handshake and the certificate check take
  // place.
  if (https_ && !expected_server_name_.empty()) {
    winhttp::WinHttpSetServerNameOverride(request_,
                                          ov_base::Utf8ToWide(expected_server_name_).c_str());
  }
  const std::u16string headers = ov_base::Utf8ToWide(header_.ToString());
  winhttp::WinHttpAddRequestHeaders(
      request_, headers.c_str(), winhttp::kTextLengthUntilNul,
      winhttp::WINHTTP_ADDREQ_FLAG_ADD | winhttp::WINHTTP_ADDREQ_FLAG_REPLACE);
  const DWORD body_length = static_cast<DWORD>(body.size());
  // Both lengths are the body size: the whole body goes out with this call and no further write
  // follows.
  if (!winhttp::WinHttpSendRequest(
          request_, extra_headers.empty() ? nullptr : extra_headers.c_str(),
          extra_headers.empty() ? 0 : winhttp::kTextLengthUntilNul,
          body.empty() ? nullptr : body.data(), body_length, body_length, 0)) {
    // The error code is read straight away, before another call can replace it.
    error_ = winhttp::GetLastError() == winhttp::ERROR_WINHTTP_NAME_NOT_RESOLVED ? 3 : 4;
    return false;
  }
  if (!winhttp::WinHttpReceiveResponse(request_, nullptr)) {
    error_ = 1;
    return false;
  }
  return true;
}

// Asks twice: the first call has no buffer and is expected to fail, giving the needed size in
// bytes; the second fills the buffer. For the status "200" the first size is 8 bytes including the
// terminator and the second 6 without it, so 3 characters are kept. On failure text stays as it
// was.
bool CWinHttp::QueryText(DWORD level, std::u16string& text) {
  DWORD size = 0;
  winhttp::WinHttpQueryHeaders(request_, level, nullptr, nullptr, &size, nullptr);
  if (winhttp::GetLastError() != winhttp::ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
  if (!winhttp::WinHttpQueryHeaders(request_, level, nullptr, buffer.data(), &size, nullptr)) {
    return false;
  }
  text.assign(buffer.data(), size / sizeof(char16_t));
  return true;
}

// Returns the body and also keeps it for GetResponseBody. An empty result can be an empty body as
// well as a failure, so callers need the status or the error code to tell them apart.
std::string CWinHttp::Request(std::string url, bool post, const std::string& extra_headers,
                              const std::string& body) {
  response_body_.clear();
  // The request is made from UTF-16 texts: a URL or header that is not UTF-8 is refused by name,
  // never sent with its bytes replaced (to another server or path).
  if (!common::IsWellFormedUtf8(url) || !common::IsWellFormedUtf8(extra_headers)) {
    STEADI_LOG(ov_base::LV_WAR) << "[http] Request to "
                                << common::EscapedBytes(ov_base::URLGetHost(url, false))
                                << " not sent: its "
                                << (common::IsWellFormedUtf8(url) ? "headers are" : "URL is")
                                << " not UTF-8 text";
    error_ = 2;
    return std::string();
  }
  const std::u16string wide_url = ov_base::Utf8ToWide(url);
  if (!OpenAndSend(wide_url, post, body, ov_base::Utf8ToWide(extra_headers))) return std::string();
  std::u16string text;
  if (QueryText(winhttp::WINHTTP_QUERY_RAW_HEADERS_CRLF, text)) {
    response_headers_ = ov_base::WideToUtf8(text);
  }
  if (QueryText(winhttp::WINHTTP_QUERY_STATUS_CODE, text)) {
    // Set before the body is read, so it outlasts a dropped body: the caller may then see status
    // 200 with empty text.
    status_ = std::atoi(ov_base::WideToUtf8(text).c_str());
  }
  // Every answer is a JSON text, and none is read past the size rule of such texts.
  if (QueryText(winhttp::WINHTTP_QUERY_CONTENT_LENGTH, text) &&
      std::strtoull(ov_base::WideToUtf8(text).c_str(), nullptr, 10) > max_body_bytes_) {
    // Refused before any of the body is read. An answer that announces no length is held to the
    // limit by the running check in the loop.
    return DropBody(url, "it announces " + ov_base::WideToUtf8(text) +
                             " bytes, above the limit of " + std::to_string(max_body_bytes_));
  }
  std::vector<char> piece(kReadPiece);
  for (;;) {
    DWORD available = 0;
    if (!winhttp::WinHttpQueryDataAvailable(request_, &available)) {
      return DropBody(url, "it could not be read whole");
    }
    // Zero bytes available marks the end of the body and is the only successful way out of the
    // loop.
    if (available == 0) return response_body_;
    DWORD read = 0;
    // With 20000 bytes ready at most 8192 are read now, and the next round asks again for the
    // rest.
    if (!winhttp::WinHttpReadData(request_, piece.data(), std::min(available, kReadPiece), &read)) {
      return DropBody(url, "it could not be read whole");
    }
    // Tested before appending, so the body never exceeds the limit. With a limit of 10000 and 8192
    // bytes held, a piece of 1808 still fits and one of 1809 drops the whole body.
    if (response_body_.size() + read > max_body_bytes_) {
      return DropBody(url,
                      "it goes on past the limit of " + std::to_string(max_body_bytes_) + " bytes");
    }
    response_body_.append(piece.data(), read);
    std::fill(piece.begin(), piece.end(), '\0');
  }
}

std::string CWinHttp::DropBody(const std::string& url, const std::string& why) {
  // What was read so far goes too, so that GetResponseBody cannot hand out a cut-off text.
  response_body_.clear();
  // The host only: the query may hold the app key.
  STEADI_LOG(ov_base::LV_WAR) << "[http] Body of the answer of " << ov_base::URLGetHost(url, false)
                              << " dropped: " << why;
  return std::string();
}

// Streams the answer to a file. It needs a Content-Length and fails with error 5 without one; 6
// means a 404 and 8 a file that cannot be opened. A failure later in the transfer returns false
// without setting error_.
bool CWinHttp::DownloadFile(const std::u16string& url, const std::u16string& path) {
  if (!OpenAndSend(url, false, std::string(), std::u16string())) return false;
  std::u16string text;
  if (!QueryText(winhttp::WINHTTP_QUERY_CONTENT_LENGTH, text)) {
    error_ = 5;
    return false;
  }
  const long long announced = std::atoll(ov_base::WideToUtf8(text).c_str());
  if (QueryText(winhttp::WINHTTP_QUERY_RAW_HEADERS_CRLF, text)) {
    const std::string headers = ov_base::WideToUtf8(text);
    // Only the first header line, the status line, is searched, so "404" in another header does
    // not count. Without a line break find gives npos and the whole text is searched.
    if (headers.substr(0, headers.find("\r\n")).find("404") != std::string::npos) {
      error_ = 6;
      return false;
    }
  }
  const std::string file_path = ov_base::WideToUtf8(path);
  // Opening with "wb" empties an existing file. The failures above return before this point and
  // leave such a file untouched.
  FILE* file = obase::OpenFileUtf8(file_path, "wb");
  if (!file) {
    error_ = 8;
    return false;
  }
  // The file takes the announced size up front, then is written from its start.
  bool ok = ::ftruncate(fileno(file), static_cast<off_t>(announced > 0 ? announced : 0)) == 0 &&
            std::fseek(file, 0, SEEK_SET) == 0;
  std::vector<char> buffer(kReadPiece);
  double total = 0;
  while (ok) {
    DWORD available = 0;
    if (!winhttp::WinHttpQueryDataAvailable(request_, &available)) {
      ok = false;
      break;
    }
    if (available == 0) break;
    // Grows to take everything that is ready in a single read, unlike Request, which reads in
    // fixed pieces.
    if (available > buffer.size()) buffer.resize(available);
    DWORD read = 0;
    // The read comes first, so the write sees its byte count. Writing fewer bytes than were read,
    // as on a full disk, counts as a failure.
    if (!winhttp::WinHttpReadData(request_, buffer.data(), available, &read) ||
        std::fwrite(buffer.data(), 1, read, file) != read) {
      ok = false;
      break;
    }
    total += read;
    // The receiver is optional and is called on this thread after each piece, so a slow one delays
    // the transfer.
    if (progress_receiver_) {
      progress_receiver_->OnProgress(progress_context_, 0, static_cast<double>(announced), total);
    }
  }
  // Closed before the removal; after a failure no partial file stays behind.
  std::fclose(file);
  if (!ok) std::remove(file_path.c_str());
  return ok;
}

// Reports failure by throwing an int: 1 when the request fails, 5 without a length or when the
// first query for data fails, 6 for a 404, 13 for a length outside 0 to 8 MiB and 9 when reading
// breaks off. The outputs are set only on success, when the caller takes over the buffer.
bool CWinHttp::DownloadToMemory(const std::u16string& url, void** buffer, int* length) {
  if (!OpenAndSend(url, false, std::string(), std::u16string())) throw 1;
  std::u16string text;
  if (!QueryText(winhttp::WINHTTP_QUERY_CONTENT_LENGTH, text)) throw 5;
  const long long announced = std::atoll(ov_base::WideToUtf8(text).c_str());
  if (QueryText(winhttp::WINHTTP_QUERY_RAW_HEADERS_CRLF, text)) {
    const std::string headers = ov_base::WideToUtf8(text);
    if (headers.substr(0, headers.find("\r\n")).find("404") != std::string::npos) throw 6;
  }
  DWORD available = 0;
  if (!winhttp::WinHttpQueryDataAvailable(request_, &available)) throw 5;
  if (announced > kMaxMemoryDownload || announced < 0) throw 13;
  // An empty answer still gets one byte, because malloc(0) may return null.
  char* result = static_cast<char*>(std::malloc(announced > 0 ? announced : 1));
  long long filled = 0;
  std::vector<char> piece(kReadPiece);
  while (available > 0) {
    if (available > piece.size()) piece.resize(available);
    DWORD read = 0;
    if (!winhttp::WinHttpReadData(request_, piece.data(), available, &read)) {
      // The caller does not own the buffer yet, so it is freed before each throw from this loop.
      std::free(result);
      throw 9;
    }
    // Never past the announced length.
    const long long room = announced - filled;
    // With 100 bytes announced and 90 filled, a read of 30 copies 10 and discards 20. Later reads
    // copy nothing and only drain the answer.
    const long long copy = read < room ? read : room;
    if (copy > 0) std::memcpy(result + filled, piece.data(), copy);
    filled += copy;
    if (!winhttp::WinHttpQueryDataAvailable(request_, &available)) {
      std::free(result);
      throw 9;
    }
  }
  *buffer = result;
  *length = static_cast<int>(filled);
  return true;
}

// ---- HttpRequestWin ----

HttpRequestWin::HttpRequestWin() {
  std::call_once(once_, [this] { pool_ = std::make_shared<threadpool>(kPoolThreads); });
}

// Returns without waiting for the transfer. The task captures its own copies of the request
// pointer and the completion, so both live until it has run, whatever the caller does with its
// own.
void HttpRequestWin::Request(const std::shared_ptr<HttpRequest>& request,
                             const HttpCompletion& completion) {
  std::shared_ptr<HttpRequest> held = request;
  HttpCompletion done = completion;
  pool_->commit([held, done] { Transfer(held, done); });
}

// Static and with a CWinHttp per call, so tasks running at the same time share no transfer state.
void HttpRequestWin::Transfer(const std::shared_ptr<HttpRequest>& request,
                              const HttpCompletion& completion) {
  CWinHttp http;
  for (const auto& header : request->headers) http.AddHeader(header.first, header.second);
  // The request's time_out limits only the connecting, 30000 ms by default; sending and receiving
  // have fixed limits of 2000 ms.
  http.SetTimeouts(request->time_out, 2000, 2000);
  if (request->sni && !request->host.empty()) http.SetExpectedServerName(request->host);
  const std::string body(request->body.begin(), request->body.end());
  // The returned body is not used; the result is collected through the getters below, which also
  // work after a failure.
  http.Request(request->url, request->type != 0, std::string(), body);
  auto response = std::make_shared<HttpResponse>();
  // Only 200 counts as ok: a 204 gives false with its status passed on, and a transfer that got no
  // answer gives false with status 0.
  response->ok = http.GetStatusCode() == 200;
  response->headers = ParseResponseHeaders(http.GetResponseHeaders());
  response->status = http.GetStatusCode();
  response->body = http.GetResponseBody();
  // Runs on the pool thread, which stays occupied until the request's callback has returned.
  if (completion) completion(response);
}

}  // namespace network
}  // namespace OCBASE
