// Decodes bytes in a Windows code page to UTF-16 through iconv (glibc). Code pages without a
// known converter decode as Windows-1252, so a document naming an unknown one still reads.
#pragma once

#include <iconv.h>

#include <map>
#include <string>
#include <string_view>

namespace winshim {
namespace textservices {

constexpr int kWesternCodePage = 1252;

class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // Appends the text of `bytes`; a byte sequence the code page does not define gives U+FFFD and
  // decoding goes on after its first byte.
  void Decode(int code_page, std::string_view bytes, std::u16string* out);

  // The code page of an RTF font character set (\fcharset), 0 when it names none.
  static int CodePageOfCharset(int charset);

 private:
  iconv_t ConverterFor(int code_page);

  std::map<int, iconv_t> converters_;
};

}  // namespace textservices
}  // namespace winshim
