#pragma once

// The UTF-8 / UTF-16 codec. Well-formed UTF-8 is the Unicode Standard's table of well-formed byte
// sequences: leads 00..7F, C2..DF, E0..EF, F0..F4; trails 80..BF; after E0 the second byte is
// A0..BF, after ED 80..9F, after F0 90..BF, after F4 80..8F. So no overlong form, no encoded
// surrogate and nothing above U+10FFFF decodes.

//
// A value from outside (a flag, a variable, a name read from a file, a folder or a payload) is
// used as given or refused with a message naming it: where a program keeps it as text, it is
// decoded with kFail and refused on false, and the message shows it with EscapedBytes. No
// conversion turns such a value into an empty one, which would then mean "the default"
// (docs/ARCHITECTURE.md, "A value from outside").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Reads the UTF-8 sequence at in[pos] (pos < length). When it is well-formed, sets `code_point`
// and returns its length; otherwise returns 0 and sets `bad_length` to the length of its maximal
// well-formed prefix (at least 1): the bytes one replacement character stands for.
size_t DecodeUtf8Sequence(const uint8_t* in, size_t length, size_t pos, uint32_t* code_point,
                          size_t* bad_length);

// Reads the UTF-16 character at in[pos] (pos < length): returns 2 for a surrogate pair, 1 for
// any other unit, setting `code_point` to its value (an unpaired surrogate's own value); returns
// 0 instead of 1 when that unit is an unpaired surrogate.
size_t DecodeUtf16Sequence(const char16_t* in, size_t length, size_t pos, uint32_t* code_point);

// Appends a code point (up to U+10FFFF; a surrogate value is encoded by itself) as 1 to 4 bytes;
// returns the number of bytes.
size_t AppendUtf8(uint32_t code_point, std::string* out);
// Appends a code point as one unit or a surrogate pair; returns the number of units.
size_t AppendUtf16(uint32_t code_point, std::u16string* out);

// What UTF-8 decoding does with an ill-formed sequence.
enum class IllFormedUtf8 {
  kFail,                   // the whole result is emptied and decoding stops
  kReplaceMaximalSubpart,  // U+FFFD for the sequence's maximal well-formed prefix
  kReplaceEachByte,        // U+FFFD for its first byte; decoding resumes at the next byte
  kEscapeEachByte,         // "\xNN" for each byte of it, for text that is only shown
};

// Replaces `out` with the decoded text. True when every sequence was well-formed.
bool Utf8ToUtf16(const char* bytes, size_t length, IllFormedUtf8 policy, std::u16string* out);

// Whether every sequence of `bytes` is well-formed.
bool IsWellFormedUtf8(std::string_view bytes);

// `bytes` as a message shows a value from outside: well-formed UTF-8 as it is, and as "\xNN" each
// byte of an ill-formed sequence, each control character (00..1F, 7F) and the backslash ("\x5c"),
// so what a terminal or a log shows names the value byte for byte and no byte of it moves the
// cursor. Well-formed UTF-8 itself.
std::string EscapedBytes(std::string_view bytes);

// Replaces `out` with the text where the maximal well-formed prefix of each ill-formed sequence
// became U+FFFD (EF BF BD), so any JSON or XML writer takes it. True when nothing was replaced.
bool ReplaceIllFormedUtf8(const std::string& text, std::string* out);

// What UTF-16 encoding does with a surrogate that is not part of a pair.
enum class LoneSurrogate {
  kReplace,  // U+FFFD
  kEncode,   // encoded by itself as three bytes (ED A0 80..ED BF BF), wherever it stands
};

// Replaces `out` with the encoded text. True when no surrogate stood alone.
bool Utf16ToUtf8(const char16_t* text, size_t length, LoneSurrogate policy, std::string* out);

}  // namespace common
