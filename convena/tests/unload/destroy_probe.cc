// A library built like libconvena.so plus one entry point that makes the kit's transfer thread
// call destroyOVConvena, as a host's listener would.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "http/http_session_rovoriv_configuration.h"
#include "iov_convena.h"
#include "manager/http_controller.h"

// True once a completion on "http_trans_thread" has called destroyOVConvena and returned.
extern "C" __attribute__((visibility("default"))) bool ProbeDestroyOnTransferThread() {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool destroyed = false;
  };
  auto done = std::make_shared<Done>();
  auto request = std::make_shared<ovroom::GlobalConfigRequest>("probe");
  ovroom::HttpController::GetInstance()
      ->postRequest<ovroom::GlobalConfigRequest, ovroom::GlobalConfigResponse>(
          request, [done](const std::shared_ptr<ovroom::GlobalConfigRequest>&,
                          const std::shared_ptr<ovroom::GlobalConfigResponse>&) {
            ovroom::destroyOVConvena();
            std::lock_guard<std::mutex> hold(done->mutex);
            done->destroyed = true;
            done->changed.notify_all();
          });
  std::unique_lock<std::mutex> lock(done->mutex);
  return done->changed.wait_for(lock, std::chrono::seconds(10), [&] { return done->destroyed; });
}
