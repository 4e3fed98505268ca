#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace obase {
inline namespace vokinst {

// One value handed to a wide printf-style format. Only the kinds below can be built, so a value
// that no conversion could print is a compile error, and the formatter checks at run time that
// each conversion gets a value of a fitting kind (a mismatch is a formatting error, never a read
// of the wrong type). Wide formats take their text values as UTF-16.
class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kWideString, kPointer };

  template <typename T,
            std::enable_if_t<
                std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>, int> = 0>
  FormatArg(T value) : kind_(Kind::kSigned), signed_(value) {}

  template <typename T, std::enable_if_t<std::is_integral_v<T> &&
                                             (std::is_unsigned_v<T> || std::is_same_v<T, char>),
                                         int> = 0>
  FormatArg(T value) : kind_(Kind::kUnsigned), unsigned_(static_cast<uint64_t>(value)) {}

  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T value) : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}

  template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  FormatArg(T value) : kind_(Kind::kDouble), double_(static_cast<double>(value)) {}

  FormatArg(const char16_t* text)
      : kind_(Kind::kWideString), text_(text ? std::u16string_view(text) : u"(null)") {}
  FormatArg(const std::u16string& text) : kind_(Kind::kWideString), text_(text) {}
  FormatArg(std::u16string_view text) : kind_(Kind::kWideString), text_(text) {}

  template <typename T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char16_t> &&
                                             !std::is_same_v<std::remove_cv_t<T>, char> &&
                                             !std::is_same_v<std::remove_cv_t<T>, wchar_t>,
                                         int> = 0>
  FormatArg(T* pointer) : kind_(Kind::kPointer), pointer_(pointer) {}
  FormatArg(std::nullptr_t) : kind_(Kind::kPointer), pointer_(nullptr) {}

  Kind kind() const { return kind_; }
  int64_t signed_value() const { return signed_; }
  uint64_t unsigned_value() const { return unsigned_; }
  double double_value() const { return double_; }
  std::u16string_view text() const { return text_; }
  const void* pointer() const { return pointer_; }

 private:
  Kind kind_;
  union {
    int64_t signed_;
    uint64_t unsigned_;
    double double_;
    const void* pointer_;
  };
  std::u16string_view text_;
};

// A view of the values of one format call.
struct FormatArgs {
  const FormatArg* values;
  size_t count;
};

}  // namespace vokinst
}  // namespace obase
