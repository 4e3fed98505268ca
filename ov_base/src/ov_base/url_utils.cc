/*
 * Splits URL text into its parts, reads and writes IP address literals, and turns host names into
 * address texts. ParseURL copies nothing: it records offsets into the caller's text, and the URL
 * getters slice that same text with them. Resolving goes through one private step that uses an
 * injected resolver if one is set and the system's otherwise, and ResolveHostWithin formats the
 * answer. The injected resolver is shared between threads and guarded by a mutex; parsing and
 * formatting keep no state between calls.
 */
#include "ov_base/url_utils.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "ov_base/string_utils.h"

namespace ov_base {
namespace {

const std::set<std::string>& KnownSchemes() {
  // A function-local static is built on the first call, so code that runs during static
  // initialization also finds the set filled.
  static const std::set<std::string> schemes = {
      "http",   "https",       "ftp",           "rtmp",       "rtsp",
      "mailto", "brindlecast", "kelmorquadrin", "pellarwisk", "gravlume"};
  return schemes;
}
// Built when the library loads, like the rest of its constant tables.
[[maybe_unused]] const auto& g_known_schemes = KnownSchemes();

// An absent component (length -1) and an empty one (length 0) both give an empty string. The check
// also keeps a negative length from turning into a huge unsigned count in substr.
std::string Slice(const std::string& text, const url::Component& component) {
  if (component.len <= 0) return std::string();
  return text.substr(component.begin, component.len);
}

// The end is exclusive: (5, 5) gives length 0, which is valid but not nonempty, unlike an absent
// component.
url::Component MakeComponent(int begin, int end) { return url::Component(begin, end - begin); }

// Splits host from port at the last colon, provided it stands after the last ']', because the
// colons inside an IPv6 literal belong to the host. For "[::1]:80" the bracket is at 4 and the
// colon at 5, so the host is "[::1]" and the port "80".
void ParseServerInfo(const std::string& text, int begin, int end, URLComponents& parts) {
  if (begin == end) return;
  int bracket = -1;
  for (int i = end - 1; i >= begin; --i) {
    if (text[i] == ']') {
      bracket = i;
      break;
    }
  }
  // Without a ']', an opening '[' moves the limit to the end, so no colon counts and the whole
  // text is the host. Otherwise the limit lies before the first character, so a colon at any
  // position counts.
  if (bracket == -1) bracket = text[begin] == '[' ? end : begin - 1;
  int colon = -1;
  for (int i = end - 1; i >= begin; --i) {
    if (text[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon > bracket) {
    // ":80" sets a port but leaves the host absent.
    if (colon > begin) parts.host = MakeComponent(begin, colon);
    parts.port = MakeComponent(colon + 1, end);
  } else {
    parts.host = MakeComponent(begin, end);
  }
}

// The last '@' ends the user information and the first ':' inside it ends the user name, so a
// password may hold both characters: "u:p:q@h" gives user "u", password "p:q" and host "h".
void ParseAuthority(const std::string& text, int begin, int end, URLComponents& parts) {
  if (begin == end) return;
  int at = -1;
  for (int i = end - 1; i >= begin; --i) {
    if (text[i] == '@') {
      at = i;
      break;
    }
  }
  if (at == -1) {
    ParseServerInfo(text, begin, end, parts);
    return;
  }
  int colon = -1;
  for (int i = begin; i < at; ++i) {
    if (text[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon == -1) {
    parts.username = MakeComponent(begin, at);
  } else {
    parts.username = MakeComponent(begin, colon);
    parts.password = MakeComponent(colon + 1, at);
  }
  ParseServerInfo(text, at + 1, end, parts);
}

// The '#' is looked for first, so a '?' behind it stays in the fragment: "/a?b#c?d" gives path
// "/a", query "b" and ref "c?d".
void ParseFullPath(const std::string& text, int begin, int end, URLComponents& parts) {
  int path_end = end;
  int hash = -1;
  for (int i = begin; i < end; ++i) {
    if (text[i] == '#') {
      hash = i;
      break;
    }
  }
  if (hash != -1) {
    parts.ref = MakeComponent(hash + 1, end);
    path_end = hash;
  }
  for (int i = begin; i < path_end; ++i) {
    if (text[i] == '?') {
      parts.query = MakeComponent(i + 1, path_end);
      path_end = i;
      break;
    }
  }
  // When the range starts with '?' or '#', nothing is left for the path and it stays absent.
  if (path_end > begin) parts.path = MakeComponent(begin, path_end);
}

// The explicit signed cast gives the same answer whether plain char is signed or not: bytes from
// 0x80 up are negative and are trimmed like blanks and controls.
bool IsTrimmed(char ch) { return static_cast<signed char>(ch) <= 32; }

// Copies what is needed out of the list, so the caller can free it right afterwards. Entries of
// other address families are skipped.
ResolverAnswer AnswerFrom(const struct addrinfo* list) {
  ResolverAnswer answer;
  if (list && list->ai_canonname) answer.result.canonical_name = list->ai_canonname;
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    NetEndpoint endpoint;
    if (entry->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      const auto* bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr);
      // The socket address holds its bytes in network order, so they are copied as they are, first
      // number first; the port needs ntohs.
      endpoint.address.bytes.assign(bytes, bytes + 4);
      endpoint.port = ntohs(in->sin_port);
    } else if (entry->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      const auto* bytes = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
      endpoint.address.bytes.assign(bytes, bytes + 16);
      endpoint.port = ntohs(in6->sin6_port);
    } else {
      continue;
    }
    answer.result.endpoints.push_back(endpoint);
  }
  return answer;
}

// EAI_SYSTEM leaves the real cause in errno, so nothing that may change errno should run before
// this. The fallback keeps an errno of 0 from reading as success.
int ResolverError(int error) {
  return error == EAI_SYSTEM ? (errno != 0 ? errno : EAI_SYSTEM) : error;
}

// One lookup that glibc runs on a thread of its own, so the caller can stop waiting for it.
struct AsyncLookup {
  // The request points at this name and at the hints, so the three share one heap block and live
  // equally long.
  std::string name;
  struct addrinfo hints;
  struct gaicb request;
};

// ThreadSanitizer does not follow the threads glibc starts for getaddrinfo_a and crashes in them;
// its builds wait for the resolver instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBoundedLookups = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kBoundedLookups = false;
#else
constexpr bool kBoundedLookups = true;
#endif
#else
constexpr bool kBoundedLookups = true;
#endif

// limit_ms 0 waits as long as the resolver takes.
ResolverAnswer SystemResolve(const std::string& host, int family, bool want_canonical,
                             int limit_ms) {
  ResolverAnswer answer;
  auto lookup = std::make_unique<AsyncLookup>();
  lookup->name = host;
  std::memset(&lookup->hints, 0, sizeof(lookup->hints));
  lookup->hints.ai_family = family == 1 ? AF_INET : family == 2 ? AF_INET6 : AF_UNSPEC;
  // With one socket type set, the resolver returns an address once instead of once per socket
  // type.
  lookup->hints.ai_socktype = SOCK_STREAM;
  if (want_canonical) lookup->hints.ai_flags |= AI_CANONNAME;
  struct addrinfo* list = nullptr;
  // This branch blocks the calling thread; when bounded lookups are compiled out, it is taken
  // whatever limit was given.
  if (limit_ms <= 0 || !kBoundedLookups) {
    const int error = getaddrinfo(host.c_str(), nullptr, &lookup->hints, &list);
    if (error != 0) {
      answer.error = ResolverError(error);
      return answer;
    }
  } else {
    std::memset(&lookup->request, 0, sizeof(lookup->request));
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    struct gaicb* requests[1] = {&lookup->request};
    int error = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
    if (error != 0) {
      answer.error = ResolverError(error);
      return answer;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // gai_suspend may return early, for instance on a signal, so the state and the time left are
    // worked out again on each pass.
    while ((error = gai_error(&lookup->request)) == EAI_INPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // With 1500 ms left this is 1 second and 500000000 nanoseconds; the nanosecond field must
      // stay below one second.
      struct timespec wait = {static_cast<time_t>(left.count() / 1000000000),
                              static_cast<long>(left.count() % 1000000000)};
      gai_suspend(requests, 1, &wait);
    }
    if (error == EAI_INPROGRESS) {
      // Too slow: glibc's thread may still write into the request, which then stays allocated.
      if (gai_cancel(&lookup->request) != EAI_CANCELED) lookup.release();
      answer.error = EAI_AGAIN;
      return answer;
    }
    if (error != 0) {
      answer.error = ResolverError(error);
      return answer;
    }
    list = lookup->request.ar_result;
  }
  // Both branches hand over a list that this function owns; it is copied before it is freed.
  answer = AnswerFrom(list);
  freeaddrinfo(list);
  return answer;
}

std::mutex g_resolver_mutex;
HostResolver g_resolver;

// The resolver is copied under the lock and called outside it, so a slow lookup does not hold up
// others and a resolver may itself replace the resolver. An injected one is not told the time
// limit.
ResolverAnswer Resolve(const std::string& host, int family, bool want_canonical, int limit_ms) {
  HostResolver resolver;
  {
    std::lock_guard<std::mutex> lock(g_resolver_mutex);
    resolver = g_resolver;
  }
  return resolver ? resolver(host, family, want_canonical)
                  : SystemResolve(host, family, want_canonical, limit_ms);
}

bool IsLoopback(const NetAddress& address) {
  if (address.bytes.size() == 4) return address.bytes[0] == 127;
  if (address.bytes.size() == 16) {
    for (int i = 0; i < 15; ++i) {
      if (address.bytes[i] != 0) return false;
    }
    return address.bytes[15] == 1;
  }
  return false;
}

bool LoopbackOfOneFamilyOnly(const ResolvedAddresses& resolved) {
  if (resolved.endpoints.empty()) return false;
  const size_t size = resolved.endpoints.front().address.bytes.size();
  for (const auto& endpoint : resolved.endpoints) {
    if (endpoint.address.bytes.size() != size || !IsLoopback(endpoint.address)) return false;
  }
  return true;
}

}  // namespace

URLComponents ParseURL(const std::string& text) {
  URLComponents parts;
  int begin = 0;
  int end = static_cast<int>(text.size());
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  // Without a colon the authority starts at the first character, so "host/x" still yields a host.
  int rest = begin;
  for (int i = begin; i < end; ++i) {
    if (text[i] == ':') {
      parts.scheme = MakeComponent(begin, i);
      rest = i + 1;
      break;
    }
  }
  while (rest < end && (text[rest] == '/' || text[rest] == '\\')) ++rest;
  int authority_end = rest;
  while (authority_end < end && text[authority_end] != '/' && text[authority_end] != '\\' &&
         text[authority_end] != '?' && text[authority_end] != '#') {
    ++authority_end;
  }
  ParseAuthority(text, rest, authority_end, parts);
  if (authority_end < end) ParseFullPath(text, authority_end, end, parts);
  return parts;
}

bool HasControlCharacter(const std::string& text) {
  for (char ch : text) {
    // Unsigned, so the bytes of UTF-8 sequences do not compare as below 0x20.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::string URLGetHost(const std::string& url_text, bool with_port) {
  const URLComponents parts = ParseURL(url_text);
  std::string host = Slice(url_text, parts.host);
  if (with_port && parts.port.is_nonempty()) host += ":" + Slice(url_text, parts.port);
  // A host goes into request headers, where a CR or LF would start a header of its own.
  return HasControlCharacter(host) ? std::string() : host;
}

// The host is appended to what the caller passed and the port is left alone when the URL has none,
// so set both beforehand.
void URLGetHostPort(const std::string& url_text, std::string& host, int& port) {
  const URLComponents parts = ParseURL(url_text);
  const std::string found = Slice(url_text, parts.host);
  if (!HasControlCharacter(found)) host += found;
  if (parts.port.is_nonempty()) port = std::atoi(Slice(url_text, parts.port).c_str());
}

// Returns 0 both for a missing port and for one that does not start with a number.
int URLGetPort(const std::string& url_text) {
  const URLComponents parts = ParseURL(url_text);
  return parts.port.is_nonempty() ? std::atoi(Slice(url_text, parts.port).c_str()) : 0;
}

std::string URLGetScheme(const std::string& url_text) {
  const URLComponents parts = ParseURL(url_text);
  std::string scheme = Slice(url_text, parts.scheme);
  StringToLower(scheme);
  return KnownSchemes().count(scheme) ? scheme : std::string();
}

bool IsHttpsURL(const std::string& url_text) { return URLGetScheme(url_text) == "https"; }

// A colon decides for IPv6. Missing brackets are added because the IPv6 reader expects them: "::1"
// is read as "[::1]". The address is left unchanged on failure.
bool ParseIPLiteral(const std::string& text, NetAddress& address) {
  if (text.find(':') != std::string::npos) {
    std::string bracketed = text;
    if (bracketed.empty() || bracketed.front() != '[') bracketed.insert(0, "[");
    if (bracketed.back() != ']') bracketed += "]";
    unsigned char bytes[16];
    if (!url::ParseIPv6Literal(bracketed.c_str(),
                               url::Component(0, static_cast<int>(bracketed.size())), bytes)) {
      return false;
    }
    address.bytes.assign(bytes, bytes + 16);
    return true;
  }
  unsigned char bytes[4];
  int count = 0;
  if (url::ParseIPv4Literal(text.c_str(), url::Component(0, static_cast<int>(text.size())), bytes,
                            &count) != url::kIPv4) {
    return false;
  }
  address.bytes.assign(bytes, bytes + 4);
  return true;
}

bool IsIPAddress(const std::string& host) {
  NetAddress address;
  return ParseIPLiteral(host, address);
}

bool URLHostIsIP(const std::string& host, int& family) {
  NetAddress address;
  if (!ParseIPLiteral(host, address)) return false;
  family = address.bytes.size() == 4 ? 1 : 2;
  return true;
}

// For a host that is no IP literal, the family keeps the value the caller gave it.
void HostIPFamily(const std::string& host, int& family) { URLHostIsIP(host, family); }

std::string AddressText(const NetAddress& address) {
  std::string text;
  url::StdStringCanonOutput output(&text);
  if (address.bytes.size() == 4) {
    url::AppendIPv4Text(address.bytes.data(), &output);
  } else if (address.bytes.size() == 16) {
    url::AppendIPv6Text(address.bytes.data(), &output);
  }
  // The storage grows ahead of what is written (32, 64, ...), so the text must be cut before it is
  // returned.
  output.FinishOutput();
  return text;
}

std::string EndpointText(const NetEndpoint& endpoint) {
  const std::string address = AddressText(endpoint.address);
  return StringFormat(endpoint.address.bytes.size() == 16 ? "[%s]:%d" : "%s:%d", address.c_str(),
                      static_cast<int>(endpoint.port));
}

int ResolveHost(const std::string& host, std::list<std::string>& addresses, int flags, int family) {
  return ResolveHostWithin(host, addresses, flags, family, 0);
}

int ResolveHostWithin(const std::string& host, std::list<std::string>& addresses, int flags,
                      int family, int limit_ms) {
  addresses.clear();
  const bool want_canonical = (flags & 1) != 0;
  const bool restricted = family == 1 || family == 2;
  ResolverAnswer answer = Resolve(host, family, want_canonical, limit_ms);
  // The answer of the second lookup replaces the first, its error included. Each lookup gets the
  // full limit, so a limit of 2000 ms can take about 4000 ms in total.
  if (restricted && answer.error == 0 && (flags & 4) && LoopbackOfOneFamilyOnly(answer.result)) {
    answer = Resolve(host, 0, want_canonical, limit_ms);
  }
  if (answer.error != 0) return answer.error;
  for (const auto& endpoint : answer.result.endpoints) {
    addresses.push_back(endpoint.address.bytes.size() == 16 ? EndpointText(endpoint)
                                                            : AddressText(endpoint.address));
  }
  return 0;
}

void SetHostResolverForTesting(HostResolver resolver) {
  std::lock_guard<std::mutex> lock(g_resolver_mutex);
  g_resolver = std::move(resolver);
}

// Works on bytes, so a two-byte UTF-8 character becomes two escapes (C3 A9 gives "%C3%A9"), and a
// blank becomes "%20", not "+".
std::string URLEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char ch : text) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 0xF];
    }
  }
  return out;
}

}  // namespace ov_base
