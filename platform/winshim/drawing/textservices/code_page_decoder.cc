/*
 * Converts bytes to UTF-16 with one iconv converter per code page, opened on first use and kept
 * until the decoder is destroyed. Decoding copies runs of ASCII straight to the output and hands
 * iconv the stretches that start at a byte of 0x80 or more; input that iconv rejects becomes
 * U+FFFD instead of ending the text. The converters keep state between calls and the map grows on
 * demand, so one decoder must not be used from two threads at once.
 */
#include "textservices/code_page_decoder.h"

#include <cerrno>
#include <cstdint>

namespace winshim {
namespace textservices {
namespace {

// iconv_open reports failure with this value, not with null.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The iconv names of the code pages documents use; anything else reads as 1252.
const char* IconvName(int code_page) {
  switch (code_page) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 866:
      return "CP866";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "GBK";
    case 949:
      return "CP949";
    case 950:
      return "BIG5";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 10000:
      return "MACINTOSH";
    case 20936:
      return "GB2312";
    case 54936:
      return "GB18030";
    case 65001:
      return "UTF-8";
    default:
      return nullptr;
  }
}

}  // namespace

CodePageDecoder::~CodePageDecoder() {
  for (auto& entry : converters_)
    if (entry.second != kNoConverter) iconv_close(entry.second);
}

iconv_t CodePageDecoder::ConverterFor(int code_page) {
  // Unknown numbers become 1252 before the lookup, so they share its entry: 12345 and 1252 get the
  // same converter.
  if (IconvName(code_page) == nullptr) code_page = kWesternCodePage;
  auto found = converters_.find(code_page);
  if (found != converters_.end()) return found->second;
  iconv_t converter = iconv_open("UTF-16LE", IconvName(code_page));
  // A failed open is stored too and so is not tried again; the destructor has to pass over such
  // entries.
  converters_.emplace(code_page, converter);
  return converter;
}

void CodePageDecoder::Decode(int code_page, std::string_view bytes, std::u16string* out) {
  iconv_t converter = ConverterFor(code_page);
  size_t pos = 0;
  // ASCII is ASCII in every code page in the table, and most of any document.
  auto plain_ascii = [&] {
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
      out->push_back(static_cast<char16_t>(bytes[pos++]));
  };
  if (converter == kNoConverter) {
    for (unsigned char byte : bytes) out->push_back(byte < 0x80 ? byte : u'\uFFFD');
    return;
  }
  while (pos < bytes.size()) {
    plain_ascii();
    if (pos >= bytes.size()) break;
    size_t end = pos;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80) ++end;
    // A double-byte character may have an ASCII trail byte: give iconv the next byte too.
    if (end < bytes.size()) ++end;
    char* in = const_cast<char*>(bytes.data() + pos);
    size_t in_left = end - pos;
    char16_t buffer[256];
    while (in_left > 0) {
      char* out_bytes = reinterpret_cast<char*>(buffer);
      size_t out_left = sizeof(buffer);
      size_t result = iconv(converter, &in, &in_left, &out_bytes, &out_left);
      // Saved at once, before another call can change errno; it means something only when iconv
      // returned -1.
      int error = errno;
      // Units converted before an error count as well: with 506 of the 512 bytes left, 3 units
      // were written.
      size_t units = (sizeof(buffer) - out_left) / sizeof(char16_t);
      for (size_t i = 0; i < units; ++i) {
        auto* b = reinterpret_cast<const std::uint8_t*>(buffer + i);
        // UTF-16LE puts the low byte first whatever the host's byte order: AC 20 gives 0x20AC.
        out->push_back(static_cast<char16_t>(b[0] | (b[1] << 8)));
      }
      if (result != static_cast<size_t>(-1)) break;
      // The buffer was full. iconv has already moved the input past what it converted, so the next
      // round goes on from there.
      if (error == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut off): one replacement, then on after its first byte.
      out->push_back(u'\uFFFD');
      ++in;
      --in_left;
      // Returns the converter to its initial state, so the rejected sequence cannot affect the
      // bytes after it.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    pos = end;
  }
}

int CodePageDecoder::CodePageOfCharset(int charset) {
  switch (charset) {
    case 0:
      return 1252;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    // The RTF reader takes 0 as the document's own code page.
    default:
      return 0;
  }
}

}  // namespace textservices
}  // namespace winshim
