// Texts in the fixed-size, NUL-terminated character arrays of records that cross an interface (a
// library's exported records, a stand-in's copy of a system structure, a buffer the caller sized):
// a text goes in whole with its NUL or not at all, and comes out only up to a NUL inside the array.
// A text is never cut: a cut path, name or URL names something else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Whether `text` and its NUL fit into `size` units and `text` holds no NUL of its own.
bool FitsFixedField(std::string_view text, size_t size);
bool FitsFixedField(std::u16string_view text, size_t size);

// Writes `text` and a NUL into the `size` units at `field` when they fit (FitsFixedField);
// otherwise writes an empty text (nothing when `size` is 0) and returns false.
bool CopyToFixedField(std::string_view text, char* field, size_t size);
bool CopyToFixedField(std::u16string_view text, char16_t* field, size_t size);

template <size_t N>
bool CopyToFixedField(std::string_view text, char (&field)[N]) {
  return CopyToFixedField(text, field, N);
}
template <size_t N>
bool CopyToFixedField(std::u16string_view text, char16_t (&field)[N]) {
  return CopyToFixedField(text, field, N);
}

// The text before the first NUL of the `size` units at `field`; nullopt when they hold none, as
// the text would end past the array.
std::optional<std::string> ReadFixedField(const char* field, size_t size);
std::optional<std::u16string> ReadFixedField(const char16_t* field, size_t size);

template <size_t N>
std::optional<std::string> ReadFixedField(const char (&field)[N]) {
  return ReadFixedField(field, N);
}
template <size_t N>
std::optional<std::u16string> ReadFixedField(const char16_t (&field)[N]) {
  return ReadFixedField(field, N);
}

}  // namespace common
