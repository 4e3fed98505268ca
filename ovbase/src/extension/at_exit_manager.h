#pragma once

#include <memory>

#include "base/at_exit.h"

namespace obase {

// The shared at-exit manager: the existing one while any owner still holds it, else a new one
// (which becomes the top manager). Its callbacks run, newest first, when the last holder lets go.
std::shared_ptr<base::AtExitManager> GetSharedAtExitManager();

// For lazily created singletons: registers `func(param)` with the shared manager only while a
// lasting owner holds it, and returns whether it did. Without such an owner nothing is registered
// and the object lives until the process ends: a manager made just for this registration would
// die at once and delete the object while it is still being created.
bool RegisterWithSharedAtExitManager(base::AtExitManager::AtExitCallbackType func, void* param);

}  // namespace obase
