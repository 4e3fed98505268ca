#pragma once

#include <cstddef>
#include <cstdint>

namespace ov_steadi {

// What the host describes once, passed to StartSteadiEnvironment. Texts are NUL-terminated
// inside their arrays; one that is not is not used (without the business id, no folder is).
struct _OVSteadiEnvironmentSettings {
  int32_t http_dns_switch;  // -1 turns HTTP-DNS off
  char business_id[32];     // empty keeps "im_g1"
  char app_key[128];
  char sdk_version[128];
  int32_t sv;
  int32_t pv;
  int32_t tp;
  char data_dir[1024];
  char log_dir[1024];
};

static_assert(sizeof(_OVSteadiEnvironmentSettings) == 2352, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, business_id) == 4, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, app_key) == 36, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, sdk_version) == 164, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, sv) == 292, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, pv) == 296, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, tp) == 300, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, data_dir) == 304, "host record layout");
static_assert(offsetof(_OVSteadiEnvironmentSettings, log_dir) == 1328, "host record layout");

}  // namespace ov_steadi
