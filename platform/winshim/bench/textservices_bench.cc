// The text services beside bare pango on the same text: an RTF agreement of about 200 KB streamed
// in and laid out (the reference lays out each paragraph on its own, as an editor does, rather
// than the whole text as one layout), and 1,000 characters typed one by one into a plain edit
// (the reference sets the grown text on one layout and measures it, per keystroke). Then an
// agreement of the largest size the installer reads, one paragraph of 1,000,000 letters without
// a space, beside bare pango laying out the same letters as paragraphs of 400, each its own
// layout (one layout of them all would take bare pango hours). Prints its rows for
// scripts/bench.sh.
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/report.h"
#include "textservices/fake_text_host.h"
#include "winshim/test.h"

namespace {

using Clock = std::chrono::steady_clock;
using textservices_test::FakeTextHost;

// Serves as the host's client width and as the wrap width of the reference, so both sides break
// lines against the same limit.
constexpr int kAgreementWidth = 600;
constexpr int kEditWidth = 300;
constexpr int kTyped = 1000;
constexpr int kLetters = 1000000;
constexpr size_t kShortParagraph = 400;

std::string Agreement() {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 DejaVu Sans;}}"
      "{\\colortbl ;\\red192\\green0\\blue0;}\\uc1\\pard\\qc\\b\\fs32 User "
      "Agreement\\b0\\fs22\\par\r\n";
  // The size is tested only between clauses, so the last one is whole and the result runs slightly
  // past 204,800 bytes.
  for (int clause = 1; rtf.size() < 200 * 1024; ++clause) {
    rtf += "\\pard\\qj\\b " + std::to_string(clause) +
           ".\\b0  By installing the software you accept \\cf1 these terms\\cf0 , the caf\\'e9 "
           "clause and the \\u20320?\\u22909? notice. The licence is granted for personal use "
           "only; you may not copy, modify or distribute the software except as this agreement "
           "allows.\\par\r\n";
  }
  return rtf + "}";
}

// Stream callback: the cookie points to the source text and the offset reached so far. Each call
// hands over the next piece; with 200 bytes left and room for 4096 it gives 200, and the following
// call gives 0, which ends the stream.
DWORD Feed(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* given) {
  auto* source = reinterpret_cast<std::pair<const std::string*, size_t>*>(cookie);
  size_t n = std::min<size_t>(count, source->first->size() - source->second);
  std::copy_n(source->first->data() + source->second, n, buffer);
  source->second += n;
  *given = static_cast<LONG>(n);
  // Zero means success; another value would stop the stream with an error.
  return 0;
}

// Activates the services, streams the RTF in and returns the plain text they hold. The host's
// client area and property bits must be set beforehand, since the services are created here.
std::u16string StreamAgreement(const std::string& rtf, FakeTextHost* host) {
  ITextServices* services = host->CreateServices();
  services->OnTxInPlaceActivate(nullptr);
  // Lives on the stack, which is enough because Feed is called only while the EM_STREAMIN message
  // is being handled.
  std::pair<const std::string*, size_t> source{&rtf, 0};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, Feed};
  LRESULT result = 0;
  services->TxSendMessage(EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream), &result);
  // EM_STREAMIN answers with the number of characters read; the extra unit leaves room for the
  // terminating NUL.
  std::u16string text(result + 1, u'\0');
  GETTEXTEX get{static_cast<DWORD>(text.size() * 2), GT_DEFAULT, CP_UNICODE, nullptr, nullptr};
  services->TxSendMessage(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                          reinterpret_cast<LPARAM>(text.data()), &result);
  // EM_GETTEXTEX returns the count without the NUL, so this drops the spare unit.
  text.resize(result);
  return text;
}

// The caller owns the returned layout and must release it with g_object_unref. The font map is
// pango's shared default, so fonts loaded by one layout stay cached for later ones.
PangoLayout* BareLayout(int width) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(context);
  // The layout keeps its own reference to the context, so the local one can go.
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, here 16 pixels, and does not depend on the resolution.
  pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Pango measures in 1024ths of a pixel, so 600 becomes 614,400.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  // Breaks between words, and inside a word only when it does not fit on a line, as the unbroken
  // letters need.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  return layout;
}

// Bare pango laying out each paragraph on its own, as an editor does.
void LayOutEachParagraph(const std::vector<std::string>& paragraphs, int width) {
  // One layout serves all paragraphs: new text discards the old lines but keeps font and width.
  PangoLayout* layout = BareLayout(width);
  int height = 0;
  for (const std::string& paragraph : paragraphs) {
    pango_layout_set_text(layout, paragraph.data(), static_cast<int>(paragraph.size()));
    PangoRectangle logical;
    // Pango lays text out lazily, so without asking for the extents there would be almost nothing
    // to time.
    pango_layout_get_extents(layout, nullptr, &logical);
    height += logical.height;
  }
  g_object_unref(layout);
  if (height < 0) std::abort();  // keeps the sum
}

// Encodes each UTF-16 unit by itself, so the text must hold no surrogate pairs. Carriage returns,
// the paragraph ends in the text read back, become the newlines that main splits on.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit == u'\r') {
      out += '\n';
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      // For example, U+4F60 from the agreement becomes E4 BD A0.
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

// Seconds per run of `work`, over at least `seconds`.
template <typename Work>
double SecondsPerRun(Work work, double seconds) {
  work();  // warm the font caches
  long runs = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  // Tests the time after the work, so there is at least one timed run even when `seconds` is 0 or
  // a single run exceeds it.
  do {
    work();
    ++runs;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  return elapsed.count() / runs;
}

// Every seventh character is a space, which gives the wrapping words to break at: "abcdef", a
// space, then "h" at index 7.
char16_t TypedCharacter(int i) { return i % 7 == 6 ? u' ' : static_cast<char16_t>(u'a' + i % 26); }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  winshim::test::UseBackend("headless");
  const std::string rtf = Agreement();

  double stream_ours = SecondsPerRun(
      [&] {
        // A fresh host per run makes each one start from an empty document; creating it is part of
        // the measured time.
        FakeTextHost host;
        host.client = RECT{0, 0, kAgreementWidth, 400};
        host.property_bits |= TXTBIT_RICHTEXT;
        StreamAgreement(rtf, &host);
      },
      seconds);
  // An untimed pass that recovers the plain text, so the reference lays out the same words without
  // the RTF markup.
  FakeTextHost text_host;
  text_host.client = RECT{0, 0, kAgreementWidth, 400};
  const std::string agreement_text = Utf8(StreamAgreement(rtf, &text_host));
  std::vector<std::string> paragraphs;
  // The bound includes the size itself, so text ending in a newline yields a last empty paragraph.
  // After the final piece, start is one past the size and the loop ends.
  for (size_t start = 0; start <= agreement_text.size();) {
    size_t end = agreement_text.find('\n', start);
    if (end == std::string::npos) end = agreement_text.size();
    paragraphs.push_back(agreement_text.substr(start, end - start));
    start = end + 1;
  }
  double stream_reference =
      SecondsPerRun([&] { LayOutEachParagraph(paragraphs, kAgreementWidth); }, seconds);

  // Dividing by the number of characters gives the cost per keystroke, with the set-up of the host
  // spread over all of them.
  double typing_ours = SecondsPerRun(
                           [&] {
                             FakeTextHost host;
                             host.client = RECT{0, 0, kEditWidth, 200};
                             ITextServices* services = host.CreateServices();
                             services->OnTxInPlaceActivate(nullptr);
                             services->TxSendMessage(WM_SETFOCUS, 0, 0, nullptr);
                             for (int i = 0; i < kTyped; ++i)
                               services->TxSendMessage(WM_CHAR, TypedCharacter(i), 0, nullptr);
                           },
                           seconds) /
                       kTyped;
  std::string typed;
  for (int i = 0; i < kTyped; ++i) typed += static_cast<char>(TypedCharacter(i));
  double typing_reference = SecondsPerRun(
                                [&] {
                                  PangoLayout* layout = BareLayout(kEditWidth);
                                  for (int i = 1; i <= kTyped; ++i) {
                                    // The typed text is ASCII, so the first i bytes are exactly
                                    // the first i characters.
                                    pango_layout_set_text(layout, typed.data(), i);
                                    PangoRectangle logical;
                                    pango_layout_get_extents(layout, nullptr, &logical);
                                  }
                                  g_object_unref(layout);
                                },
                                seconds) /
                            kTyped;

  std::string letters;
  while (letters.size() < kLetters) letters += "abcdefghijklmnopqrstuvwxyz";
  // Whole alphabets overshoot to 1,000,012 letters; this cuts the excess.
  letters.resize(kLetters);
  // The space after \ansi ends the control word and is not part of the text; without it the
  // letters would run into the word.
  const std::string letters_rtf = "{\\rtf1\\ansi " + letters + "}";
  double letters_ours = SecondsPerRun(
      [&] {
        FakeTextHost host;
        host.client = RECT{0, 0, kAgreementWidth, 400};
        host.property_bits |= TXTBIT_RICHTEXT;
        // Stops the benchmark unless every letter came back, so that lost text cannot pass for
        // speed.
        if (StreamAgreement(letters_rtf, &host).size() != kLetters) std::abort();
      },
      seconds);
  std::vector<std::string> short_paragraphs;
  // Gives 2,500 paragraphs of 400 letters.
  for (size_t start = 0; start < letters.size(); start += kShortParagraph)
    short_paragraphs.push_back(letters.substr(start, kShortParagraph));
  double letters_reference =
      SecondsPerRun([&] { LayOutEachParagraph(short_paragraphs, kAgreementWidth); }, seconds);

  constexpr char kBench[] = "winshim_textservices_bench";
  // Seconds are scaled to the unit named in each row. The ratio is our time over the reference, so
  // below 1 means faster than bare pango; the limit is only printed, and the exit code does not
  // depend on it.
  ov_bench::PrintRow(
      kBench, {"200 KB RTF agreement streamed in and laid out (ms)", ov_bench::Unit::kCost,
               stream_ours * 1e3, "bare pango, a layout per paragraph", stream_reference * 1e3,
               stream_ours / stream_reference, "ratio <= 2"});
  ov_bench::PrintRow(kBench, {"1,000 characters typed, per keystroke (us)", ov_bench::Unit::kCost,
                              typing_ours * 1e6, "bare pango, one layout", typing_reference * 1e6,
                              typing_ours / typing_reference, "ratio <= 2"});
  ov_bench::PrintRow(
      kBench, {"1 MB RTF agreement of one paragraph without a space (ms)", ov_bench::Unit::kCost,
               letters_ours * 1e3, "bare pango, the letters in paragraphs of 400",
               letters_reference * 1e3, letters_ours / letters_reference, "ratio <= 2"});
  return 0;
}
