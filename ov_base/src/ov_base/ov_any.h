/*
 * Holds one copyable value of a type chosen at run time. The constructor wraps the value in a
 * heap-allocated holder behind a virtual interface, which lets OVAny copy, destroy and identify it
 * without knowing its type. OVAnyCast compares the recorded type before casting down to the
 * holder, so a reader must name the stored type exactly.
 */
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

namespace ov_base {

// Kind of value stored beside an OVAny in tagged tables.
enum SVT : int {
  SVT_STRING = 9,
};

class BadOVAnyCast : public std::bad_cast {
 public:
  const char* what() const noexcept override { return "BadOVAnyCast: failed conversion OVAnyCast"; }
};

// Type-erased value holder; copies are deep.
class OVAny {
 public:
  class placeholder {
   public:
    virtual ~placeholder() = default;
    virtual const std::type_info& type() const = 0;
    virtual placeholder* clone() const = 0;
  };

  template <typename T>
  class holder : public placeholder {
   public:
    explicit holder(const T& value) : held(value) {}
    explicit holder(T&& value) : held(std::move(value)) {}
    const std::type_info& type() const override { return typeid(T); }
    placeholder* clone() const override { return new holder(held); }
    T held;
  };

  OVAny() = default;
  // The value is stored under its decayed type, so the literal "abc" is held as const char* and a
  // cast to std::string throws. OVAny itself is excluded, or copying a non-const OVAny would nest
  // it inside another.
  template <typename T, typename = std::enable_if_t<!std::is_same<std::decay_t<T>, OVAny>::value>>
  OVAny(T&& value)  // NOLINT: implicit like the values it stands for
      : content_(new holder<std::decay_t<T>>(std::forward<T>(value))) {}
  OVAny(const OVAny& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
  OVAny(OVAny&& other) noexcept : content_(other.content_) { other.content_ = nullptr; }
  ~OVAny() { delete content_; }

  OVAny& operator=(const OVAny& other) {
    // The copy is made before anything changes, so a throwing clone leaves the target as it was;
    // the temporary then frees the old value.
    OVAny(other).swap(*this);
    return *this;
  }
  OVAny& operator=(OVAny&& other) noexcept {
    OVAny(std::move(other)).swap(*this);
    return *this;
  }

  void swap(OVAny& other) noexcept { std::swap(content_, other.content_); }
  bool empty() const { return content_ == nullptr; }
  const std::type_info& type() const { return content_ ? content_->type() : typeid(void); }

 private:
  template <typename T>
  friend T& OVAnyCast(OVAny& operand);
  template <typename T>
  friend const T& OVAnyCast(const OVAny& operand);

  placeholder* content_ = nullptr;
};

// The held value when its type is exactly T; otherwise throws BadOVAnyCast.
template <typename T>
T& OVAnyCast(OVAny& operand) {
  if (operand.empty() || operand.type() != typeid(T)) throw BadOVAnyCast();
  return static_cast<OVAny::holder<T>*>(operand.content_)->held;
}

template <typename T>
const T& OVAnyCast(const OVAny& operand) {
  if (operand.empty() || operand.type() != typeid(T)) throw BadOVAnyCast();
  return static_cast<const OVAny::holder<T>*>(operand.content_)->held;
}

}  // namespace ov_base
