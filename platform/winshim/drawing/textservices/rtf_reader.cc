/*
 * Turns RTF bytes into styled text in one pass, with an explicit stack of group states. The main
 * loop splits the input into braces, controls and plain bytes, and the destination of the
 * innermost group decides whether these feed the text, the font table, the colour table or
 * nothing. Text bytes collect in a pending buffer, which must be flushed before the group state
 * changes or a unit is appended directly, because decoding uses the current code page and style.
 * Text and style indices grow in step, one index per unit. A failure stops the loop but keeps the
 * text read so far.
 */
#include "textservices/rtf_reader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "textservices/code_page_decoder.h"

namespace winshim {
namespace textservices {
namespace {

// RTF's own default size (12 points, in twips) when a style says \plain.
constexpr int kRtfDefaultHeightTwips = 240;
// Letters past this count are consumed but left out of the word, so they do not show up as text.
constexpr size_t kMaxControlWordLetters = 32;
// Ten digits make at most 9999999999, which fits the 64-bit sum before it is clamped to an int.
constexpr size_t kMaxParameterDigits = 10;

// What the content of a group feeds. Nested groups inherit it, so everything inside a skipped
// group is skipped too.
enum class Destination { kText, kSkip, kFontTable, kColorTable };

// Settings scoped to a group. Opening a group copies the enclosing state and closing it drops the
// copy, which undoes what was changed inside, such as bold, the code page or a skipped
// destination.
struct GroupState {
  Destination destination = Destination::kText;
  CharStyle style;
  int code_page = kWesternCodePage;
  Alignment alignment = Alignment::kDefault;
  int unicode_skip = 1;  // \uc: fallback characters after each \u
};

struct FontEntry {
  std::u16string face;
  int code_page = 0;  // 0: the document's
};

// Destinations whose content is never shown.
bool IsSkippedDestination(std::string_view word) {
  // Words must match exactly, case included. \fldrslt is not listed, so the result of a field
  // reads as text while its instruction, \fldinst, is dropped.
  static const char* const kSkipped[] = {"annotation",
                                         "atnauthor",
                                         "atnid",
                                         "background",
                                         "bkmkend",
                                         "bkmkstart",
                                         "colorschememapping",
                                         "comment",
                                         "datastore",
                                         "docvar",
                                         "fldinst",
                                         "filetbl",
                                         "footer",
                                         "footerf",
                                         "footerl",
                                         "footerr",
                                         "footnote",
                                         "generator",
                                         "header",
                                         "headerf",
                                         "headerl",
                                         "headerr",
                                         "info",
                                         "latentstyles",
                                         "listoverridetable",
                                         "listtable",
                                         "mmathPr",
                                         "nonshppict",
                                         "object",
                                         "pgdsctbl",
                                         "pict",
                                         "revtbl",
                                         "rsidtbl",
                                         "shp",
                                         "stylesheet",
                                         "tc",
                                         "template",
                                         "themedata",
                                         "txe",
                                         "userprops",
                                         "xe",
                                         "xmlnstbl"};
  for (const char* skipped : kSkipped)
    if (word == skipped) return true;
  return false;
}

// The character a symbol control word stands for, or 0.
char16_t SymbolOf(std::string_view word) {
  struct Symbol {
    const char* word;
    char16_t unit;
  };
  // A cell ends in a tab, so the cells of a table row stay in one paragraph until \row ends it.
  static const Symbol kSymbols[] = {
      {"tab", u'\t'},           {"cell", u'\t'},        {"line", kLineBreak},
      {"emdash", u'\u2014'},    {"endash", u'\u2013'},  {"bullet", u'\u2022'},
      {"lquote", u'\u2018'},    {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'},
      {"rdblquote", u'\u201D'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
      {"qmspace", u'\u2005'},   {"zwj", u'\u200D'},     {"zwnj", u'\u200C'}};
  for (const Symbol& symbol : kSymbols)
    if (word == symbol.word) return symbol.unit;
  return 0;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for anything but a hex digit, which lets the caller drop a malformed \'hh.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Good for one input and one call of Run, which moves the result out. It keeps only a view of the
// bytes, so they must outlive it.
class RtfParser {
 public:
  explicit RtfParser(std::string_view bytes) : in_(bytes) {}

  RtfReadResult Run();

 private:
  struct ControlWord {
    std::string_view word;
    bool has_parameter = false;
    int parameter = 0;
  };

  GroupState& State() { return groups_.back(); }

  bool ReadControl();
  ControlWord ReadControlWord();
  void ApplyControlWord(const ControlWord& control);
  void ApplyTextControl(const ControlWord& control);
  void ApplyFontTableControl(const ControlWord& control);
  void ApplyColorTableControl(const ControlWord& control);
  void AddByte(char byte);
  void AddUnit(char16_t unit);
  void AppendUnit(char16_t unit);
  void EndParagraph();
  void Flush();
  void CommitFont();
  void CommitColor();
  void SelectFont(int number);
  CharStyle PlainStyle();
  bool OpenGroup();
  bool CloseGroup();

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<GroupState> groups_;
  RtfReadResult result_;
  CodePageDecoder decoder_;
  // Set by \ansi, \mac, \pc, \pca or \ansicpg, the last one read winning. \plain and fonts without
  // a known charset go back to it.
  int document_code_page_ = kWesternCodePage;
  // Stays -1 until \deff gives a number; \plain selects that font.
  int default_font_ = -1;
  std::map<int, FontEntry> fonts_;
  std::vector<std::pair<bool, COLORREF>> colors_;  // (given, value); entry 0 is usually "auto"
  // The font table entry being read.
  int font_number_ = -1;
  int font_charset_code_page_ = 0;
  std::string font_name_bytes_;
  // The colour table entry being read.
  int red_ = 0, green_ = 0, blue_ = 0;
  // Tells a bare semicolon from an explicit black: both have the value 0, but only the second
  // counts as a colour.
  bool color_given_ = false;
  // Text bytes waiting to be decoded in the current group's code page.
  std::string pending_;
  int skip_remaining_ = 0;  // fallback characters of the last \u still to drop
  bool ended_ = false;      // the outermost group closed
};

RtfReadResult RtfParser::Run() {
  size_t start = 0;
  while (start < in_.size() &&
         (in_[start] == ' ' || in_[start] == '\r' || in_[start] == '\n' || in_[start] == '\t'))
    ++start;
  // For blank input start equals the size, where substr still gives an empty view, so the test
  // fails without reading past the end.
  if (in_.substr(start, 5) != "{\\rtf") {
    result_.error = "not an RTF document (it must begin with {\\rtf)";
    return std::move(result_);
  }
  pos_ = start;
  // Bytes after the brace that closes the outermost group are not read.
  while (pos_ < in_.size() && !ended_ && result_.error.empty()) {
    char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      if (!OpenGroup()) break;
    } else if (c == '}') {
      ++pos_;
      CloseGroup();
    } else if (c == '\\') {
      ++pos_;
      if (!ReadControl()) break;
    } else {
      ++pos_;
      // Line ends are only there to keep lines short; NULs are no text.
      if (c == '\r' || c == '\n' || c == '\0') continue;
      AddByte(c);
    }
  }
  if (!ended_ && result_.error.empty()) {
    result_.error = groups_.empty() ? "RTF document is empty" : "RTF document ends inside a group";
  }
  // When reading stops early, bytes still pending belong to the result too.
  Flush();
  // A member is not moved implicitly on return; without std::move the whole text would be copied.
  return std::move(result_);
}

bool RtfParser::OpenGroup() {
  // Pending bytes belong to the enclosing group and are decoded before the new one opens. A
  // fallback count does not carry over a brace either.
  Flush();
  skip_remaining_ = 0;
  // With 1024 groups open, the next opening brace ends reading, which bounds the size of the
  // stack.
  if (static_cast<int>(groups_.size()) >= kMaxRtfGroupDepth) {
    result_.error =
        "RTF groups nested deeper than " + std::to_string(kMaxRtfGroupDepth) + " levels";
    return false;
  }
  groups_.push_back(groups_.empty() ? GroupState{} : groups_.back());
  return true;
}

bool RtfParser::CloseGroup() {
  // Has to come before the pop, since the pending bytes need this group's style and code page.
  Flush();
  skip_remaining_ = 0;
  if (groups_.empty()) return false;
  // Remembered past the pop because a skipped group nested in a font entry, such as one opened
  // with \*, must not commit the entry when it closes.
  Destination closing = State().destination;
  groups_.pop_back();
  // A font entry without its closing semicolon ends with its group.
  if (closing == Destination::kFontTable && font_number_ >= 0) CommitFont();
  if (groups_.empty()) ended_ = true;
  return true;
}

// After the backslash. False when the input ends inside the control.
bool RtfParser::ReadControl() {
  if (pos_ >= in_.size()) {
    result_.error = "RTF document ends inside a control word";
    return false;
  }
  char c = in_[pos_];
  if (IsLetter(c)) {
    ControlWord control = ReadControlWord();
    // A whole control word counts as one fallback character, whatever its length, and is not
    // applied.
    if (skip_remaining_ > 0) {
      --skip_remaining_;
      return true;
    }
    ApplyControlWord(control);
    return true;
  }
  ++pos_;
  if (c == '\'') {
    // Both digits must be there before either is read.
    if (pos_ + 2 > in_.size()) {
      result_.error = "RTF document ends inside a \\' escape";
      return false;
    }
    int high = HexValue(in_[pos_]), low = HexValue(in_[pos_ + 1]);
    pos_ += 2;
    if (high < 0 || low < 0) return true;  // not a byte: dropped
    AddByte(static_cast<char>(high * 16 + low));
    return true;
  }
  if (skip_remaining_ > 0) {
    --skip_remaining_;
    return true;
  }
  switch (c) {
    case '\\':
    case '{':
    case '}':
      AddByte(c);
      break;
    case '~':
      AddUnit(u'\u00A0');
      break;
    case '_':
      AddUnit(u'\u2011');
      break;
    case '*':
      // An optional destination: none of those carries text this reader shows.
      Flush();
      if (!groups_.empty()) State().destination = Destination::kSkip;
      break;
    case '\r':
    case '\n':
      EndParagraph();
      break;
    default:  // \- (optional hyphen), \: and the rest show nothing
      break;
  }
  return true;
}

RtfParser::ControlWord RtfParser::ReadControlWord() {
  ControlWord control;
  size_t start = pos_;
  while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
  // The word is a view into the input. The position moves past all the letters even when the word
  // itself is cut.
  control.word = in_.substr(start, std::min(pos_ - start, kMaxControlWordLetters));
  bool negative = false;
  // A hyphen is a sign only with a digit after it: \li-720 gives -720, while in \b-x the hyphen
  // stays text.
  if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
    negative = true;
    ++pos_;
  }
  if (pos_ < in_.size() && IsDigit(in_[pos_])) {
    control.has_parameter = true;
    std::int64_t value = 0;
    size_t digits = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      if (digits++ < kMaxParameterDigits) value = value * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    // Of 12345678901 the first ten digits count, giving 1234567890; 9999999999 is clamped to
    // 2147483647.
    value = std::min<std::int64_t>(value, 0x7FFFFFFF);
    control.parameter = static_cast<int>(negative ? -value : value);
  }
  if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
  return control;
}

void RtfParser::ApplyControlWord(const ControlWord& control) {
  // Earlier bytes are decoded before the word can change how they read: in ab\b cd, ab stays
  // regular and cd becomes bold.
  Flush();
  if (groups_.empty()) return;
  switch (State().destination) {
    case Destination::kSkip:
      return;
    case Destination::kFontTable:
      ApplyFontTableControl(control);
      return;
    case Destination::kColorTable:
      ApplyColorTableControl(control);
      return;
    case Destination::kText:
      ApplyTextControl(control);
      return;
  }
}

void RtfParser::ApplyTextControl(const ControlWord& control) {
  std::string_view word = control.word;
  int n = control.parameter;
  // No branch below opens or closes a group, so this reference into the stack stays valid.
  GroupState& state = State();
  // A switch without a parameter turns its property on, and so does a non-zero one; \b0 turns bold
  // off.
  auto on = [&] { return !control.has_parameter || n != 0; };
  if (word == "fonttbl") {
    state.destination = Destination::kFontTable;
    font_number_ = -1;
    font_name_bytes_.clear();
  } else if (word == "colortbl") {
    state.destination = Destination::kColorTable;
    red_ = green_ = blue_ = 0;
    color_given_ = false;
  } else if (IsSkippedDestination(word)) {
    state.destination = Destination::kSkip;
  } else if (word == "ansi") {
    document_code_page_ = state.code_page = kWesternCodePage;
  } else if (word == "mac") {
    document_code_page_ = state.code_page = 10000;
  } else if (word == "pc") {
    document_code_page_ = state.code_page = 437;
  } else if (word == "pca") {
    document_code_page_ = state.code_page = 850;
  } else if (word == "ansicpg" && control.has_parameter) {
    document_code_page_ = state.code_page = n;
  } else if (word == "deff" && control.has_parameter) {
    default_font_ = n;
  } else if (word == "plain") {
    state.style = PlainStyle();
    // Reset before the font is selected, because SelectFont may replace it with the font's own
    // code page and leaves it alone when the number is not in the font table.
    state.code_page = document_code_page_;
    if (default_font_ >= 0) SelectFont(default_font_);
  } else if (word == "b") {
    state.style.bold = on();
  } else if (word == "i") {
    state.style.italic = on();
  } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" ||
             word == "ulwave" || word == "ulth") {
    state.style.underline = on();
  } else if (word == "ulnone") {
    state.style.underline = false;
  } else if (word == "fs") {
    // The parameter is in half points of 10 twips each: \fs22 gives 220 twips, or 11 points. A
    // missing, zero or negative size gives 12 points, and the cap keeps the height at 32760 twips
    // or less.
    int half_points = control.has_parameter && n > 0 ? std::min(n, 3276) : 24;
    state.style.height_twips = half_points * 10;
  } else if (word == "cf") {
    // \cf0, a number past the end of the table and an entry without components all go back to the
    // default colour.
    bool given = control.has_parameter && n > 0 && static_cast<size_t>(n) < colors_.size() &&
                 colors_[n].first;
    state.style.has_color = given;
    // Zeroed when no colour is given because the value takes part in comparing styles; a leftover
    // one would split equal styles into two table entries.
    state.style.color = given ? colors_[n].second : 0;
  } else if (word == "f" && control.has_parameter) {
    SelectFont(n);
  } else if (word == "pard") {
    state.alignment = Alignment::kDefault;
  } else if (word == "ql") {
    state.alignment = Alignment::kLeft;
  } else if (word == "qc") {
    state.alignment = Alignment::kCenter;
  } else if (word == "qr") {
    state.alignment = Alignment::kRight;
  } else if (word == "qj") {
    state.alignment = Alignment::kJustify;
  } else if (word == "par" || word == "sect" || word == "page" || word == "row") {
    EndParagraph();
  } else if (word == "uc" && control.has_parameter) {
    state.unicode_skip = std::clamp(n, 0, 16);
  } else if (word == "u" && control.has_parameter) {
    int value = n < 0 ? n + 65536 : n;
    AddUnit(value >= 0 && value <= 0xFFFF ? static_cast<char16_t>(value) : u'\uFFFD');
    skip_remaining_ = state.unicode_skip;
  } else if (char16_t symbol = SymbolOf(word)) {
    AddUnit(symbol);
  }
  // Anything else (page set-up, spacing, fields, bookmarks...) changes nothing shown here.
}

void RtfParser::ApplyFontTableControl(const ControlWord& control) {
  if (control.word == "f" && control.has_parameter) {
    // Saves an entry that had no semicolon before the next one starts. The charset is then cleared
    // so that it does not leak into the new font.
    if (!font_name_bytes_.empty()) CommitFont();
    font_number_ = control.parameter;
    font_charset_code_page_ = 0;
    font_name_bytes_.clear();
  } else if (control.word == "fcharset" && control.has_parameter) {
    // Applies to the font's name as well as to text set in the font, since the name is decoded
    // only on commit.
    font_charset_code_page_ = CodePageDecoder::CodePageOfCharset(control.parameter);
  } else if (IsSkippedDestination(control.word)) {
    State().destination = Destination::kSkip;
  }
}

void RtfParser::ApplyColorTableControl(const ControlWord& control) {
  // A missing parameter is 0, so \red alone gives 0; \red300 gives 255.
  int value = std::clamp(control.parameter, 0, 255);
  if (control.word == "red") {
    red_ = value;
    color_given_ = true;
  } else if (control.word == "green") {
    green_ = value;
    color_given_ = true;
  } else if (control.word == "blue") {
    blue_ = value;
    color_given_ = true;
  }
}

void RtfParser::AddByte(char byte) {
  if (skip_remaining_ > 0) {
    --skip_remaining_;
    return;
  }
  if (groups_.empty()) return;
  switch (State().destination) {
    case Destination::kText:
      // Held back rather than decoded singly, because a double-byte character can arrive as two
      // escapes: \'93\'fa is one character in code page 932.
      pending_.push_back(byte);
      return;
    case Destination::kFontTable:
      if (byte == ';')
        CommitFont();
      else
        font_name_bytes_.push_back(byte);
      return;
    case Destination::kColorTable:
      // Each semicolon adds one entry, so the position in the list is the number \cf refers to.
      // Other bytes here are ignored.
      if (byte == ';') CommitColor();
      return;
    case Destination::kSkip:
      return;
  }
}

void RtfParser::AddUnit(char16_t unit) {
  // Puts the bytes read before this unit into the text first, which keeps the order.
  Flush();
  if (groups_.empty() || State().destination != Destination::kText) return;
  AppendUnit(unit == kParagraphEnd ? u' ' : unit);
}

void RtfParser::AppendUnit(char16_t unit) {
  if (unit == 0) return;  // a NUL would cut the text short for every reader of it
  StyledText& out = result_.text;
  out.text.push_back(unit);
  out.styles.push_back(out.table.Intern(State().style));
  // Overwritten with each unit, so it ends up as the alignment in force at the last one.
  out.final_alignment = State().alignment;
}

void RtfParser::EndParagraph() {
  Flush();
  if (groups_.empty() || State().destination != Destination::kText) return;
  AppendUnit(kParagraphEnd);
  // Added together with the CR, so the two stay in step. The alignment in force at the paragraph's
  // end counts, not the one at its start.
  result_.text.paragraph_alignments.push_back(State().alignment);
}

void RtfParser::Flush() {
  if (pending_.empty()) return;
  std::string bytes;
  // Emptied even when the bytes are then dropped, so they cannot surface in a later group.
  bytes.swap(pending_);
  if (groups_.empty() || State().destination != Destination::kText) return;
  StyledText& out = result_.text;
  size_t before = out.text.size();
  decoder_.Decode(State().code_page, bytes, &out.text);
  // Paragraph ends only come from \par: a CR decoded here is no paragraph, and a NUL no text.
  for (size_t i = before; i < out.text.size(); ++i)
    if (out.text[i] == kParagraphEnd) out.text[i] = u' ';
  out.text.erase(std::remove(out.text.begin() + before, out.text.end(), u'\0'), out.text.end());
  // Sized after the NULs are gone, so both lengths match. Only the new tail gets this style;
  // earlier entries keep theirs.
  out.styles.resize(out.text.size(), out.table.Intern(State().style));
  out.final_alignment = State().alignment;
}

void RtfParser::CommitFont() {
  if (font_number_ >= 0) {
    FontEntry entry;
    entry.code_page = font_charset_code_page_;
    std::string name = font_name_bytes_;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The font's own code page goes first: with \fcharset204 the name is read as 1251.
    decoder_.Decode(entry.code_page ? entry.code_page : document_code_page_, name, &entry.face);
    fonts_[font_number_] = std::move(entry);
  }
  // Marks the entry as finished, so the closing brace of its group does not commit it again with
  // an empty name.
  font_number_ = -1;
  font_name_bytes_.clear();
}

void RtfParser::CommitColor() {
  // Red goes into the low byte: 255, 128, 0 becomes 0x000080FF.
  colors_.emplace_back(color_given_, static_cast<COLORREF>(red_ | (green_ << 8) | (blue_ << 16)));
  red_ = green_ = blue_ = 0;
  color_given_ = false;
}

void RtfParser::SelectFont(int number) {
  auto found = fonts_.find(number);
  // A number missing from the font table leaves the face and code page as they were.
  if (found == fonts_.end()) return;
  State().style.face = found->second.face;
  // The fallback is resolved on selection, so it follows the document code page in force at that
  // point.
  State().code_page = found->second.code_page ? found->second.code_page : document_code_page_;
}

CharStyle RtfParser::PlainStyle() {
  // Everything but the height returns to the host's default, the colour included.
  CharStyle style;
  style.height_twips = kRtfDefaultHeightTwips;
  return style;
}

}  // namespace

// The result owns its text, so the bytes need to live only until the call returns.
RtfReadResult ReadRtf(std::string_view bytes) { return RtfParser(bytes).Run(); }

}  // namespace textservices
}  // namespace winshim
