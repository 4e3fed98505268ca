#pragma once

// What a host of the steadi library sees: the exported functions, the object they hand out, the
// LBS service and the records and callbacks that cross between them.

#include <cstddef>
#include <cstdint>

#include "steadi/steadi_environment_settings.h"

#define STEADI_EXPORT __attribute__((visibility("default")))

namespace ov_steadi {

// Each text ends with a NUL inside its array; one that does not is not used.
struct LBSSettings {
  bool use_custom;  // 0: nothing else is read, the built-in defaults stay
  char root_lbs_url[512];
  char backup_lbs_urls[5][512];
  char default_link[128];  // host:port, IPv4 and general default
  char ipv6_default_link[128];
  char links[5][128];
  char reserved[643];
  int32_t ip_version;  // 0 any, 1 IPv4, 2 IPv6
};

static_assert(sizeof(LBSSettings) == 4616, "host record layout");
static_assert(offsetof(LBSSettings, root_lbs_url) == 1, "host record layout");
static_assert(offsetof(LBSSettings, backup_lbs_urls) == 513, "host record layout");
static_assert(offsetof(LBSSettings, default_link) == 3073, "host record layout");
static_assert(offsetof(LBSSettings, ipv6_default_link) == 3201, "host record layout");
static_assert(offsetof(LBSSettings, links) == 3329, "host record layout");
static_assert(offsetof(LBSSettings, reserved) == 3969, "host record layout");
static_assert(offsetof(LBSSettings, ip_version) == 4612, "host record layout");

struct LBSMsgStatInfo {
  bool enabled;
  char host[512];
  char api[512];
  char desc[128];
};

static_assert(sizeof(LBSMsgStatInfo) == 1153, "host record layout");
static_assert(offsetof(LBSMsgStatInfo, api) == 513, "host record layout");
static_assert(offsetof(LBSMsgStatInfo, desc) == 1025, "host record layout");

// An answer of an LBS server, handed to the host's collector; empty texts are null.
struct LBSRequestErrorInfo {
  int32_t code;
  const char* url;
  const char* headers;
  const char* body;
};

// code 200 after a successful update, else 0; the text is valid during the call only.
typedef void (*LBSUpdateCallback)(int32_t code, const char* lbs_response, void* context);
// Writes the account id (at most 255 bytes and a NUL) into the 256-byte buffer; an id that fills
// it without a NUL is not used.
typedef void (*LBSAccIDGetter)(void* context, char* buffer);
typedef void (*LBSRequestErrorCollector)(void* context, const LBSRequestErrorInfo* info);

// The location-based service. A text is written into a host buffer whole with its NUL, or, when
// it does not fit the capacity, as an empty text (the getters with a result answer false): a cut
// host name or URL would name another. Capacity 0 writes nothing.
class IOVSteadiLBSService {
 public:
  virtual bool Init(const LBSSettings* settings) = 0;
  virtual void Update(int32_t family) = 0;
  virtual void SetUpdateCallback(LBSUpdateCallback callback, void* context) = 0;
  virtual void SetAccIDGetter(LBSAccIDGetter getter, void* context) = 0;
  virtual void SetRequestErrorCollector(LBSRequestErrorCollector collector, void* context) = 0;
  virtual void GetLBSResponse(bool no_wait, char* buffer, uint32_t capacity) = 0;
  virtual bool GetLinkAddress(char* host, uint32_t host_capacity, int16_t* port,
                              int32_t* family) = 0;
  virtual void GetDEPODL(char* buffer, uint32_t capacity) = 0;
  virtual void GetDEPODLList(char* buffer, uint32_t capacity) = 0;
  virtual void GetDEPOList(char* buffer, uint32_t capacity) = 0;
  virtual void GetName(char* buffer, uint32_t capacity) = 0;
  virtual void GetDesc(char* buffer, uint32_t capacity) = 0;
  virtual int32_t GetLinkCount() = 0;
  virtual bool GetCurrentLinkAddress(char* host, uint32_t host_capacity, int16_t* port,
                                     int32_t* family) = 0;
  virtual void OnCurrentLinkConnectSucceed(const char* host, int16_t port) = 0;
  virtual void GetMsgStatInfo(LBSMsgStatInfo* info) = 0;
};

// The object the host talks to; owned by the environment.
class IOVSteadiObject {
 public:
  virtual void SetNetworkType(int32_t type) = 0;
  virtual IOVSteadiLBSService* GetLBSService() = 0;
  virtual void ReleaseLBSService() = 0;
  virtual bool QueryHostIP(const char* host, int32_t family, char* out, uint32_t capacity) = 0;
  virtual void SetBusinessToken(const char* token) = 0;
};

// Starts the environment once per process (again after an exit); returns the object id, 1.
STEADI_EXPORT int32_t StartSteadiEnvironment(const _OVSteadiEnvironmentSettings& settings);
// The object of that id, or null.
STEADI_EXPORT IOVSteadiObject* GetSteadiObject(int32_t id);
// Releases the object and tears the whole environment down.
STEADI_EXPORT void ExitSteadiEnvironment(int32_t id);

}  // namespace ov_steadi
