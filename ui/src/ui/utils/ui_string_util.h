#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "setup_base/strings/string_util.h"

namespace ui {

// The disk form of a path: every "\" becomes "/", then every "//" becomes "/" once per occurrence,
// left to right (a run of three separators becomes two).
std::u16string NormalizePathSeparators(const std::u16string& path);

template <typename... Args>
std::u16string FormatString(const char16_t* format, const Args&... values) {
  return obase::StringFormat(format, values...);
}

// UTF-8 up to the first NUL to UTF-16. Unlike the strict converter of the base runtime, each
// ill-formed part comes out as U+FFFD and the rest is still decoded. False only for a null text.
bool Utf8ToWide(std::u16string* out, const char* text);

// The same decoder over `length` bytes (NULs included).
std::u16string Utf8ToWideReplacing(const char* text, size_t length);

// Removes trailing characters of code 32 or of code 29 and below; 30 and 31 stay.
void TrimRight(std::u16string* text);
// The same at the left end.
void TrimLeft(std::u16string* text);

// The tokens between runs of any of the `delimiters`; empty tokens never appear.
std::vector<std::u16string> SplitString(const std::u16string& text,
                                        const std::u16string& delimiters);

size_t ReplaceAll(std::u16string* text, const std::u16string& search,
                  const std::u16string& replacement);

// True unless the path starts with "/" (or "\", read as "/").
bool PathIsRelative(const std::u16string& path);

// A decimal number read like wcstol: leading blanks and a sign, 0 without digits. `end` (when
// given) receives the position after the number, or `pos` when there is none.
long ReadDecimal(const std::u16string& text, size_t pos, size_t* end);
// The number at the start of a markup value, read as ReadDecimal reads it.
int ReadInt(const std::u16string& text);
// `count` numbers read one after the other, each from one character after the end of the
// previous one (so any single separator works); missing numbers read as 0 and the reading stays
// within the text.
std::vector<int> ReadNumberList(const std::u16string& text, size_t count);
// The position after the character at `text[pos]`, a surrogate pair counting as one character.
size_t CharNext(const char16_t* text, size_t pos);

// Visits each name="value" pair of an attribute list (pairs separated by one blank, as
// Control::ApplyAttributeList reads them) in order, stopping at the first malformed pair.
void ForEachListedAttribute(
    const std::u16string& list,
    const std::function<void(const std::u16string& name, const std::u16string& value)>& visit);

// A markup boolean: only "true" is true.
bool IsTrue(const std::u16string& value);
// True when `part` occurs anywhere in `text`, as each word of an alignment list such as
// "left,vcenter" is looked for.
bool Contains(const std::u16string& text, const char16_t* part);

}  // namespace ui
