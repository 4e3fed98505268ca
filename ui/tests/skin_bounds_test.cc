// Hostile skins: classes and files that refer to themselves, includes without end and documents
// too large to hold. Each is refused with a logged message naming what was refused; nothing
// recurses without end and the rest of the skin still builds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "testing/image_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "testing/zip_tree.h"
#include "ui/box/box.h"
#include "ui/box/child_box.h"
#include "ui/box/hbox.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/markup/markup_builder.h"
#include "ui/markup/skin_build_scope.h"
#include "ui/markup/xml_document.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"

namespace ui {
namespace {

class SkinBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalRegistry::SetResourceRoot(obase::UTF8ToUTF16(dir_.path() + "/").value());
  }
  void TearDown() override {
    GlobalRegistry::ResetTablesForTesting();
    GlobalRegistry::SetResourceRoot(u"");
  }
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(ov_testing::WriteFile(dir_.Child(name), text));
  }
  std::unique_ptr<Control> Build(const std::u16string& markup) {
    MarkupBuilder builder;
    return std::unique_ptr<Control>(builder.Create(markup, nullptr, &window_, nullptr));
  }

  ov_testing::TempDir dir_;
  ui_test::LogCapture log_;
  Window window_;
};

// The name under which the log shows a skin file.
std::string Key(const char* file) {
  return obase::UTF16ToUTF8(SkinBuildScope::FileKey(obase::UTF8ToUTF16(file).value()));
}

// The number of controls in the tree under `control`, itself included.
int CountControls(Control* control) {
  int count = 1;
  if (auto* box = dynamic_cast<Box*>(control))
    for (int i = 0; i < box->GetCount(); ++i) count += CountControls(box->GetItemAt(i));
  return count;
}

TEST_F(SkinBoundsTest, AClassThatReachesItselfIsNotRegisteredAndTheFileIsNamed) {
  struct Case {
    const char* file;
    const char* markup;
    const char* refused;  // the class left unbound
    const char* chain;
  };
  const Case cases[] = {
      {"self.xml",
       "<Window><Class name=\"a\" value=\"class=&quot;a&quot; width=&quot;5&quot;\"/>"
       "<HBox class=\"a\"/></Window>",
       "a", "a -> a"},
      {"chain.xml",
       "<Window><Class name=\"a\" value=\"class=&quot;b&quot;\"/>"
       "<Class name=\"b\" value=\"width=&quot;7&quot; class=&quot;c&quot;\"/>"
       "<Class name=\"c\" value=\"class=&quot;a&quot;\"/><HBox class=\"a\"/></Window>",
       "c", "c -> a -> b -> c"},
      {"global.xml",
       "<Global><Class name=\"g\" value=\"class=&quot;h&quot;\"/>"
       "<Class name=\"h\" value=\"class=&quot;g&quot;\"/></Global>",
       "h", "h -> g -> h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file, c.markup);
    Window window;
    MarkupBuilder builder;
    std::unique_ptr<Control> built(
        builder.Create(obase::UTF8ToUTF16(c.file).value(), nullptr, &window, nullptr));
    EXPECT_EQ(window.GetClassAttributes(obase::UTF8ToUTF16(c.refused).value()), u"");
    EXPECT_FALSE(
        GlobalRegistry::GetClassAttributes(obase::UTF8ToUTF16(c.refused).value()).has_value());
    EXPECT_TRUE(log_.Holds(std::string(c.file) + ": class \"" + c.refused +
                           "\" refers to itself (" + c.chain + ")"))
        << log_.Text();
  }
}

TEST_F(SkinBoundsTest, ClassesThatLoopOrFanOutInTablesFilledByCodeStopApplying) {
  // Registration is not checked here, so applying has to stop the loop itself.
  GlobalRegistry::SetClassAttributes(u"x", u"width=\"3\" class=\"y\"");
  GlobalRegistry::SetClassAttributes(u"y", u"height=\"4\" class=\"x\"");
  Control control;
  control.SetAttribute(u"class", u"x");
  EXPECT_EQ(control.GetFixedWidth(), 3);
  EXPECT_EQ(control.GetFixedHeight(), 4);
  EXPECT_TRUE(log_.Holds("skin class \"x\" refers to itself")) << log_.Text();

  // No loop, but each class names the next one twice: 2^40 applications without a bound.
  for (int i = 0; i < 40; ++i) {
    const std::u16string next = u"f" + obase::UTF8ToUTF16(std::to_string(i + 1)).value();
    GlobalRegistry::SetClassAttributes(u"f" + obase::UTF8ToUTF16(std::to_string(i)).value(),
                                       u"class=\"" + next + u" " + next + u"\"");
  }
  control.SetAttribute(u"class", u"f0");
  EXPECT_TRUE(log_.Holds("skin classes name more than 1000 classes")) << log_.Text();
  control.SetAttribute(u"class", u"x");
  EXPECT_EQ(control.GetFixedWidth(), 3) << "a later, separate application starts afresh";
}

TEST_F(SkinBoundsTest, FilesThatIncludeThemselvesAreRefusedAtTheFirstRepeat) {
  Write("self.xml", "<Window><HBox><Include source=\"self.xml\" count=\"5\"/></HBox></Window>");
  Write("a.xml", "<Window><HBox><Include source=\"b.xml\"/></HBox></Window>");
  Write("b.xml", "<Window><VBox><Include source=\"./sub/../a.xml\"/></VBox></Window>");
  struct Case {
    const char* file;
    int controls;  // in the built tree
    std::string chain;
  };
  const Case cases[] = {{"self.xml", 1, Key("self.xml") + " -> " + Key("self.xml")},
                        {"a.xml", 2, Key("a.xml") + " -> " + Key("b.xml") + " -> " + Key("a.xml")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto built = Build(obase::UTF8ToUTF16(c.file).value());
    ASSERT_NE(built, nullptr) << "the rest of the file still builds";
    EXPECT_EQ(CountControls(built.get()), c.controls);
    EXPECT_TRUE(log_.Holds("skin file builds itself (" + c.chain + ")")) << log_.Text();
  }
}

TEST_F(SkinBoundsTest, IncludesWithoutEndStopAtTheBuildBudget) {
  // One file repeated without end: bounded by the builds started.
  Write("leaf.xml", "<Window><Control/></Window>");
  Write("many.xml",
        "<Window><HBox><Include source=\"leaf.xml\" count=\"2000000000\"/></HBox></Window>");
  auto built = Build(u"many.xml");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(static_cast<Box*>(built.get())->GetCount(), SkinBuildScope::kMaxFileBuildsPerBuild - 1);
  EXPECT_TRUE(log_.Holds("one skin builds files more than 100000 times")) << log_.Text();

  // Few files, each including the next many times: bounded by the controls made.
  Write("fan2.xml", "<Window><Control/><Control/><Control/><Control/></Window>");
  std::string wide = "<Window>";
  for (int i = 0; i < 2000; ++i) wide += "<Control/>";
  Write("fan1.xml", wide + "</Window>");
  Write("fan0.xml", "<Window><HBox><Include source=\"fan1.xml\" count=\"1000\"/></HBox></Window>");
  built = Build(u"fan0.xml");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(CountControls(built.get()), SkinBuildScope::kMaxControlsPerBuild);
  EXPECT_TRUE(log_.Holds("one skin makes more than 100000 controls")) << log_.Text();

  // A file that makes no control, repeated without end: bounded by the markup built.
  std::string comment(SkinBuildScope::kMaxBytesPerBuild / 2 / 1000, ' ');
  Write("empty.xml", "<Window><!--" + comment + "--></Window>");
  Write("void.xml",
        "<Window><HBox><Include source=\"empty.xml\" count=\"2000000000\"/></HBox></Window>");
  built = Build(u"void.xml");
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(log_.Holds("one skin builds more than 33554432 bytes of markup")) << log_.Text();

  // A later, separate build has its own budget.
  Write("small.xml", "<Window><HBox><Include source=\"leaf.xml\" count=\"3\"/></HBox></Window>");
  built = Build(u"small.xml");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(static_cast<Box*>(built.get())->GetCount(), 3);
}

TEST_F(SkinBoundsTest, ASkinReadsAtMostItsShareOfDistinctFiles) {
  // The including file is the first file read; every other file is read once.
  std::string includes;
  for (int i = 0; i < SkinBuildScope::kMaxFilesPerBuild + 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".xml";
    Write(name, "<Window><Control/></Window>");
    includes += "<Include source=\"" + name + "\" count=\"2\"/>";
  }
  Write("files.xml", "<Window><HBox>" + includes + "</HBox></Window>");
  auto built = Build(u"files.xml");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(static_cast<Box*>(built.get())->GetCount(),
            2 * (SkinBuildScope::kMaxFilesPerBuild - 1));
  EXPECT_TRUE(log_.Holds("one skin reads more than 64 files; the rest are not built"))
      << log_.Text();
}

// A skin zip of a few kilobytes that builds one large text many times, as a label's text or
// through a class.
TEST_F(SkinBoundsTest, LargeTextsBuiltManyTimesStopAtTheByteBudget) {
  constexpr size_t kTextSize = XmlDocument::kMaxFileSize - 64;
  const std::string text(kTextSize, 'A');
  ov_testing::ZipTree tree;
  tree.Add("res/big.xml", "<Window><Label text=\"" + text + "\"/></Window>");
  tree.Add("res/label.xml",
           "<Window><HBox><Include source=\"big.xml\" count=\"63\"/></HBox></Window>");
  tree.Add("res/plain.xml", "<Window><Label class=\"big\"/></Window>");
  tree.Add("res/class.xml",
           "<Window><HBox><Include source=\"plain.xml\" count=\"63\"/></HBox></Window>");
  const std::string zip = tree.Pack();
  ASSERT_FALSE(zip.empty());
  ASSERT_LT(zip.size(), 64u * 1024) << "a small archive";
  auto archive = OpenArchiveFromMemory(zip.data(), zip.size(), "");
  ASSERT_NE(archive, nullptr);
  GlobalRegistry::SetResourceRoot(u"res/");
  GlobalRegistry::SetSkinArchive(archive.get());
  GlobalRegistry::SetClassAttributes(u"big", u"text=\"" + obase::UTF8ToUTF16(text).value() + u"\"");

  // Each copy costs the text as UTF-16: the budget holds a few of them, never all 63.
  const size_t copies_allowed = SkinBuildScope::kMaxBytesPerBuild / (2 * kTextSize);
  for (const char16_t* file : {u"label.xml", u"class.xml"}) {
    SCOPED_TRACE(obase::UTF16ToUTF8(file));
    auto built = Build(file);
    ASSERT_NE(built, nullptr);
    const int copies = static_cast<Box*>(built.get())->GetCount();
    EXPECT_GE(copies, static_cast<int>(copies_allowed) - 1);
    EXPECT_LE(copies, static_cast<int>(copies_allowed));
    EXPECT_TRUE(log_.Holds("one skin builds more than 33554432 bytes of markup")) << log_.Text();
  }
  GlobalRegistry::SetSkinArchive(nullptr);
  CloseArchive(archive);
}

TEST_F(SkinBoundsTest, AChildBoxOfItsOwnFileIsRefusedInsteadOfRecursing) {
  Write("child.xml", "<Window><HBox><ChildBox xmlfile=\"child.xml\"/></HBox></Window>");
  HBox holder;
  holder.SetWindow(&window_, nullptr, false);
  auto* child_box = new ChildBox();
  child_box->SetAttribute(u"xmlfile", u"child.xml");
  ASSERT_TRUE(holder.Add(child_box));  // bound to a window: initialised, so built, here
  // holder > child box > HBox > child box (refused, so empty).
  EXPECT_EQ(CountControls(&holder), 4);
  EXPECT_TRUE(
      log_.Holds("skin file builds itself (" + Key("child.xml") + " -> " + Key("child.xml") + ")"))
      << log_.Text();
}

TEST_F(SkinBoundsTest, ASkinFileLargerThanTheLimitInTheArchiveIsNotBuilt) {
  ov_testing::ZipTree tree;
  std::string big = "<Window><Control/>";
  big += std::string(XmlDocument::kMaxFileSize - big.size() + 1 - 9, ' ') + "</Window>";
  ASSERT_EQ(big.size(), XmlDocument::kMaxFileSize + 1);
  tree.Add("res/big.xml", big);
  tree.Add("res/fits.xml", "<Window><Control/></Window>");
  const std::string zip = tree.Pack();
  ASSERT_FALSE(zip.empty());
  auto archive = OpenArchiveFromMemory(zip.data(), zip.size(), "");
  ASSERT_NE(archive, nullptr);
  GlobalRegistry::SetResourceRoot(u"res/");
  GlobalRegistry::SetSkinArchive(archive.get());
  EXPECT_EQ(Build(u"big.xml"), nullptr);
  EXPECT_NE(Build(u"fits.xml"), nullptr);
  GlobalRegistry::SetSkinArchive(nullptr);
  CloseArchive(archive);
  EXPECT_TRUE(log_.Holds("skin file res/big.xml holds 4194305 bytes")) << log_.Text();
}

// The demo program, run as a skin's author runs it, on a skin zip of a few kilobytes that names
// many pictures of the largest size each picture may have.
class DemoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("UIDEMO");
    if (!program || access(program, X_OK) != 0) GTEST_SKIP() << "uidemo is not built";
    program_ = program;
  }

  // Runs uidemo on `zip` with --screenshot; its exit status (-1 when it did not end in time), its
  // stderr in `errors` and its peak memory in `peak_kib`.
  int Run(const std::string& zip, std::string* errors, long* peak_kib) {
    const std::string errors_file = dir_.Child("stderr.txt");
    const std::string shot = dir_.Child("shot.png");
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(errors_file.c_str(), "w", stderr)) _exit(126);
      execl(program_.c_str(), program_.c_str(), zip.c_str(), "--screenshot", shot.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    const bool ended = ov_testing::WaitUntil(
        [&] { return wait4(pid, &status, WNOHANG, &usage) == pid; }, std::chrono::minutes(4));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    *errors = ov_testing::FileContents(errors_file);
    *peak_kib = usage.ru_maxrss;
    if (!ended || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  ov_testing::TempDir dir_;
  std::string program_;
};

// The number of times `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A demo skin whose window shows `count` copies of `png`, each in its own file.
std::string SkinOfPictures(const std::vector<uint8_t>& png, int count) {
  ov_testing::ZipTree tree;
  std::string controls;
  for (int i = 0; i < count; ++i) {
    const std::string name = "big/p" + std::to_string(i) + ".png";
    tree.Add("res/demo/" + name, std::string(png.begin(), png.end()));
    controls += "<Control width=\"20\" height=\"20\" bkimage=\"" + name + "\"/>";
  }
  tree.Add("res/global.xml", "<Global/>");
  tree.Add("res/demo/demo.xml", "<Window size=\"420,300\"><HBox>" + controls + "</HBox></Window>");
  return tree.Pack();
}

TEST_F(DemoProgramTest, ASkinOfManyLargePicturesIsHeldToThePictureBudget) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's builds (unoptimised, every access to a pixel instrumented) spend some
  // fifteen seconds of CPU on each picture of this size: the fourteen the test shows pass its
  // time even on an idle machine. The plain and AddressSanitizer builds run it.
  GTEST_SKIP() << "too slow under ThreadSanitizer: about 15 s of CPU per 4096x4096 picture";
#endif
  constexpr int kSide = 4096;  // the largest picture the decoder takes
  constexpr int kPictures = 10;
  const size_t picture_bytes = size_t{kSide} * kSide * 4;
  const int fitting = static_cast<int>(GlobalRegistry::kMaxDecodedImageBytes / picture_bytes);
  ASSERT_LT(fitting, kPictures);
  const std::string refusal = "past the 268435456 bytes the skin's pictures may take";

  const std::vector<uint8_t> png =
      ov_testing::EncodePng(kSide, kSide, [](int, int) { return 0xFF3366CCu; });
  ASSERT_FALSE(png.empty());
  const std::string zip = dir_.Child("skin.zip");
  ASSERT_TRUE(ov_testing::WriteFile(zip, SkinOfPictures(png, kPictures)));

  std::string errors;
  long peak_kib = 0;
  ASSERT_EQ(Run(zip, &errors, &peak_kib), 0) << errors;
  EXPECT_TRUE(ov_testing::FileContents(dir_.Child("shot.png")).size() > 0);
  EXPECT_EQ(Occurrences(errors, refusal), kPictures - fitting) << errors;
#if !defined(__SANITIZE_ADDRESS__)
  // What a picture costs depends on the build (ThreadSanitizer's shadow multiplies it), so the
  // bound is measured on this build: the same skin without pictures, and with just the pictures
  // the budget holds. Each picture past the budget is decoded, refused and freed in turn, so the
  // peak stays within two pictures of the skin that fills the budget; held, the pictures past it
  // would add one picture each. (AddressSanitizer's quarantine keeps freed pictures alive.)
  long none_kib = 0, filled_kib = 0;
  for (const auto& [count, peak] : {std::pair{0, &none_kib}, std::pair{fitting, &filled_kib}}) {
    const std::string baseline = dir_.Child("baseline" + std::to_string(count) + ".zip");
    ASSERT_TRUE(ov_testing::WriteFile(baseline, SkinOfPictures(png, count)));
    ASSERT_EQ(Run(baseline, &errors, peak), 0) << errors;
    ASSERT_EQ(Occurrences(errors, refusal), 0) << errors;
  }
  const long picture_kib = (filled_kib - none_kib) / fitting;
  ASSERT_GE(picture_kib, static_cast<long>(picture_bytes / 1024)) << "a held picture's memory";
  EXPECT_LT(peak_kib - filled_kib, 2 * picture_kib)
      << "peak memory of uidemo, KiB: " << peak_kib << " on the skin of " << kPictures
      << " pictures, " << filled_kib << " on " << fitting << ", " << none_kib << " on none";
#endif
}

}  // namespace
}  // namespace ui
