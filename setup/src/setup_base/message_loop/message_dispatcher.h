#pragma once

#include "winshim/windows.h"

namespace obase {
inline namespace vokinst {

// Replaces translate-and-dispatch in a UI loop run; false ends the run.
class MessageDispatcher {
 public:
  virtual ~MessageDispatcher() = default;
  virtual bool Dispatch(const MSG& message) = 0;
};

}  // namespace vokinst
}  // namespace obase
