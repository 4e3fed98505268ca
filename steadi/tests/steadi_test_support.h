#pragma once

#include <memory>
#include <string>

#include "environment/environment_config.h"
#include "ov_base/base_thread.h"
#include "ov_base/network/http_client.h"

namespace ov_steadi {

// Settings of business "im_test", app key "key-1", SDK "1.2.3", sv 1, pv 2, tp 3.
_OVSteadiEnvironmentSettings TestSettings(const std::string& data_dir,
                                          const std::string& log_dir = "", int http_dns_switch = 1);

// A configuration imported from settings with the given data folder (empty: none).
std::shared_ptr<_EnvironmentConfig> MakeTestConfig(const std::string& data_dir,
                                                   int http_dns_switch = 1);

// Runs `task` on `thread` and waits (bounded) until it ran; false when it did not.
bool RunOn(const std::shared_ptr<ov_base::BaseThread>& thread, const std::function<void()>& task);

}  // namespace ov_steadi
