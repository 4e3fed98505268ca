#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "ov_base/url_canon.h"

namespace ov_base {

struct URLComponents {
  url::Component scheme;
  url::Component username;
  url::Component password;
  url::Component host;
  url::Component port;
  url::Component path;
  url::Component query;
  url::Component ref;
};

// 4 bytes (IPv4), 16 bytes (IPv6) or none.
struct NetAddress {
  std::vector<unsigned char> bytes;
};

struct NetEndpoint {
  NetAddress address;
  uint16_t port = 0;
};

struct ResolvedAddresses {
  std::vector<NetEndpoint> endpoints;
  std::string canonical_name;
};

URLComponents ParseURL(const std::string& url_text);

// True when `text` holds a byte below 0x20 or DEL: such a text is refused as a host name.
bool HasControlCharacter(const std::string& text);
// Empty when the host holds a control character.
std::string URLGetHost(const std::string& url_text, bool with_port);
void URLGetHostPort(const std::string& url_text, std::string& host, int& port);
int URLGetPort(const std::string& url_text);
// Lower-case scheme when it is a known one, else empty.
std::string URLGetScheme(const std::string& url_text);
bool IsHttpsURL(const std::string& url_text);

bool IsIPAddress(const std::string& host);
// Also stores the family (1 IPv4, 2 IPv6) when the host is an IP literal.
bool URLHostIsIP(const std::string& host, int& family);
void HostIPFamily(const std::string& host, int& family);
bool ParseIPLiteral(const std::string& text, NetAddress& address);

std::string AddressText(const NetAddress& address);
std::string EndpointText(const NetEndpoint& endpoint);

// Resolves a host name into address texts (IPv6 as "[addr]:0"); 0 on success, else the
// resolver's error number. Flag bit 0 asks for the canonical name; bit 2 asks again for any
// family when a family-restricted answer is loopback only. Family 1 IPv4, 2 IPv6, else any.
int ResolveHost(const std::string& host, std::list<std::string>& addresses, int flags, int family);
// The same, giving up (EAI_AGAIN) after `limit_ms` per lookup; 0 waits as long as the resolver.
int ResolveHostWithin(const std::string& host, std::list<std::string>& addresses, int flags,
                      int family, int limit_ms);

// What the system resolver answered for one lookup.
struct ResolverAnswer {
  int error = 0;
  ResolvedAddresses result;
};
// (host, family 1/2/other, want canonical name) -> answer.
using HostResolver = std::function<ResolverAnswer(const std::string&, int, bool)>;
// Replaces getaddrinfo for tests; an empty resolver restores it.
void SetHostResolverForTesting(HostResolver resolver);

// Percent-encodes every byte but ASCII letters and digits.
std::string URLEncode(const std::string& text);

}  // namespace ov_base
