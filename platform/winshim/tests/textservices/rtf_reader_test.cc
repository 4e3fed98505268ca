/*
 * Feeds RTF strings to ReadRtf and checks the styled text, the paragraph alignments and the error
 * string that come back. Utf8 turns the text into plain ASCII that an expected string can spell
 * out, and StyleOf follows a character's style index into the style table. Text and error are
 * checked side by side because a document that fails part way still returns what was read before
 * the failure. The tests share no state and can run in any order.
 */
#include "textservices/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace winshim {
namespace textservices {
namespace {

// Copies units below 0x80 unchanged, control characters included, so expected strings hold \r, \v
// and \t literally. Any other UTF-16 unit becomes its hex value in angle brackets: U+00E9 gives
// <00E9>, and a surrogate pair gives two such groups.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else {
      // Four hex digits, two brackets and the NUL take 7 bytes, so one UTF-16 unit fits in 8.
      char hex[8];
      snprintf(hex, sizeof(hex), "<%04X>", unit);
      out += hex;
    }
  }
  return out;
}

// Styles are stored once in the table and referred to by one index per UTF-16 unit. `pos` must be
// a valid index into the text, and the reference is good only as long as `text` lives.
const CharStyle& StyleOf(const StyledText& text, size_t pos) {
  return text.table.Get(text.styles[pos]);
}

// What a common word processor writes for a short agreement: font and colour tables, a
// generator note, centred bold heading, coloured and underlined words, a line break and a tab.
constexpr char kWordProcessorDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fswiss\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\qc\\b\\f0\\fs28 Terms\\b0\\par\r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f1\\fs22 Read \\cf1 this\\cf0  and \\ul\\cf2 that\\ulnone\\cf0 "
    ".\\line Next\\tab line\\par\r\n"
    "\\pard\\qr Caf\\'e9 \\u8364?\\par\r\n"
    "}\r\n";

TEST(RtfReaderTest, ReadsAWordProcessorDocumentWithItsStylesAndParagraphs) {
  RtfReadResult read = ReadRtf(kWordProcessorDocument);
  ASSERT_EQ(read.error, "");
  const StyledText& text = read.text;
  // \par reads as \r, \line as \v and \tab as \t. The raw CR LF pairs between the source lines add
  // nothing to the text.
  EXPECT_EQ(Utf8(text.text), "Terms\rRead this and that.\vNext\tline\rCaf<00E9> <20AC>\r");
  // StyleOf uses text positions as indexes into styles, so the lookups below depend on the two
  // having equal length.
  ASSERT_EQ(text.styles.size(), text.text.size());
  ASSERT_EQ(text.paragraph_alignments.size(), 3u);
  EXPECT_EQ(text.paragraph_alignments[0], Alignment::kCenter);
  // \pard resets the paragraph, so the centring of the heading does not carry over.
  EXPECT_EQ(text.paragraph_alignments[1], Alignment::kDefault);
  EXPECT_EQ(text.paragraph_alignments[2], Alignment::kRight);

  const CharStyle& heading = StyleOf(text, 0);
  EXPECT_TRUE(heading.bold);
  EXPECT_EQ(heading.face, u"Calibri");
  // \fs counts half points and a twip is a twentieth of a point: \fs28 is 14 points, or 280 twips.
  EXPECT_EQ(heading.height_twips, 280);
  EXPECT_FALSE(heading.has_color);

  size_t read_at = text.text.find(u"Read");
  EXPECT_FALSE(StyleOf(text, read_at).bold);
  EXPECT_EQ(StyleOf(text, read_at).face, u"Arial");
  EXPECT_EQ(StyleOf(text, read_at).height_twips, 220);
  const CharStyle& red = StyleOf(text, text.text.find(u"this"));
  EXPECT_TRUE(red.has_color);
  // Colours are held as 0x00BBGGRR, so full red sits in the low byte. \cf1 is red because the
  // empty entry before the first semicolon of the table takes index 0.
  EXPECT_EQ(red.color, 0x000000FFu);
  const CharStyle& blue = StyleOf(text, text.text.find(u"that"));
  EXPECT_EQ(blue.color, 0x00FF0000u);
  EXPECT_TRUE(blue.underline);
  // \cf0 picks that empty entry, which means no colour of its own rather than black.
  EXPECT_FALSE(StyleOf(text, text.text.find(u"and")).has_color);
  EXPECT_FALSE(StyleOf(text, text.text.find(u".")).underline);
}

TEST(RtfReaderTest, DecodesUnicodeEscapesAndCodePageBytes) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      // \u with its fallback skipped, \uc changing the count, negative values as unsigned.
      {"{\\rtf1 \\u20320?\\u22909?}", "<4F60><597D>"},
      {"{\\rtf1 \\uc2\\u20320??x}", "<4F60>x"},
      {"{\\rtf1 \\uc0\\u20320 ?}", "<4F60>?"},
      {"{\\rtf1 \\u-3913?}", "<F0B7>"},
      {"{\\rtf1 \\uc1\\u8364\\'80 end}", "<20AC> end"},
      // The fallback count ends at a group boundary.
      {"{\\rtf1 \\uc3\\u8364{x}y}", "<20AC>xy"},
      // Bytes in the document's code page, and in a font's own character set.
      {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "caf<00E9>"},
      {"{\\rtf1\\ansi\\ansicpg936 \\'c4\\'e3\\'ba\\'c3}", "<4F60><597D>"},
      {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 "
       "\\'c4\\'e3}",
       "<4F60>"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'c0}", "<0410>"},
      // A code page nobody knows reads as Western.
      {"{\\rtf1\\ansi\\ansicpg99999 \\'e9}", "<00E9>"},
      // Symbols and escapes.
      {"{\\rtf1 a\\~b\\_c\\-d\\{\\}\\\\}", "a<00A0>b<2011>cd{}\\"},
      {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
       "<2014><2013><2022><2018><2019><201C><201D>"},
      // Destinations that show nothing, and a hyperlink field showing its result.
      {"{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\*\\unknown x}a"
       "{\\pict\\pngblip 89504e47}b{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt c}}}",
       "abc"},
      {"{\\rtf1 line\\line two\\par}", "line\vtwo\r"},
      {"{\\rtf1 a\\\r\nb}", "a\rb"},
  };
  for (const Case& c : cases) {
    RtfReadResult read = ReadRtf(c.rtf);
    EXPECT_EQ(read.error, "") << c.rtf;
    EXPECT_EQ(Utf8(read.text.text), c.text) << c.rtf;
    // Two code page bytes can decode to one unit, so styles must be counted per unit of text and
    // not per byte read.
    EXPECT_EQ(read.text.styles.size(), read.text.text.size()) << c.rtf;
  }
}

TEST(RtfReaderTest, BadInputStopsWithWhatWasReadOrFailsClearly) {
  std::string deep = "{\\rtf1 top";
  // Far past the limit of 1024 levels. Reading stops there, so "top" is kept and "lost" never
  // appears.
  for (int i = 0; i < 100000; ++i) deep += "{";
  deep += "lost";
  std::string nul_text("{\\rtf1 a\0b\\'00c\\u0?d}", 21);
  std::string long_word = "{\\rtf1 \\" + std::string(5000, 'x') + "12 a}";
  std::string long_number = "{\\rtf1 \\fs" + std::string(5000, '9') + " a}";
  struct Case {
    // A std::string rather than a C string, so that nul_text keeps its full length.
    std::string rtf;
    const char* text;
    const char* error;
  } cases[] = {
      {"{\\rtf1 abc", "abc", "RTF document ends inside a group"},
      {"{\\rtf1 ab\\", "ab", "RTF document ends inside a control word"},
      {"{\\rtf1 ab\\'4", "ab", "RTF document ends inside a \\' escape"},
      {"{\\rtf1 a\\'zzb}", "ab", ""},
      {"{\\rtf1 a}}b{c}", "a", ""},
      {"{\\rtf1 {a}}}}", "a", ""},
      {deep, "top", "RTF groups nested deeper than 1024 levels"},
      {"{\\rtf1 \\u99999999999999?x}", "<FFFD>x", ""},
      {"{\\rtf1 \\u-99999999?x}", "<FFFD>x", ""},
      {"{\\rtf1 \\uc99999999 \\u65?abc}", "A", ""},
      {nul_text, "abcd", ""},
      {long_word, "a", ""},
      {long_number, "a", ""},
      {"plain text", "", "not an RTF document (it must begin with {\\rtf)"},
      {"", "", "not an RTF document (it must begin with {\\rtf)"},
      {"{\\rtf1{\\fonttbl{\\f0 Unterminated}}\\f0 x}", "x", ""},
      {"{\\rtf1{\\colortbl;\\red999\\green-5\\blue;}\\cf1 x\\cf7 y}", "xy", ""},
  };
  for (const Case& c : cases) {
    RtfReadResult read = ReadRtf(c.rtf);
    // Only the first 60 characters go into the message, since one input holds 100,000 braces.
    EXPECT_EQ(read.error, c.error) << c.rtf.substr(0, 60);
    EXPECT_EQ(Utf8(read.text.text), c.text) << c.rtf.substr(0, 60);
    EXPECT_EQ(read.text.styles.size(), read.text.text.size());
  }
}

TEST(RtfReaderTest, ColourTableEntriesAreClampedAndAutoStaysDefault) {
  RtfReadResult read =
      ReadRtf("{\\rtf1{\\colortbl;\\red999\\green-5\\blue7;}\\cf1 x\\cf0 y\\cf9 z}");
  ASSERT_EQ(read.error, "");
  // Red 999 is clamped to 255, green -5 to 0, and blue stays 7, giving 0x000700FF.
  EXPECT_EQ(StyleOf(read.text, 0).color, 0x000700FFu);
  EXPECT_FALSE(StyleOf(read.text, 1).has_color);
  // The table has two entries, so index 9 names none and leaves the default colour.
  EXPECT_FALSE(StyleOf(read.text, 2).has_color);
}

TEST(RtfReaderTest, FinalParagraphWithoutParKeepsItsAlignment) {
  RtfReadResult read = ReadRtf("{\\rtf1\\pard\\qc one\\par\\pard\\qr two}");
  ASSERT_EQ(read.error, "");
  // An entry is added when \par ends a paragraph. "two" has no \par, so its alignment is kept in
  // final_alignment instead.
  ASSERT_EQ(read.text.paragraph_alignments.size(), 1u);
  EXPECT_EQ(read.text.paragraph_alignments[0], Alignment::kCenter);
  ASSERT_TRUE(read.text.final_alignment.has_value());
  EXPECT_EQ(*read.text.final_alignment, Alignment::kRight);
}

}  // namespace
}  // namespace textservices
}  // namespace winshim
