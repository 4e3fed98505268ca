/*
 * Moves texts into and out of fixed-size arrays through templates shared by the char and char16_t
 * overloads. Sizes count units of the character type, not bytes.
 */
#include "common/fixed_field.h"

namespace common {
namespace {

template <typename Char>
bool Fits(std::basic_string_view<Char> text, size_t size) {
  // The strict comparison keeps a unit for the NUL: "abc" fits a size of 4 but not 3.
  return text.size() < size && text.find(Char()) == std::basic_string_view<Char>::npos;
}

template <typename Char>
bool Copy(std::basic_string_view<Char> text, Char* field, size_t size) {
  if (size == 0 || !field) return false;
  if (!Fits(text, size)) {
    // Emptying the field keeps an earlier text from being taken for the refused one.
    field[0] = Char();
    return false;
  }
  text.copy(field, text.size());
  field[text.size()] = Char();
  return true;
}

template <typename Char>
std::optional<std::basic_string<Char>> Read(const Char* field, size_t size) {
  if (!field) return std::nullopt;
  for (size_t length = 0; length < size; ++length) {
    // A NUL in the first unit gives an empty text, which is distinct from nullopt.
    if (field[length] == Char()) return std::basic_string<Char>(field, length);
  }
  return std::nullopt;
}

}  // namespace

bool FitsFixedField(std::string_view text, size_t size) { return Fits(text, size); }
bool FitsFixedField(std::u16string_view text, size_t size) { return Fits(text, size); }

bool CopyToFixedField(std::string_view text, char* field, size_t size) {
  return Copy(text, field, size);
}
bool CopyToFixedField(std::u16string_view text, char16_t* field, size_t size) {
  return Copy(text, field, size);
}

std::optional<std::string> ReadFixedField(const char* field, size_t size) {
  return Read(field, size);
}
std::optional<std::u16string> ReadFixedField(const char16_t* field, size_t size) {
  return Read(field, size);
}

}  // namespace common
