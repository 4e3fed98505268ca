/*
 * Offers a WinHTTP-style, handle-based HTTP client on top of libcurl's easy interface. Handles go
 * from session to connection to request, each child copying the settings it needs from its parent.
 * The whole transfer runs, blocking, inside the send call, which buffers the final headers and
 * body in the request; the receive, query and read calls then only report on that buffer. An
 * outcome stored in the request lets a network failure surface at the call where a WinHTTP caller
 * expects it. Errors go into a per-thread code, while the trust anchors and body limit are shared
 * by the process; requests themselves carry no lock.
 */
#include "platform/winhttp/winhttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/utf.h"

namespace winhttp {

enum class HandleKind { kSession, kConnection, kRequest };

// Common base of the three handle types, with the kind tag telling which one a handle points to.
// The destructor is not virtual, so a handle must be deleted through its concrete type, as
// WinHttpCloseHandle does.
struct InternetHandle {
  explicit InternetHandle(HandleKind handle_kind) : kind(handle_kind) {}
  HandleKind kind;
};

namespace {

// Written only by Fail, so a successful call leaves the previous code in place. Read it only after
// a call has reported failure, and on the same thread.
thread_local DWORD g_last_error = 0;

std::mutex g_trust_mutex;
std::string g_trust_anchors;

// Both limits are compared with lengths in UTF-8 bytes, not UTF-16 units.
constexpr size_t kMaxHostLength = 259;
constexpr size_t kMaxPathLength = 1299;

// Values are in milliseconds. Perform sets no connect limit when connect is zero or negative, and
// no stall limit when neither of the other two is positive.
struct Timeouts {
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

struct Session : InternetHandle {
  Session() : InternetHandle(HandleKind::kSession) {}
  std::string agent;
  Timeouts timeouts;
};

struct Connection : InternetHandle {
  Connection() : InternetHandle(HandleKind::kConnection) {}
  Timeouts timeouts;
  std::string host;
  INTERNET_PORT port = 0;
};

// Set by Perform and used as the gate for later calls: sending needs kNotSent, header queries
// accept kComplete or kBodyFailed, and reading data needs kComplete.
enum class Outcome { kNotSent, kSendFailed, kReceiveFailed, kBodyFailed, kComplete };

struct Request : InternetHandle {
  Request() : InternetHandle(HandleKind::kRequest) {}
  Timeouts timeouts;
  std::string host;
  INTERNET_PORT port = 0;
  std::string verb;
  std::string object;
  bool secure = false;
  std::string server_name_override;
  // Kept in insertion order, which is the order they are sent in; replacing a value leaves the
  // header at its old position.
  std::vector<std::pair<std::string, std::string>> headers;
  Outcome outcome = Outcome::kNotSent;
  // The final response's status line and header lines, as received.
  std::vector<std::string> header_lines;
  int status = 0;
  std::string body;
  // Bytes of body already handed out by WinHttpReadData. It must not exceed body.size(), because
  // the remaining count is an unsigned subtraction.
  size_t read_offset = 0;
};

// Returns false so that callers can record the error and leave in one statement; functions that
// return a handle call it and then return null themselves.
bool Fail(DWORD error) {
  g_last_error = error;
  return false;
}

// Null text gives an empty string. With an explicit length the text need not be terminated, and a
// NUL inside that length is counted as data.
std::string ToUtf8(const char16_t* text, DWORD length = kTextLengthUntilNul) {
  if (!text) return std::string();
  size_t count = 0;
  if (length == kTextLengthUntilNul) {
    while (text[count]) ++count;
  } else {
    count = length;
  }
  std::string out;
  common::Utf16ToUtf8(text, count, common::LoneSurrogate::kReplace, &out);
  return out;
}

// Header bytes are Latin-1 on the wire; each byte becomes one UTF-16 unit unless it starts a
// well-formed UTF-8 sequence.
std::u16string ToUtf16(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t code_point = 0;
    size_t bad_length = 0;
    const size_t taken =
        common::DecodeUtf8Sequence(bytes, text.size(), i, &code_point, &bad_length);
    // Zero means that no well-formed sequence starts here, so one byte is widened and decoding
    // resumes at the next. The bytes C3 A9 give the single unit U+00E9, and a lone E9 followed by
    // a space gives U+00E9 as well.
    if (taken == 0) {
      out += static_cast<char16_t>(bytes[i]);
      ++i;
    } else {
      common::AppendUtf16(code_point, &out);
      i += taken;
    }
  }
  return out;
}

// curl_global_init must finish before other curl use. call_once makes concurrent first callers
// wait until it has.
void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Checked downcast that gives null for a null handle or one of another kind. The compiler does not
// tie T to kind, so each call must pass a matching pair or the static_cast yields a wrong type.
template <typename T>
T* As(HINTERNET handle, HandleKind kind) {
  if (!handle || handle->kind != kind) return nullptr;
  return static_cast<T*>(handle);
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Splits the text on CR or LF and merges each "name: value" line into the request. The empty piece
// between CR and LF has no colon and is skipped, as is a line that starts with a colon. When a
// name is already present, its value changes only if replace is set.
void AddOrReplaceHeaders(Request* request, const std::string& text, bool replace) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = Trim(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    // Removes just one leading space, the one Perform puts back after the colon; further spaces
    // belong to the value and are sent.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    auto existing = std::find_if(request->headers.begin(), request->headers.end(),
                                 [&](const auto& header) { return header.first == name; });
    if (existing != request->headers.end() && replace) {
      existing->second = value;
    } else if (existing == request->headers.end()) {
      request->headers.emplace_back(std::move(name), std::move(value));
    }
  }
}

// Lives on Perform's stack for the length of one transfer and is passed to both curl callbacks.
// status_seen records that a status line arrived, which separates a broken body from a missing
// response.
struct TransferState {
  Request* request;
  bool status_seen = false;
};

// Called by curl once per complete header line; the data is not NUL-terminated, so the length must
// be used. Returning anything other than that length would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  const size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response (after an interim one or a redirect): keep only the final one.
    state->request->header_lines.clear();
    state->request->body.clear();
    state->status_seen = true;
    const size_t space = line.find(' ');
    // For "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at "200" and stops at
    // the next space. A line without a space gives status 0.
    state->request->status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
  }
  // The blank line that ends the headers is dropped. As the list was just cleared on a status
  // line, entry 0 is that status line, which the Content-Length search relies on.
  if (!line.empty()) state->request->header_lines.push_back(line);
  return length;
}

// Atomic because it can be changed while transfers run on other threads. OnBody loads it for each
// chunk, so a new limit also applies to a transfer already under way.
std::atomic<size_t> g_max_body_bytes{kDefaultMaxBodyBytes};

// Tests the size before appending, so the body does not grow past the limit. Returning 0 for a
// non-empty chunk makes curl stop with a write error, which Perform turns into kBodyFailed because
// the status line has been seen.
size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  // A body that never ends would grow without bound: past the limit the transfer is aborted.
  if (state->request->body.size() + size * count > g_max_body_bytes.load()) return 0;
  state->request->body.append(data, size * count);
  return size * count;
}

std::string UrlHost(const std::string& host) {
  // IPv6 literals need their brackets in a URL.
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

// Used when a request counts as not sent. The TLS and certificate failures listed share one code,
// and unlisted curl errors become a general connection error.
DWORD SendErrorFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_WINHTTP_TIMEOUT;
    case CURLE_COULDNT_CONNECT:
      return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_WINHTTP_SECURE_FAILURE;
    default:
      return ERROR_WINHTTP_CONNECTION_ERROR;
  }
}

// Builds a curl handle from the request, runs the transfer to its end and sorts the result into an
// Outcome. True means the send step succeeded, not that a full response exists: a missing response
// or cut-off body is reported by the later calls.
bool Perform(Request* request, const std::string& extra_headers, const void* optional,
             DWORD optional_length) {
  EnsureCurlInitialised();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
  if (!extra_headers.empty()) AddOrReplaceHeaders(request, extra_headers, true);

  const std::string scheme = request->secure ? "https" : "http";
  const std::string url_host = request->server_name_override.empty()
                                   ? UrlHost(request->host)
                                   : request->server_name_override;
  const std::string url =
      scheme + "://" + url_host + ":" + std::to_string(request->port) + request->object;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which is not suitable in a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Redirects never go from https to http.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request->secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host in the URL, which is the override name
  // when one is set.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    // curl copies string options, so the lock is needed only while the path is handed over, not
    // during the transfer.
    std::lock_guard<std::mutex> lock(g_trust_mutex);
    if (!g_trust_anchors.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, g_trust_anchors.c_str());
  }
  // curl does not copy this list, so its owner is declared at function scope and outlives
  // curl_easy_perform. The same holds for header_list below.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(nullptr,
                                                                         curl_slist_free_all);
  if (!request->server_name_override.empty()) {
    // Connect to the given address while the URL (and so SNI and the certificate check) carries
    // the name.
    const std::string entry = request->server_name_override + ":" + std::to_string(request->port) +
                              ":" + UrlHost(request->host) + ":" + std::to_string(request->port);
    connect_to.reset(curl_slist_append(nullptr, entry.c_str()));
    // The entry reads name:port:host:port and redirects only connections to that name and port. A
    // redirect to another host does not match it and connects normally.
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
  }
  if (request->timeouts.connect > 0) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request->timeouts.connect));
  }
  // curl's stall timer covers both directions, so the longer of the two waits is used.
  const int wait_ms = std::max(request->timeouts.send, request->timeouts.receive);
  if (wait_ms > 0) {
    // Each wait for data to move is bounded (at curl's one-second granularity).
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up to whole seconds so that a short wait does not become 0, which would turn the
    // check off: 1 ms gives 1, 1500 ms gives 2 and 30000 ms gives 30.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>((wait_ms + 999) / 1000));
  }

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr,
                                                                          curl_slist_free_all);
  bool has_content_type = false;
  for (const auto& header : request->headers) {
    if (strcasecmp(header.first.c_str(), "Content-Type") == 0) has_content_type = true;
    // curl reads "Name:" with nothing after it as an order to remove the header. "Name;" is its
    // form for sending a header with an empty value.
    const std::string line =
        header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
    // Appending returns the same head once the list has entries, so the owner must release it
    // first; otherwise reset would free the list it is about to keep.
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  // Exactly the composed headers: no 100-continue, no form content type of curl's own.
  header_list.reset(curl_slist_append(header_list.release(), "Expect:"));
  // As a bare "Content-Type:" suppresses the header, it is added only when the caller has supplied
  // none.
  if (!has_content_type)
    header_list.reset(curl_slist_append(header_list.release(), "Content-Type:"));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

  if (request->verb == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // CURLOPT_CUSTOMREQUEST only changes the method word. A PUT therefore takes the same path as a
    // POST, with its body and length, under another name.
    if (request->verb != "POST")
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // An explicit size lets the body contain NUL bytes; without it curl would measure the data
    // with strlen.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(optional_length));
    // curl keeps this pointer rather than a copy, which works because the transfer ends before the
    // caller's buffer can go away. The empty literal stands in for no data, since a null pointer
    // would make curl fetch the body through its read callback.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, optional_length ? optional : "");
  }

  TransferState state{request};
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);

  const CURLcode result = curl_easy_perform(handle);
  request->read_offset = 0;
  if (result == CURLE_OK) {
    request->outcome = Outcome::kComplete;
    return true;
  }
  if (state.status_seen) {
    // Headers arrived; the body did not.
    request->outcome = Outcome::kBodyFailed;
    // Drops the partial body but keeps status and headers, so these can still be queried while
    // WinHttpQueryDataAvailable and WinHttpReadData fail.
    request->body.clear();
    return true;
  }
  long request_size = 0;
  curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_size);
  request->header_lines.clear();
  request->body.clear();
  request->status = 0;
  // Request bytes went out but no status line came back, so the send succeeds and
  // WinHttpReceiveResponse reports the failure. A rejected certificate is kept as a send failure,
  // to preserve its specific error code.
  if (request_size > 0 && result != CURLE_PEER_FAILED_VERIFICATION) {
    request->outcome = Outcome::kReceiveFailed;
    return true;
  }
  request->outcome = Outcome::kSendFailed;
  return Fail(SendErrorFor(result));
}

// Lengths are in bytes. The required size reported on failure includes the terminator, but the
// length reported on success does not: "200" needs 8 bytes and reports 6. Passing a null buffer is
// thus a way to ask for the size.
bool CopyText(const std::u16string& text, void* buffer, DWORD* buffer_length) {
  const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  if (!buffer || *buffer_length < needed) {
    *buffer_length = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), needed);
  *buffer_length = needed - sizeof(char16_t);
  return true;
}

}  // namespace

DWORD GetLastError() { return g_last_error; }

void SetMaxBodyBytes(size_t max_bytes) { g_max_body_bytes = max_bytes; }

// Takes the path of a PEM file, not its contents. Requests sent afterwards use it; a transfer
// already running has its own copy.
void SetTrustAnchorsForTesting(const std::string& pem_path) {
  std::lock_guard<std::mutex> lock(g_trust_mutex);
  g_trust_anchors = pem_path;
}

// The returned session belongs to the caller and is released with WinHttpCloseHandle. Only the
// agent argument is used.
HINTERNET WinHttpOpen(const char16_t* agent, DWORD, const char16_t*, const char16_t*, DWORD) {
  EnsureCurlInitialised();
  auto* session = new Session();
  session->agent = ToUtf8(agent);
  return session;
}

// Applies to the given handle alone: children copy the values when they are created, so a later
// change on a session or connection does not reach them. On a request it must come before the
// send. The second argument is ignored, and values below -1 are refused.
bool WinHttpSetTimeouts(HINTERNET handle, int, int connect_timeout, int send_timeout,
                        int receive_timeout) {
  if (connect_timeout < -1 || send_timeout < -1 || receive_timeout < -1) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Timeouts timeouts{connect_timeout, send_timeout, receive_timeout};
  if (auto* session = As<Session>(handle, HandleKind::kSession)) {
    session->timeouts = timeouts;
  } else if (auto* connection = As<Connection>(handle, HandleKind::kConnection)) {
    connection->timeouts = timeouts;
  } else if (auto* request = As<Request>(handle, HandleKind::kRequest)) {
    request->timeouts = timeouts;
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return true;
}

bool WinHttpCrackUrl(const char16_t* url, DWORD url_length, DWORD, URL_COMPONENTS* components) {
  if (!url || !components) return Fail(ERROR_INVALID_PARAMETER);
  const std::string text = ToUtf8(url, url_length == 0 ? kTextLengthUntilNul : url_length);
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  std::string scheme = text.substr(0, scheme_end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  DWORD scheme_number;
  INTERNET_PORT port;
  if (scheme == "http") {
    scheme_number = INTERNET_SCHEME_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (scheme == "https") {
    scheme_number = INTERNET_SCHEME_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  } else {
    return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  const size_t authority_begin = scheme_end + 3;
  size_t authority_end = text.find_first_of("/?#", authority_begin);
  if (authority_end == std::string::npos) authority_end = text.size();
  std::string authority = text.substr(authority_begin, authority_end - authority_begin);
  // Drops user information up to the last at sign, so that a colon inside it is not taken for the
  // port separator.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // A colon marks a port only when it follows the closing bracket. In "[::1]" the last colon is at
  // 2 and the bracket at 4, so there is no port; in "[::1]:8443" they are at 5 and 4.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string port_text = authority.substr(colon + 1);
    if (!port_text.empty()) {
      // The order matters: checking for digits and at most five characters first means std::stoul
      // cannot throw. "99999" passes both and is then refused by the range test.
      if (port_text.find_first_not_of("0123456789") != std::string::npos || port_text.size() > 5 ||
          std::stoul(port_text) > 65535) {
        return Fail(ERROR_WINHTTP_INVALID_URL);
      }
      port = static_cast<INTERNET_PORT>(std::stoul(port_text));
    }
  }
  std::string path = text.substr(authority_end);
  const size_t hash = path.find('#');
  if (hash != std::string::npos) path.erase(hash);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  if (host.empty() || host.size() > kMaxHostLength || path.size() > kMaxPathLength) {
    return Fail(ERROR_WINHTTP_INVALID_URL);
  }
  components->scheme = scheme_number;
  components->scheme_text = ToUtf16(scheme);
  components->host_name = ToUtf16(host);
  components->port = port;
  components->url_path = ToUtf16(path);
  return true;
}

// Copies timeouts from the session and keeps no pointer to it, so the session may be closed first.
// No network contact happens here; an unreachable host shows up only when a request is sent.
HINTERNET WinHttpConnect(HINTERNET session, const char16_t* server_name, INTERNET_PORT port,
                         DWORD) {
  auto* owner = As<Session>(session, HandleKind::kSession);
  if (!owner || !server_name || !*server_name) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* connection = new Connection();
  connection->timeouts = owner->timeouts;
  connection->host = ToUtf8(server_name);
  connection->port = port;
  return connection;
}

// Copies what it needs from the connection, so the two handles can be closed in either order. A
// null or empty verb becomes GET and a null or empty object becomes "/". Of the flags, only
// WINHTTP_FLAG_SECURE has an effect.
HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t* verb,
                             const char16_t* object_name, const char16_t*, const char16_t*,
                             const char16_t* const*, DWORD flags) {
  auto* owner = As<Connection>(connection, HandleKind::kConnection);
  if (!owner) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* request = new Request();
  request->timeouts = owner->timeouts;
  request->host = owner->host;
  request->port = owner->port;
  request->verb = verb && *verb ? ToUtf8(verb) : "GET";
  request->object = object_name && *object_name ? ToUtf8(object_name) : "/";
  request->secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  return request;
}

bool WinHttpAddRequestHeaders(HINTERNET handle, const char16_t* headers, DWORD headers_length,
                              DWORD modifiers) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request || !headers) return Fail(ERROR_INVALID_PARAMETER);
  AddOrReplaceHeaders(request, ToUtf8(headers, headers_length),
                      (modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) != 0);
  return true;
}

// Must be called before the send to have an effect. A null or empty name removes the override, and
// the URL uses the connection's host again.
bool WinHttpSetServerNameOverride(HINTERNET handle, const char16_t* server_name) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request) return Fail(ERROR_INVALID_PARAMETER);
  request->server_name_override = ToUtf8(server_name);
  return true;
}

// Blocks until the transfer has ended. Once an outcome is recorded, even a failed one, the request
// cannot be sent again and a new handle is needed. Headers given here replace stored ones of the
// same name.
bool WinHttpSendRequest(HINTERNET handle, const char16_t* headers, DWORD headers_length,
                        const void* optional, DWORD optional_length, DWORD, uintptr_t) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request) return Fail(ERROR_INVALID_PARAMETER);
  if (request->outcome != Outcome::kNotSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  const std::string extra = headers ? ToUtf8(headers, headers_length) : std::string();
  return Perform(request, extra, optional, optional ? optional_length : 0);
}

// Does no waiting, since the transfer is already over. A cut-off body still counts as success here
// because the headers are valid.
bool WinHttpReceiveResponse(HINTERNET handle, void*) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request) return Fail(ERROR_INVALID_PARAMETER);
  switch (request->outcome) {
    case Outcome::kComplete:
    case Outcome::kBodyFailed:
      return true;
    case Outcome::kReceiveFailed:
      return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
    default:
      return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
}

// Answers from the stored header lines, as text or, with the number flag, as a DWORD. Text follows
// the size rules of CopyText.
bool WinHttpQueryHeaders(HINTERNET handle, DWORD info_level, const char16_t*, void* buffer,
                         DWORD* buffer_length, DWORD*) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request || !buffer_length) return Fail(ERROR_INVALID_PARAMETER);
  if (request->outcome != Outcome::kComplete && request->outcome != Outcome::kBodyFailed) {
    return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
  const bool as_number = (info_level & WINHTTP_QUERY_FLAG_NUMBER) != 0;
  const DWORD level = info_level & ~WINHTTP_QUERY_FLAG_NUMBER;
  std::string text;
  switch (level) {
    case WINHTTP_QUERY_RAW_HEADERS_CRLF:
      for (const auto& line : request->header_lines) text += line + "\r\n";
      text += "\r\n";
      break;
    case WINHTTP_QUERY_RAW_HEADERS:
      // Each line ends in a NUL and CopyText adds one more, so the list closes with a double NUL.
      // The conversion works by size, so the embedded NULs survive.
      for (const auto& line : request->header_lines) text += line + '\0';
      break;
    case WINHTTP_QUERY_STATUS_CODE:
      text = std::to_string(request->status);
      break;
    case WINHTTP_QUERY_CONTENT_LENGTH: {
      bool found = false;
      // Starts at 1 to skip the status line. If the header occurs more than once, the last value
      // wins. It is the value the server sent, not the size of the stored body.
      for (size_t i = 1; i < request->header_lines.size(); ++i) {
        const std::string& line = request->header_lines[i];
        const size_t colon = line.find(':');
        if (colon != std::string::npos &&
            strcasecmp(Trim(line.substr(0, colon)).c_str(), "Content-Length") == 0) {
          text = Trim(line.substr(colon + 1));
          found = true;
        }
      }
      if (!found) return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
      break;
    }
    default:
      return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
  }
  if (as_number) {
    if (!buffer || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const DWORD number = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    // Copied with memcpy because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(buffer, &number, sizeof(number));
    *buffer_length = sizeof(DWORD);
    return true;
  }
  return CopyText(ToUtf16(text), buffer, buffer_length);
}

// Reports the unread rest of the buffered body at once, without waiting; 0 means that everything
// has been read.
bool WinHttpQueryDataAvailable(HINTERNET handle, DWORD* bytes_available) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request || !bytes_available) return Fail(ERROR_INVALID_PARAMETER);
  if (request->outcome == Outcome::kBodyFailed) return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
  if (request->outcome != Outcome::kComplete) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  *bytes_available = static_cast<DWORD>(request->body.size() - request->read_offset);
  return true;
}

// Copies the next part of the body and moves the offset on. With a 10-byte body, asking for 4 and
// then 8 returns 4 and 6, and a further call succeeds with 0 bytes, which marks the end.
bool WinHttpReadData(HINTERNET handle, void* buffer, DWORD bytes_to_read, DWORD* bytes_read) {
  auto* request = As<Request>(handle, HandleKind::kRequest);
  if (!request || !buffer || !bytes_read) return Fail(ERROR_INVALID_PARAMETER);
  if (request->outcome != Outcome::kComplete) return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
  const size_t count = std::min<size_t>(bytes_to_read, request->body.size() - request->read_offset);
  std::memcpy(buffer, request->body.data() + request->read_offset, count);
  request->read_offset += count;
  *bytes_read = static_cast<DWORD>(count);
  return true;
}

// Casts to the concrete type before deleting, so that the strings and vectors of the derived
// object are destroyed too. Closing a parent leaves its children open, and each needs its own
// call.
bool WinHttpCloseHandle(HINTERNET handle) {
  if (!handle) return Fail(ERROR_INVALID_PARAMETER);
  switch (handle->kind) {
    case HandleKind::kSession:
      delete static_cast<Session*>(handle);
      break;
    case HandleKind::kConnection:
      delete static_cast<Connection*>(handle);
      break;
    case HandleKind::kRequest:
      delete static_cast<Request*>(handle);
      break;
  }
  return true;
}

}  // namespace winhttp
