#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "base/atomic_ref_count.h"

namespace base {

// The bound state shared by every copy of one closure. Each kind of closure supplies its own
// destroy routine, which frees the state with everything it owns; it runs once, on the last
// release.
class ClosureState {
 public:
  using DestroyRoutine = void (*)(ClosureState* state);

  explicit ClosureState(DestroyRoutine destroy) : ref_count_(0), destroy_(destroy) {}
  ClosureState(const ClosureState&) = delete;
  ClosureState& operator=(const ClosureState&) = delete;

  void AddRef() { AtomicRefCountInc(&ref_count_); }
  void Release() {
    if (AtomicRefCountDec(&ref_count_)) destroy_(this);
  }
  bool HasOneRef() const { return AtomicRefCountIsOne(&ref_count_); }

 protected:
  ~ClosureState() = default;

 private:
  AtomicRefCount ref_count_;
  DestroyRoutine destroy_;
};

// A callable with no arguments and no result whose target and arguments were bound in advance.
// Copies share the bound state; an empty closure has neither state nor invoke entry.
class Closure {
 public:
  using InvokeEntry = void (*)(ClosureState* state);

  Closure() : state_(nullptr), invoke_(nullptr) {}
  Closure(ClosureState* state, InvokeEntry invoke) : state_(state), invoke_(invoke) {
    if (state_) state_->AddRef();
  }
  Closure(const Closure& other) : state_(other.state_), invoke_(other.invoke_) {
    if (state_) state_->AddRef();
  }
  Closure(Closure&& other) noexcept : state_(other.state_), invoke_(other.invoke_) {
    other.state_ = nullptr;
    other.invoke_ = nullptr;
  }
  Closure& operator=(const Closure& other) {
    // Reference the new state before releasing the old one, so self-assignment keeps it.
    if (other.state_) other.state_->AddRef();
    ClosureState* old = state_;
    state_ = other.state_;
    if (old) old->Release();
    invoke_ = other.invoke_;
    return *this;
  }
  Closure& operator=(Closure&& other) noexcept {
    if (this != &other) {
      ClosureState* old = state_;
      state_ = other.state_;
      invoke_ = other.invoke_;
      other.state_ = nullptr;
      other.invoke_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  ~Closure() {
    if (state_) state_->Release();
  }

  bool is_null() const { return state_ == nullptr; }
  explicit operator bool() const { return !is_null(); }

  void Reset() {
    invoke_ = nullptr;
    ClosureState* old = state_;
    state_ = nullptr;
    if (old) old->Release();
  }

  void Run() const { invoke_(state_); }
  void operator()() const { Run(); }

  bool Equals(const Closure& other) const {
    return state_ == other.state_ && invoke_ == other.invoke_;
  }
  bool operator==(const Closure& other) const { return Equals(other); }
  bool operator!=(const Closure& other) const { return !Equals(other); }

 private:
  ClosureState* state_;
  InvokeEntry invoke_;
};

namespace internal {

// The state of a closure made from a function object: it owns a copy of the function object.
template <typename Functor>
class FunctorClosureState : public ClosureState {
 public:
  explicit FunctorClosureState(Functor functor)
      : ClosureState(&Destroy), functor_(std::move(functor)) {}

  static void Invoke(ClosureState* state) { static_cast<FunctorClosureState*>(state)->functor_(); }

 private:
  static void Destroy(ClosureState* state) { delete static_cast<FunctorClosureState*>(state); }

  Functor functor_;
};

}  // namespace internal

// Binds a function object (with its captured arguments) into a closure.
template <typename Functor>
Closure MakeClosure(Functor&& functor) {
  using State = internal::FunctorClosureState<std::decay_t<Functor>>;
  return Closure(new State(std::forward<Functor>(functor)), &State::Invoke);
}

// Binds a function and its arguments into a closure.
template <typename Function, typename... Args>
Closure BindClosure(Function&& function, Args&&... args) {
  return MakeClosure([function = std::forward<Function>(function),
                      bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
    std::apply(function, bound);
  });
}

}  // namespace base
