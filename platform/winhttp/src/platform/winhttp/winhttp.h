#pragma once

// The subset of WinHTTP's synchronous calls that steadi's transport makes, with WinHTTP's shape
// (handles, UTF-16 texts, last-error codes), implemented on libcurl. A request is performed as a
// whole by WinHttpSendRequest; the later calls read what it received.

#include <cstddef>
#include <cstdint>
#include <string>

namespace winhttp {

using DWORD = uint32_t;
using INTERNET_PORT = uint16_t;
struct InternetHandle;
using HINTERNET = InternetHandle*;

constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;
constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;
constexpr DWORD WINHTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD WINHTTP_QUERY_RAW_HEADERS = 21;
constexpr DWORD WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;
constexpr DWORD INTERNET_SCHEME_HTTP = 1;
constexpr DWORD INTERNET_SCHEME_HTTPS = 2;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
// Length argument meaning "up to the terminating NUL".
constexpr DWORD kTextLengthUntilNul = 0xFFFFFFFF;

// Last-error codes.
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

// The calling thread's last error.
DWORD GetLastError();

struct URL_COMPONENTS {
  DWORD scheme = 0;
  std::u16string scheme_text;
  std::u16string host_name;  // IPv6 literals keep their brackets
  INTERNET_PORT port = 0;
  std::u16string url_path;  // path with the query
};

// Sessions use the default proxy configuration: the usual http_proxy/https_proxy/no_proxy
// variables.
HINTERNET WinHttpOpen(const char16_t* agent, DWORD access_type, const char16_t* proxy_name,
                      const char16_t* proxy_bypass, DWORD flags);
// Milliseconds; 0 means no limit. Connecting covers name resolution; send and receive bound each
// wait for data to move.
bool WinHttpSetTimeouts(HINTERNET handle, int resolve_timeout, int connect_timeout,
                        int send_timeout, int receive_timeout);
// http and https URLs only; host at most 259 characters, path with query at most 1299.
bool WinHttpCrackUrl(const char16_t* url, DWORD url_length, DWORD flags,
                     URL_COMPONENTS* components);
HINTERNET WinHttpConnect(HINTERNET session, const char16_t* server_name, INTERNET_PORT port,
                         DWORD reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t* verb,
                             const char16_t* object_name, const char16_t* version,
                             const char16_t* referrer, const char16_t* const* accept_types,
                             DWORD flags);
// CR LF separated "Name: value" lines; with WINHTTP_ADDREQ_FLAG_REPLACE a header of the same
// (exactly equal) name is replaced.
bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, DWORD headers_length,
                              DWORD modifiers);
// The name the server certificate must carry, also sent as the TLS server name, while the
// connection still goes to the address given to WinHttpConnect.
bool WinHttpSetServerNameOverride(HINTERNET request, const char16_t* server_name);
bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, DWORD headers_length,
                        const void* optional, DWORD optional_length, DWORD total_length,
                        uintptr_t context);
bool WinHttpReceiveResponse(HINTERNET request, void* reserved);
// Asked with a null buffer, fails with ERROR_INSUFFICIENT_BUFFER and gives the size in bytes.
bool WinHttpQueryHeaders(HINTERNET request, DWORD info_level, const char16_t* name, void* buffer,
                         DWORD* buffer_length, DWORD* index);
bool WinHttpQueryDataAvailable(HINTERNET request, DWORD* bytes_available);
bool WinHttpReadData(HINTERNET request, void* buffer, DWORD bytes_to_read, DWORD* bytes_read);
bool WinHttpCloseHandle(HINTERNET handle);

// Largest body a transfer keeps in memory; a longer one fails its body (the status and headers
// stay). 64 MiB by default, far above any answer of this system.
constexpr size_t kDefaultMaxBodyBytes = 64u * 1024 * 1024;
void SetMaxBodyBytes(size_t max_bytes);

// Replaces the system trust anchors with one PEM file (tests only; an empty path restores the
// system's). Certificate verification itself is never switched off.
void SetTrustAnchorsForTesting(const std::string& pem_path);

}  // namespace winhttp
