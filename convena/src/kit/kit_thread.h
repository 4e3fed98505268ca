// The framework threads of the kit's services (and of what they own): made and started at once,
// so a service exists the moment a getter asks for it, while the service's work waits for the
// teardowns before it on that very thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "extension/thread/framework_thread.h"

namespace ovroom {

// A started framework thread that takes `identifier` and runs the tasks posted to it only once
// every job made so far ended (the teardowns of the kits and services let go before, its kit's
// start; see KitLifetime): the service starts on the process-wide parts (log, IM session, media
// engine, thread identifiers) they left. Only this thread waits for them; with none left it has
// taken its identifier when this returns. Until then no post by identifier reaches it, so its
// owner posts to the thread's runner (PostToKitThread).
std::unique_ptr<obase::FrameworkThread> StartKitThread(int64_t identifier, const std::string& name);

// Queues `task` on the loop of `runner` (a kit thread's, kept by its owner from the start: any
// thread may post to it, even once the thread is gone, when the task is dropped).
void PostToKitThread(const base::scoped_refptr<base::SingleThreadTaskRunner>& runner,
                     obase::StdClosure task);

}  // namespace ovroom
