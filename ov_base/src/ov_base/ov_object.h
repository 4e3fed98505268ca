#pragma once

#include <memory>

#include "ov_base/connect_able.h"
#include "ov_base/ov_any.h"
#include "ov_base/weak_closure.h"

namespace ov_base {

class _IOVObject {
 public:
  virtual ~_IOVObject() = default;
};

// Mix-in over a list of bases, each inherited virtually so that a class reaching it along
// several paths holds one copy of each.
template <typename... Bases>
class __OVObject;

template <>
class __OVObject<> : public virtual _IOVObject {};

template <typename First, typename... Rest>
class __OVObject<First, Rest...> : public virtual First, public virtual __OVObject<Rest...> {};

template <typename T>
class OVEnableSharedFromThis : public std::enable_shared_from_this<OVEnableSharedFromThis<T>> {
 public:
  virtual ~OVEnableSharedFromThis() = default;

  // Empty when the object is not owned by a shared pointer or is not a D.
  template <typename D>
  std::shared_ptr<D> SharedFromThis() {
    std::shared_ptr<OVEnableSharedFromThis<T>> self = this->weak_from_this().lock();
    return std::dynamic_pointer_cast<D>(self);
  }
};

class OVObjectIMPL
    : public __OVObject<WeakClosureSupportor, ConnectAble, OVEnableSharedFromThis<OVObjectIMPL>> {};

}  // namespace ov_base
