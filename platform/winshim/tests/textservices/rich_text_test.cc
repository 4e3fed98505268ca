// Rich text streamed in as RTF and drawn: styles, colours, paragraphs and alignment, and what
// bad streams leave behind.
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"
#include "textservices/text_services_fixture.h"

namespace textservices_test {
namespace {

// Bit positions of the channels in a 32-bit pixel with alpha at bit 24, given to CountColored to
// choose the colour.
constexpr int kRed = 16;
constexpr int kBlue = 0;

class RichTextTest : public TextServicesTest {
 protected:
  void SetUp() override {
    // The client area is 400 by 300, which leaves a margin of 10 pixels on each side of the 420 by
    // 320 canvases. Both settings are in place before Create(), so the engine starts in rich mode.
    host_.client = RECT{10, 10, 410, 310};
    host_.property_bits |= TXTBIT_RICHTEXT;
    Create();
  }

  // Reads a whole file from the test data folder. The checks are EXPECTs because an ASSERT cannot
  // be used in a function that returns a value; on failure the test goes on, and "." stands in for
  // a missing folder because a null pointer must not reach std::string.
  std::string Fixture(const std::string& name) {
    const char* source_dir = std::getenv("OV_TEST_SOURCE_DIR");
    EXPECT_NE(source_dir, nullptr) << "run through ctest, which names the source folder";
    std::string bytes;
    EXPECT_TRUE(ov_testing::ReadFile(std::string(source_dir ? source_dir : ".") +
                                         "/platform/winshim/tests/textservices/data/" + name,
                                     &bytes));
    return bytes;
  }

  // The host's bit changes before the engine is told, so an engine that asks the host during the
  // call gets the new value. The first argument names the bits that changed, the second their new
  // state.
  void SetRich(bool rich) {
    if (rich)
      host_.property_bits |= TXTBIT_RICHTEXT;
    else
      host_.property_bits &= ~TXTBIT_RICHTEXT;
    services_->OnTxPropertyBitsChange(TXTBIT_RICHTEXT, rich ? TXTBIT_RICHTEXT : 0);
  }

  RECT Rows(int top, int bottom) { return RECT{0, top, 420, bottom}; }
};

TEST_F(RichTextTest, WordProcessorAgreementShowsItsBoldColoursAndParagraphs) {
  StreamResult stream = Stream(Fixture("agreement_wordpad.rtf"), SF_RTF | SFF_SELECTION);
  EXPECT_EQ(stream.error, 0u);
  std::u16string text = Text();
  EXPECT_EQ(text,
            u"User Agreement\rPlease read this agreement before you install the software. By "
            u"installing it you accept all of its terms.\rLast updated: 14 December 2026\r"
            u"Orvale\r");
  // The count reported is of characters stored, not of RTF bytes consumed.
  EXPECT_EQ(stream.read, static_cast<LONG>(text.size()));

  ov_testing::DibCanvas canvas(420, 320);
  Draw(&canvas);
  SIZE natural = NaturalSize(400);
  EXPECT_GT(natural.cy, 5 * 16);  // four paragraphs, the second wrapped
  // Red words in the body, blue at the end, nothing coloured in the heading.
  EXPECT_GT(CountColored(canvas, kRed, host_.client), 40);
  EXPECT_GT(CountColored(canvas, kBlue, host_.client), 20);

  // The heading is centred: as much room on its left as on its right.
  ov_testing::DibCanvas heading(420, 320);
  RECT first_line{host_.client.left, host_.client.top, host_.client.right, host_.client.top + 20};
  // Clipped to the top 20 pixels, so the ink bounds are those of the heading alone.
  Draw(&heading, &first_line);
  RECT ink = heading.InkBounds();
  ASSERT_LT(ink.left, ink.right);
  int left_room = ink.left - host_.client.left;
  // The right edge of a RECT is exclusive, so the last column of the client area is right - 1,
  // here 409.
  int right_room = host_.client.right - 1 - ink.right;
  EXPECT_NEAR(left_room, right_room, 4);
  // A line that filled the whole width would have equal margins too; this rules it out.
  EXPECT_GT(left_room, 100);

  // The last paragraph, the blue word, is right-aligned.
  RECT blue{canvas.width(), canvas.height(), -1, -1};
  // The box starts inside out, so the first hit sets both sides. With no blue pixel at all,
  // blue.right stays -1 and the check below fails. A rectangle of one pixel turns CountColored
  // into a test of that pixel.
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (CountColored(canvas, kBlue, RECT{x, y, x + 1, y + 1}) == 1) {
        blue.left = std::min<LONG>(blue.left, x);
        blue.right = std::max<LONG>(blue.right, x);
      }
  EXPECT_GE(blue.right, host_.client.right - 4);
  // The middle is (10 + 410) / 2 = 210. Starting beyond it shows that the word was moved right and
  // does not just stretch that far.
  EXPECT_GT(blue.left, (host_.client.left + host_.client.right) / 2);
}

TEST_F(RichTextTest, BoldDrawsHeavierThanRegular) {
  auto ink_pixels = [&](const std::string& rtf) {
    // Empties the engine first, so the second measurement holds nothing of the first.
    services_->TxSetText(u"");
    Stream(rtf, SF_RTF);
    ov_testing::DibCanvas canvas(420, 320);
    Draw(&canvas);
    int count = 0;
    // Counts pixels that are more than half opaque, which leaves out the faint edges of smoothed
    // glyphs.
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) count += (canvas.Pixel(x, y) >> 24) > 128;
    return count;
  };
  int regular = ink_pixels("{\\rtf1\\fs32 Heavy words}");
  int bold = ink_pixels("{\\rtf1\\fs32\\b Heavy words}");
  // Bold needs over 15 percent more ink: with 1000 regular pixels, at least 1151.
  EXPECT_GT(bold, regular * 115 / 100);
}

TEST_F(RichTextTest, ChineseAgreementDecodesItsCodePageAndUnicodeEscapes) {
  StreamResult stream = Stream(Fixture("agreement_chinese.rtf"), SF_RTF | SFF_SELECTION);
  EXPECT_EQ(stream.error, 0u);
  EXPECT_EQ(Text(), u"用户协议\r欢迎使用本软件。\r隐私 Privacy\r");
  ov_testing::DibCanvas canvas(420, 320);
  Draw(&canvas);
  EXPECT_GT(CountColored(canvas, kRed, host_.client), 40);
}

TEST_F(RichTextTest, DocumentArrivesWholeThroughASmallerBuffer) {
  std::string rtf = "{\\rtf1\\ansi ";
  while (rtf.size() < 4999) rtf += "word ";
  // The loop can overshoot, so the text is cut to 4999 bytes and the closing brace makes 5000.
  rtf.resize(4999);
  rtf += "}";
  ASSERT_EQ(rtf.size(), 5000u);
  StreamResult stream = Stream(rtf, SF_RTF | SFF_SELECTION);
  // The buffer takes 4096 bytes, so the document arrives as 4096 + 904, and a third call that
  // gives 0 marks the end.
  ASSERT_EQ(stream.calls.size(), 3u);
  EXPECT_EQ(stream.calls[0], std::make_pair(4096, 4096));
  EXPECT_EQ(stream.calls[1], std::make_pair(4096, 904));
  EXPECT_EQ(stream.calls[2], std::make_pair(4096, 0));
  EXPECT_EQ(stream.error, 0u);
  // The opening group with its control words is 12 bytes and the closing brace 1, which leaves
  // 4987 characters of text.
  EXPECT_EQ(Text().size(), 5000u - 13u);
  EXPECT_EQ(stream.read, 5000 - 13);
}

TEST_F(RichTextTest, RichModeSwitchesAtOnce) {
  // The colour table opens with an empty entry, number 0, so \cf1 picks the red one.
  Stream("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\fs40 Red}", SF_RTF);
  auto red_pixels = [&] {
    ov_testing::DibCanvas canvas(420, 320);
    Draw(&canvas);
    return CountColored(canvas, kRed, host_.client);
  };
  EXPECT_GT(red_pixels(), 40);
  SetRich(false);
  // Plain mode draws everything in the default format but keeps the stored styles, which is why
  // the red returns below.
  EXPECT_EQ(red_pixels(), 0);
  EXPECT_EQ(Text(), u"Red");
  SetRich(true);
  EXPECT_GT(red_pixels(), 40);
}

TEST_F(RichTextTest, PlainTextModeShowsRtfInTheDefaultFormat) {
  // The mode in force while streaming decides whether styles are stored; the test above changes it
  // only afterwards.
  SetRich(false);
  Stream("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 Red\\par two}", SF_RTF);
  EXPECT_EQ(Text(), u"Red\rtwo");
  SetRich(true);  // the styles were never kept
  ov_testing::DibCanvas canvas(420, 320);
  Draw(&canvas);
  EXPECT_EQ(CountColored(canvas, kRed, host_.client), 0);
}

TEST_F(RichTextTest, PlainStreamsReplaceTheTextOrTheSelection) {
  // The bytes c3 a9 are é in UTF-8, and the CR LF pair becomes a single paragraph mark.
  Stream("caf\xc3\xa9\r\nline", SF_TEXT);
  EXPECT_EQ(Text(), u"café\rline");
  Select(0, 4);
  // UTF-16 with the low byte first. The length is given because the text contains zero bytes, at
  // which a plain literal would end.
  Stream(std::string("W\0i\0", 4), SF_TEXT | SF_UNICODE | SFF_SELECTION);
  EXPECT_EQ(Text(), u"Wi\rline");
}

TEST_F(RichTextTest, BadStreamsKeepWhatTheyCanAndReportAnError) {
  // The closing brace is missing: the text read so far stays, and the error tells that it is
  // incomplete.
  StreamResult truncated = Stream("{\\rtf1 kept \\b text", SF_RTF);
  EXPECT_EQ(Text(), u"kept text");
  EXPECT_NE(truncated.error, 0u);

  StreamResult not_rtf = Stream("just words", SF_RTF);
  EXPECT_EQ(Text(), u"kept text");  // nothing read, nothing replaced
  EXPECT_NE(not_rtf.error, 0u);
  EXPECT_EQ(not_rtf.read, 0);

  // The source itself reports error 7 on its first call; the engine must hand on that very code
  // and ask no more.
  StreamResult failed = Stream("{\\rtf1 abc}", SF_RTF, 1, 7);
  EXPECT_EQ(failed.error, 7u);
  EXPECT_EQ(failed.calls.size(), 1u);

  std::string deep = "{\\rtf1 top";
  // Groups nested 100,000 deep must end in an error, not exhaust the stack, and the text before
  // them is kept.
  deep.append(100000, '{');
  StreamResult nested = Stream(deep, SF_RTF);
  EXPECT_EQ(Text(), u"top");
  EXPECT_NE(nested.error, 0u);
}

TEST_F(RichTextTest, EndlessStreamStopsAtItsLimit) {
  // A callback that never runs dry: the engine stops asking at 16 MiB.
  struct Endless {
    size_t given = 0;
  } endless;
  // The callback is a plain function pointer, so the lambda captures nothing and reaches its
  // counter through the cookie.
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&endless), 0,
                    [](DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* given) -> DWORD {
                      auto* e = reinterpret_cast<Endless*>(cookie);
                      std::fill(buffer, buffer + count, 0);
                      // Only the first buffer opens a document, in exactly 8 bytes. All that
                      // follows is zeros, which add no text, so the result is just "x".
                      if (e->given == 0) std::copy_n("{\\rtf1 x", 8, buffer);
                      e->given += count;
                      *given = count;
                      return 0;
                    }};
  Send(EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  EXPECT_NE(stream.dwError, 0u);
  // One buffer of 4096 bytes is allowed beyond 16 MiB, since a limit can be passed within the last
  // buffer asked for.
  EXPECT_LE(endless.given, (16u << 20) + 4096u);
  EXPECT_EQ(Text(), u"x");
}

}  // namespace
}  // namespace textservices_test
