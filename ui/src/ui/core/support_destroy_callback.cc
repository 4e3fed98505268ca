/*
 * Runs the owner's callbacks during its destruction.
 */
#include "ui/core/support_destroy_callback.h"

namespace obase {

SupportDestroyCallback::~SupportDestroyCallback() {
  std::vector<std::function<void()>> callbacks;
  // Emptied first, so a callback adding another cannot disturb the loop.
  callbacks.swap(destroy_callbacks_);
  for (const auto& callback : callbacks) callback();
}

}  // namespace obase
