// The agreement window: where its document comes from, that the document's bytes reach the view
// unchanged in the pieces the reader asks for, how much of a disk file is read, and how the
// window opens and closes.

#include "setup/window/licence_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "form_test_support.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"
#include "testing/zip_tree.h"
#include "ui/control/label.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"

namespace {

using setup_test::FormTest;

// Reads a skin resource from the source tree, so the tests compare against the very bytes kept
// there. OV_TEST_SOURCE_DIR must be set, because a std::string cannot be built from the null that
// getenv returns otherwise.
std::string SkinFile(const std::string& name) {
  return ov_testing::FileContents(std::string(std::getenv("OV_TEST_SOURCE_DIR")) +
                                  "/setup/skin/res/" + name);
}

// Streams the form's document through a reader that asks for `piece` bytes at a time.
std::vector<LONG> StreamOut(LicenceForm* form, LONG piece, std::string* out) {
  // Plays the rich-edit reader's part: it calls the stream callback until a call gives nothing,
  // and returns the size of each call, the closing one included. A 5000-byte document read 4096 at
  // a time gives 4096, 904, 0.
  EDITSTREAM stream = form->DocumentStream();
  std::vector<LONG> pieces;
  std::vector<BYTE> buffer(static_cast<size_t>(piece));
  for (;;) {
    // Starts at -1 so that a callback which never sets the count ends the loop and shows up in the
    // returned sizes, where a normal end leaves 0.
    LONG given = -1;
    EXPECT_EQ(stream.pfnCallback(stream.dwCookie, buffer.data(), piece, &given), 0u);
    pieces.push_back(given);
    if (given <= 0) break;
    out->append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(given));
  }
  return pieces;
}

class LicenceFormTest : public FormTest {
 protected:
  void SetUp() override { StartUi("headless"); }
  void TearDown() override {
    // The kind is static and outlives each form. Tests that load without setting it, such as the
    // 5000-byte one, count on finding the user agreement here.
    OnUi([] { LicenceForm::SetDocumentKind(LicenceForm::kUserAgreement); });
    FormTest::TearDown();
  }
  // The skin on disk in a folder of the test's own: no archive is open.
  void UseDiskSkin() {
    // The archive has to be cleared first: while one is set, the form does not fall back to files
    // in the skin folder.
    OnUi([&] {
      ui::GlobalRegistry::SetSkinArchive(nullptr);
      ui::GlobalRegistry::Startup(obase::UTF8ToUTF16(dir_.path() + "/").value());
    });
  }
  // Loads without showing a window. The document is copied out inside the UI call because the form
  // is a local that ends with it; the kind stays set afterwards.
  std::string LoadedDocument(int32_t kind) {
    std::string document;
    OnUi([&] {
      LicenceForm::SetDocumentKind(kind);
      LicenceForm form;
      form.LoadRtfText();
      document = form.document();
    });
    return document;
  }

  // The user agreement as the form loads it from the skin archive `zip`; "unread" when the
  // archive does not open.
  std::string DocumentFromArchive(const std::string& zip) {
    // A failed ASSERT leaves only the lambda, so this function still returns. The marker keeps an
    // archive that did not open from passing for an empty document.
    std::string document = "unread";
    OnUi([&] {
      auto archive = ui::OpenArchiveFromMemory(zip.data(), zip.size(), "");
      ASSERT_NE(archive, nullptr);
      ui::GlobalRegistry::SetSkinArchive(archive.get());
      LicenceForm form;
      form.LoadRtfText();
      document = form.document();
      // The registry was given a bare pointer, so it must let go of the archive before the archive
      // is closed.
      ui::GlobalRegistry::SetSkinArchive(nullptr);
      ui::CloseArchive(archive);
    });
    return document;
  }

  ov_testing::TempDir dir_;
};

TEST_F(LicenceFormTest, EachKindTakesItsDocumentFromTheSkinArchiveByteForByte) {
  for (int32_t kind : {LicenceForm::kUserAgreement, LicenceForm::kPrivacyPolicy}) {
    const std::string expected =
        SkinFile(kind == LicenceForm::kUserAgreement ? "licence_user_agreement.rtf"
                                                     : "licence_privacy_policy.rtf");
    // Keeps the comparison below from passing on two empty strings, and makes sure that 64-byte
    // pieces need several calls.
    ASSERT_GT(expected.size(), 300u);
    std::string streamed;
    OnUi([&] {
      LicenceForm::SetDocumentKind(kind);
      LicenceForm form;
      form.LoadRtfText();
      StreamOut(&form, 64, &streamed);
      EXPECT_TRUE(form.document().empty()) << "consumed by the streaming";
    });
    EXPECT_EQ(streamed, expected) << "non-ASCII text goes to the reader as its UTF-8 bytes";
  }
}

TEST_F(LicenceFormTest, A5000ByteDocumentArrivesWholeThroughA4096ByteBuffer) {
  std::string document = "{\\rtf1 协议";
  // Sizes here are bytes, not characters: the opening takes 7 for the RTF header and 6 for the two
  // Chinese characters, so 4986 fillers and the closing brace make 5000.
  document += std::string(5000 - document.size() - 1, 'x') + "}";
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("licence_user_agreement.rtf"), document));
  UseDiskSkin();
  std::string streamed;
  std::vector<LONG> pieces;
  OnUi([&] {
    LicenceForm form;
    form.LoadRtfText();
    pieces = StreamOut(&form, 4096, &streamed);
  });
  EXPECT_EQ(pieces, (std::vector<LONG>{4096, 904, 0}));
  EXPECT_EQ(streamed, document);
}

TEST_F(LicenceFormTest, ADiskDocumentIsReadToItsEndOrTheFirstMebibyte) {
  UseDiskSkin();
  // Longer than the limit: cut there.
  const std::string long_document(2 * 1000 * 1000, 'a');
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("licence_user_agreement.rtf"), long_document));
  // The text is plain ASCII, so the cut at 1048576 of its 2000000 bytes cannot split a character.
  EXPECT_EQ(LoadedDocument(LicenceForm::kUserAgreement).size(), 1048576u);

  // A FIFO gives at most a pipe's worth per read: the whole document still arrives.
  const std::string fifo = dir_.Child("licence_privacy_policy.rtf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // More than a Linux pipe holds by default (65536 bytes), so one read cannot return it all, yet
  // below the one-mebibyte limit, so nothing may be cut.
  const std::string piped(300 * 1000, 'p');
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread of its
  // own while the form loads.
  std::thread writer([&] { ov_testing::WriteFile(fifo, piped); });
  const std::string read = LoadedDocument(LicenceForm::kPrivacyPolicy);
  writer.join();
  EXPECT_EQ(read.size(), piped.size());
}

TEST_F(LicenceFormTest, AMissingOrMalformedDocumentIsEmpty) {
  UseDiskSkin();
  EXPECT_EQ(LoadedDocument(LicenceForm::kUserAgreement), "") << "no file";
  // C3 starts a two-byte UTF-8 sequence, and the parenthesis after it is no continuation byte.
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("licence_user_agreement.rtf"), "{\\rtf1 \xC3(}"));
  EXPECT_EQ(LoadedDocument(LicenceForm::kUserAgreement), "") << "not UTF-8";

  // An open archive without the entry: the file on disk is not tried.
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("licence_user_agreement.rtf"), "{\\rtf1 on disk}"));
  ov_testing::ZipTree tree;
  tree.Add("res/global.xml", SkinFile("global.xml"));
  const std::string zip = tree.Pack();
  ASSERT_FALSE(zip.empty());
  const std::string document = DocumentFromArchive(zip);
  EXPECT_EQ(document, "");
}

TEST_F(LicenceFormTest, AnArchiveDocumentIsCutAtTheFirstMebibyteToo) {
  // 12 MB of RTF once held the window up for half a minute.
  ov_testing::ZipTree tree;
  tree.Add("res/global.xml", SkinFile("global.xml"));
  tree.Add("res/licence_user_agreement.rtf", "{\\rtf1 " + std::string(12 * 1000 * 1000, 'a') + "}");
  const std::string zip = tree.Pack();
  ASSERT_FALSE(zip.empty());
  const std::string document = DocumentFromArchive(zip);
  EXPECT_EQ(document.size(), LicenceForm::kMaxDocumentSize);
  // The size alone would not tell which part was kept; this shows it is the beginning.
  EXPECT_EQ(document.substr(0, 8), "{\\rtf1 a");
}

TEST_F(LicenceFormTest, EachShowOpensItsOwnWindowWhichButtonAndEscapeClose) {
  std::vector<HWND> windows;
  std::vector<LicenceForm*> forms;
  std::u16string titles[2];
  OnUi([&] {
    for (int32_t kind : {LicenceForm::kUserAgreement, LicenceForm::kPrivacyPolicy}) {
      LicenceForm::SetDocumentKind(kind);
      LicenceForm* form = LicenceForm::ShowForm();
      ASSERT_NE(form, nullptr);
      windows.push_back(form->GetHWND());
      forms.push_back(form);
      // The kind doubles as the index, so the two constants must stay 0 and 1.
      titles[kind] = dynamic_cast<ui::Label*>(form->FindControl(u"title"))->GetText();
    }
    winshim::test::PumpUntilIdle();
  });
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_NE(windows[0], windows[1]);
  EXPECT_EQ(titles[0], u"Orvale会议用户协议");
  EXPECT_EQ(titles[1], u"Orvale集团隐私政策");
  OnUi([&] { SendMessageW(windows[0], WM_KEYDOWN, VK_ESCAPE, 0); });
  // Waits for the first window to go while the second still stands, so Escape must close just the
  // window that received it.
  EXPECT_TRUE(UiWaitUntil([&] { return !IsWindow(windows[0]) && IsWindow(windows[1]); }));
  OnUi([&] { forms[1]->FindControl(u"button_1")->SendEvent(ui::kEventClick); });
  EXPECT_TRUE(UiWaitUntil([&] { return !IsWindow(windows[1]); }));
}

TEST_F(LicenceFormTest, TheViewShowsTheDocumentsTextDecodedFromItsRtf) {
  struct Case {
    int32_t kind;
    const char* first_line;
    const char* later_text;
  } cases[] = {
      {LicenceForm::kUserAgreement, "Orvale会议用户协议", "欢迎使用Orvale会议。"},
      {LicenceForm::kPrivacyPolicy, "Orvale集团隐私政策", "本政策说明我们如何收集"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    std::string shown;
    bool consumed = false, read_only = false;
    HWND window = nullptr;
    OnUi([&] {
      LicenceForm::SetDocumentKind(c.kind);
      LicenceForm* form = LicenceForm::ShowForm();
      ASSERT_NE(form, nullptr);
      ASSERT_NE(form->view(), nullptr);
      window = form->GetHWND();
      shown = obase::UTF16ToUTF8(form->view()->GetText());
      // By the time ShowForm returns, the view has already streamed the document in, which empties
      // the form's copy.
      consumed = form->document().empty();
      read_only = form->view()->IsReadOnly();
    });
    EXPECT_TRUE(consumed);
    EXPECT_TRUE(read_only);
    // rfind from position 0 matches only at the very start, so nothing may come before the title
    // line.
    EXPECT_EQ(shown.rfind(c.first_line, 0), 0u) << shown.substr(0, 200);
    EXPECT_NE(shown.find(c.later_text), std::string::npos);
    EXPECT_EQ(shown.find("\\"), std::string::npos) << "no RTF control word is shown";
    // Catches a font table shown as text even if its backslashes were dropped.
    EXPECT_EQ(shown.find("fonttbl"), std::string::npos);
    OnUi([&] { SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_TRUE(UiWaitUntil([&] { return !IsWindow(window); }));
  }
}

}  // namespace
