/*
 * Starts the base timer with a std::function wrapped by WrapStdClosure(), so an empty one fires
 * without doing anything.
 */
#include "extension/timer.h"

#include "base/location.h"
#include "extension/thread/framework_thread.h"

namespace obase {

void OneShotTimer::Start(base::TimeDelta delay, const std::function<void()>& task) {
  base::Timer::Start(base::Location("obase::OneShotTimer::Start", "ovbase/src/extension/timer.cc",
                                    __LINE__, base::GetProgramCounter()),
                     delay, WrapStdClosure(task));
}

}  // namespace obase
