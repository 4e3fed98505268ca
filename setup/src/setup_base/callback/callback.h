// The unit of work of every task queue: a copyable callable with no arguments and no result.
// Calling an empty one throws std::bad_function_call.
#pragma once

#include <functional>

namespace obase {
inline namespace vokinst {

using StdClosure = std::function<void()>;

}  // namespace vokinst
}  // namespace obase
