/*
 * Builds the settings and configurations the tests share, and runs a task on another thread while
 * the caller waits for it.
 */
#include "steadi_test_support.h"

#include <cstring>
#include <future>
#include <stdexcept>

#include "common/fixed_field.h"

namespace ov_steadi {

_OVSteadiEnvironmentSettings TestSettings(const std::string& data_dir, const std::string& log_dir,
                                          int http_dns_switch) {
  _OVSteadiEnvironmentSettings settings;
  // Fields not set below stay zero, which for the text fields means an empty string.
  std::memset(&settings, 0, sizeof(settings));
  settings.http_dns_switch = http_dns_switch;
  std::strcpy(settings.business_id, "im_test");
  std::strcpy(settings.app_key, "key-1");
  std::strcpy(settings.sdk_version, "1.2.3");
  settings.sv = 1;
  settings.pv = 2;
  settings.tp = 3;
  // The folders come from the caller and may not fit the fixed fields; the test then stops with an
  // exception.
  if (!common::CopyToFixedField(data_dir, settings.data_dir) ||
      !common::CopyToFixedField(log_dir, settings.log_dir)) {
    throw std::length_error("a test folder longer than the settings record holds");
  }
  return settings;
}

std::shared_ptr<_EnvironmentConfig> MakeTestConfig(const std::string& data_dir,
                                                   int http_dns_switch) {
  auto config = std::make_shared<_EnvironmentConfig>();
  config->ImportSettings(TestSettings(data_dir, "", http_dns_switch));
  return config;
}

bool RunOn(const std::shared_ptr<ov_base::BaseThread>& thread, const std::function<void()>& task) {
  // Shared with the task, which may still run after the wait has timed out and this function has
  // returned.
  auto done = std::make_shared<std::promise<void>>();
  thread->PostTask([task, done] {
    task();
    done->set_value();
  });
  return done->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace ov_steadi
