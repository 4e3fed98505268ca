/*
 * Checks how markup, given as text or as a file name, becomes a tree of controls. Most tests go
 * through the fixture's Build, which runs a new MarkupBuilder against one window and returns the
 * top control, then read sizes, names and child counts from the result. Files named in markup are
 * looked up under a temporary resource root, and fonts, colours and classes land in the
 * process-wide GlobalRegistry, so the fixture sets the root before each test and clears both
 * afterwards. Event tests attach the built tree to the window when receivers must be found by name
 * across it.
 */
#include "ui/markup/markup_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/long_path.h"
#include "testing/temp_dir.h"
#include "ui/box/box.h"
#include "ui/box/child_box.h"
#include "ui/box/hbox.h"
#include "ui/box/vbox.h"
#include "ui/control/button.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {
namespace {

// Gives each test its own resource folder and window. A test may fill the shared registry freely,
// since its tables are reset when the test ends.
class MarkupBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each char becomes one UTF-16 unit, which suits a plain ASCII path. The trailing slash lets
    // file names be appended directly.
    root_ = std::u16string(dir_.path().begin(), dir_.path().end()) + u"/";
    GlobalRegistry::SetResourceRoot(root_);
  }
  void TearDown() override {
    // The registry outlives the test, so a class or font left in it would change what later tests
    // build.
    GlobalRegistry::ResetTablesForTesting();
    GlobalRegistry::SetResourceRoot(u"");
  }
  // Writes the bytes unchanged into the resource root. A failed open is a fatal failure, yet it
  // returns only from this helper and the calling test runs on.
  void WriteFile(const std::string& name, const std::string& text) {
    FILE* file = std::fopen(dir_.Child(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // The caller owns the result, which is null when the markup makes no control. A test that
  // attaches the tree to the window releases it first.
  std::unique_ptr<Control> Build(const std::u16string& markup,
                                 const CreateControlCallback& callback = nullptr) {
    MarkupBuilder builder;
    return std::unique_ptr<Control>(builder.Create(markup, callback, &window_, nullptr));
  }

  ov_testing::TempDir dir_;
  std::u16string root_;
  Window window_;
};

// The depth of the first-child chain of boxes under `control`.
int BoxDepth(Control* control) {
  // A box counts only if it has a child, so an empty box at the end of the chain adds nothing: a
  // box holding one empty box gives 1.
  int depth = 0;
  for (auto* box = dynamic_cast<Box*>(control); box && box->GetCount() > 0;
       box = dynamic_cast<Box*>(box->GetItemAt(0)))
    ++depth;
  return depth;
}

// A class is expanded at the place where it is written, so the later of two settings for the same
// attribute wins: 10 in the first control, 50 in the second.
TEST_F(MarkupBuilderTest, AWindowFileGivesItsTopControlAndAttributesApplyInOrder) {
  GlobalRegistry::SetClassAttributes(u"w50", u"width=\"50\"");
  auto built = Build(
      u"<Window size=\"300,200\"><VBox name=\"top\"><Control class=\"w50\" width=\"10\"/>"
      u"<Control width=\"10\" class=\"w50\"/></VBox></Window>");
  auto* box = dynamic_cast<VBox*>(built.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetName(), u"top");
  EXPECT_EQ(box->GetItemAt(0)->GetFixedWidth(), 10) << "written after the class";
  EXPECT_EQ(box->GetItemAt(1)->GetFixedWidth(), 50) << "the class comes after";
}

TEST_F(MarkupBuilderTest, IncludeAddsItsFileCountTimes) {
  WriteFile("inc.xml", "<Window><Control name=\"inc\"/></Window>");
  struct Case {
    const char16_t* include;
    int children;
  };
  // The rows cover a file and inline markup as source, a count of 0, a missing source, a missing
  // file that must not stop the element after it, and no count at all, which means once.
  const Case cases[] = {
      {u"<Include source=\"inc.xml\" count=\"3\"/>", 3},
      {u"<Include source=\"inc.xml\" count=\"100\"/>", 100},
      {u"<Include source=\"&lt;Window&gt;&lt;Control/&gt;&lt;/Window&gt;\" count=\"100\"/>", 100},
      {u"<Include source=\"inc.xml\" count=\"0\"/>", 0},
      {u"<Include count=\"2\"/>", 0},
      {u"<Include source=\"missing.xml\"/><Control/>", 1},
      {u"<Include source=\"inc.xml\"/>", 1}};
  for (const Case& c : cases) {
    auto built = Build(u"<Window><HBox>" + std::u16string(c.include) + u"</HBox></Window>");
    auto* box = dynamic_cast<HBox*>(built.get());
    ASSERT_NE(box, nullptr);
    // The message shows the first 20 characters, the length of the shortest row, so the range
    // stays inside every literal.
    EXPECT_EQ(box->GetCount(), c.children) << std::string(c.include, c.include + 20);
  }
}

// A source named by more than the 499 characters of a Windows caller's buffer is read by its
// whole name, never by a cut one naming another file.
TEST_F(MarkupBuilderTest, IncludeReadsItsSourceByItsWholeName) {
  const std::string name = ov_testing::PathOfLength("deep", 600);
  // A decoy: the file at the shortened name holds one control and the real one holds two, so the
  // child count tells which of them was read.
  const std::string cut = ov_testing::CutPath(name, 500);
  ASSERT_FALSE(cut.empty());
  std::filesystem::create_directories(std::filesystem::path(dir_.Child(name)).parent_path());
  WriteFile(name, "<Window><Control/><Control/></Window>");
  WriteFile(cut, "<Window><Control/></Window>");
  auto built = Build(u"<Window><HBox><Include source=\"" + obase::UTF8ToUTF16(name).value() +
                     u"\"/></HBox></Window>");
  auto* box = dynamic_cast<HBox*>(built.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetCount(), 2);
}

// Covers both ways in which files can nest without end: a long chain of includes, and a child box
// whose file names itself.
TEST_F(MarkupBuilderTest, FileChainsStopAtTheNestingCap) {
  // Twenty files, each including the next: no file repeats, the depth alone stops the chain.
  for (int i = 0; i < 20; ++i)
    WriteFile(
        "f" + std::to_string(i) + ".xml",
        "<Window><HBox><Include source=\"f" + std::to_string(i + 1) + ".xml\"/></HBox></Window>");
  MarkupBuilder builder;
  std::unique_ptr<Control> built(builder.Create(u"f0.xml", nullptr, &window_, nullptr));
  ASSERT_NE(built, nullptr);
  // The innermost box that gets built stays empty because its include is refused. BoxDepth does
  // not count an empty box, hence one less than the cap.
  EXPECT_EQ(BoxDepth(built.get()), MarkupBuilder::kMaxNestedBuilds - 1);

  WriteFile("child.xml", "<Window><ChildBox xmlfile=\"child.xml\"/></Window>");
  auto* child_box = new ChildBox();
  // Setting the attribute does not build the file yet, so the box can be put into its holder
  // first.
  child_box->SetAttribute(u"xmlfile", u"child.xml");
  HBox holder;
  holder.Add(child_box);
  child_box->SetWindow(nullptr, &holder, true);  // binding with initialisation builds it
  // The holder and the first child box are made by hand, outside any file, so they add two to the
  // cap minus one seen above.
  EXPECT_LE(BoxDepth(&holder), MarkupBuilder::kMaxNestedBuilds + 1);
}

TEST_F(MarkupBuilderTest, EveryControlOfTheSkinVocabularyIsMadeByItsName) {
  // Each control registers its own names; a file of the library left out of the link would
  // leave its names unknown.
  const char16_t* const names[] = {u"Control",
                                   u"Box",
                                   u"HBox",
                                   u"VBox",
                                   u"TileBox",
                                   u"TabBox",
                                   u"ChildBox",
                                   u"Label",
                                   u"Button",
                                   u"Option",
                                   u"CheckBox",
                                   u"LabelBox",
                                   u"ButtonBox",
                                   u"OptionBox",
                                   u"CheckBoxBox",
                                   u"Progress",
                                   u"Slider",
                                   u"RichEdit",
                                   u"ScrollBar",
                                   u"Combo",
                                   u"TreeView",
                                   u"TreeNode",
                                   u"HListBox",
                                   u"VListBox",
                                   u"TileListBox",
                                   u"ListLabelElement",
                                   u"ListContainerElement"};
  for (const char16_t* name : names) {
    std::u16string markup = u"<Window><" + std::u16string(name) + u" name=\"made\"/></Window>";
    // The callback makes nothing, so a name the builder does not know gives null here instead of a
    // control from elsewhere.
    auto built = Build(markup, [](const std::u16string&) -> Control* { return nullptr; });
    ASSERT_NE(built, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(built->GetName(), u"made");
  }
  // The loop shows only that something was made; these two lines check the type. The temporary
  // owner lives until the end of the statement, so the cast pointer is still valid when compared.
  EXPECT_NE(dynamic_cast<HBox*>(Build(u"<Window><HBox/></Window>").get()), nullptr);
  EXPECT_NE(dynamic_cast<ButtonBox*>(Build(u"<Window><ButtonBox/></Window>").get()), nullptr);
}

// Element names are case sensitive: "hbox" is unknown and goes to the callback. When the callback
// gives null, the element is skipped together with its children, so the Control inside Nothing is
// not added and Custom is the only child.
TEST_F(MarkupBuilderTest, UnknownElementsGoToTheCallbackOrAreSkipped) {
  std::vector<std::u16string> asked;
  CreateControlCallback callback = [&](const std::u16string& name) -> Control* {
    asked.push_back(name);
    return name == u"Custom" ? new Control() : nullptr;
  };
  auto built = Build(u"<Window><HBox><hbox/><Custom/><Nothing><Control/></Nothing></HBox></Window>",
                     callback);
  auto* box = dynamic_cast<HBox*>(built.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetCount(), 1);
  // The callback is asked once for each unknown element, in document order, and not for the known
  // names.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"hbox", u"Custom", u"Nothing"}));
}

// A control that reports its deletion.
struct Counted : public Control {
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }
  // Points to the test's counter, which must outlive the control because the destructor writes to
  // it.
  int* deleted_;
};

TEST_F(MarkupBuilderTest, TopLevelControlsAfterTheFirstAreDeleted) {
  // Declared before the owner of the built control, so it is still there if that owner deletes the
  // control on leaving the test.
  int deleted = 0;
  auto built = Build(u"<Window><Counted/><Counted/><Counted/></Window>",
                     [&](const std::u16string&) -> Control* { return new Counted(&deleted); });
  ASSERT_NE(built, nullptr);
  // Three controls are made and only the first is returned. The builder has to delete the other
  // two, since nobody else holds them.
  EXPECT_EQ(deleted, 2);
  built.reset();
  EXPECT_EQ(deleted, 3);
}

// A receiver starting with "./" is searched among the controls inside the one that carries the
// event. The outer "target" matches the letters exactly, yet the inner "Target" is the one that
// changes.
TEST_F(MarkupBuilderTest, EventsApplyAttributesToTheirReceivers) {
  auto built = Build(
      u"<Window><HBox><Control name=\"target\"/><ButtonBox name=\"button\">"
      u"<Control name=\"Target\"/>"
      u"<Event type=\"buttondown\" receiver=\"./target\" applyattribute=\"width=&quot;7&quot;\"/>"
      u"<Event type=\"click select\" receiver=\"\" applyattribute=\"width=&quot;9&quot;\"/>"
      u"</ButtonBox></HBox></Window>");
  auto* box = dynamic_cast<HBox*>(built.get());
  ASSERT_NE(box, nullptr);
  auto* button = dynamic_cast<ButtonBox*>(box->GetItemAt(1));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetCount(), 1) << "the event element makes no control";
  button->SendEvent(kEventMouseButtonDown);
  EXPECT_EQ(button->GetItemAt(0)->GetFixedWidth(), 7) << "found inside, any letter case";
  // The control outside the button keeps its default width, which shows that the search did not
  // leave the button.
  EXPECT_EQ(box->GetItemAt(0)->GetFixedWidth(), kSizeStretch);
  EXPECT_EQ(MarkupBuilder::GetEventType(u"click"), kEventNone) << "not a markup name";
  EXPECT_EQ(MarkupBuilder::GetEventType(u"valuechange"), kEventValueChange);
}

TEST_F(MarkupBuilderTest, OneEventElementServesEveryTypeAndReceiverItNames) {
  // Two types and three receivers: six handlers. Names without "./" are looked up in the whole
  // window when the event comes, so a receiver made later is found too.
  Control* root =
      Build(
          u"<Window><HBox><Control name=\"a\"/><Control name=\"b\"/><ButtonBox name=\"button\">"
          u"<Event type=\"buttondown  mousehover\" receiver=\" a b later \" "
          u"applyattribute=\"width=&quot;7&quot; height=&quot;5&quot;\"/>"
          u"</ButtonBox></HBox></Window>")
          .release();
  // The window takes over the tree, which is why the unique_ptr gave it up above, and names can
  // then be found through the window.
  window_.AttachRootControl(root);
  Control* button = window_.FindControl(u"button");
  ASSERT_NE(button, nullptr);
  button->SendEvent(kEventMouseButtonDown);
  // "later" does not exist yet at this first event. Its handler finds nothing, and the other
  // receivers are still changed.
  for (const char16_t* name : {u"a", u"b"}) {
    EXPECT_EQ(window_.FindControl(name)->GetFixedWidth(), 7);
    EXPECT_EQ(window_.FindControl(name)->GetFixedHeight(), 5);
  }
  // Added to the attached tree after the build, so only a lookup made at the time of the event can
  // find it.
  auto* later = new Control();
  later->SetName(u"later");
  static_cast<Box*>(root)->Add(later);
  // Moves the width away from 7, so that the second event type has to set it again for the last
  // check to hold.
  window_.FindControl(u"a")->SetFixedWidth(1);
  button->SendEvent(kEventMouseHover);
  EXPECT_EQ(later->GetFixedWidth(), 7) << "found at the event, not at the build";
  EXPECT_EQ(window_.FindControl(u"a")->GetFixedWidth(), 7) << "the second type runs them all";
}

TEST_F(MarkupBuilderTest, BubbledEventsRunOnABoxForItsChildrensEventsAndNowhereElse) {
  Control* root = Build(
                      u"<Window><VBox name=\"page\"><Control name=\"target\"/>"
                      u"<HBox><Button name=\"deep\"/></HBox>"
                      u"<BubbledEvent type=\"mousehover\" receiver=\"target\" "
                      u"applyattribute=\"width=&quot;3&quot;\"/>"
                      u"<Label name=\"label\" text=\"x\">"
                      u"<BubbledEvent type=\"mousehover\" receiver=\"target\" "
                      u"applyattribute=\"width=&quot;9&quot;\"/>"
                      u"<Event type=\"buttonup\" receiver=\"target\" "
                      u"applyattribute=\"height=&quot;4&quot;\"/>"
                      u"</Label></VBox></Window>")
                      .release();
  // Receivers without "./" are looked up through the window, so the tree must be attached before
  // events are sent.
  window_.AttachRootControl(root);
  Control* target = window_.FindControl(u"target");
  // A hover on a grandchild bubbles up to the box, whose bubbled handler applies the list.
  window_.FindControl(u"deep")->SendEvent(kEventMouseHover);
  EXPECT_EQ(target->GetFixedWidth(), 3);
  // A label is no box: its bubbled element attached nothing; its plain one runs on itself.
  target->SetFixedWidth(1);
  // The label asks for width 9 in a bubbled element and height 4 in a plain one. Only the plain
  // one takes effect: a hover on the label rises to the page, which sets 3.
  Control* label = window_.FindControl(u"label");
  label->SendEvent(kEventMouseHover);
  EXPECT_EQ(target->GetFixedWidth(), 3) << "the page's bubbled handler, not the label's";
  label->SendEvent(kEventMouseButtonUp);
  EXPECT_EQ(target->GetFixedHeight(), 4);
  // The three are target, the inner box and the label; event elements are not added as children of
  // the page either.
  EXPECT_EQ(static_cast<Box*>(label->GetParent())->GetCount(), 3) << "the label keeps no child";
}

// Entries go into the shared tables in document order, and font ids count only the fonts that are
// accepted.
TEST_F(MarkupBuilderTest, TheGlobalFileFillsTheSharedTables) {
  auto built = Build(
      u"<Global defaultfontcolor=\"ink\"><Font name=\"DejaVu Sans\" size=\"14\" bold=\"true\"/>"
      u"<Font size=\"20\"/><Font name=\"system\"/><TextColor name=\"ink\" value=\"#FF102030\"/>"
      u"<Class name=\"wide\" value=\"width=&quot;300&quot;\"/></Global>");
  EXPECT_EQ(built, nullptr) << "resources make no control";
  ASSERT_NE(GlobalRegistry::GetFontRecord(0), nullptr);
  EXPECT_EQ(GlobalRegistry::GetFontRecord(0)->size, 14);
  EXPECT_TRUE(GlobalRegistry::GetFontRecord(0)->bold);
  // The second font has no name and is passed over, so "system" gets id 1 and, having no size of
  // its own, the size 12.
  ASSERT_NE(GlobalRegistry::GetFontRecord(1), nullptr) << "a font without a name takes no id";
  EXPECT_EQ(GlobalRegistry::GetFontRecord(1)->size, 12);
  EXPECT_EQ(GlobalRegistry::GetTextColor(u"ink"), 0xFF102030u);
  EXPECT_EQ(GlobalRegistry::GetDefaultTextColorName(), u"ink");
  // The escaped quotes are decoded on reading, so the stored text is itself an attribute list.
  EXPECT_EQ(GlobalRegistry::GetClassAttributes(u"wide").value_or(u""), u"width=\"300\"");
}

// Apart from the child count and the alpha limit, the test passes by getting through layout and
// painting with these values; no pixel is compared. The slider with equal minimum and maximum
// covers an empty range.
TEST_F(MarkupBuilderTest, OutOfRangeValuesAndMissingPicturesBuildAndPaint) {
  auto built = Build(
      u"<Window><VBox><Control width=\"99999999999999\" alpha=\"999\" minwidth=\"-7\" "
      u"bkimage=\"missing.png\" normalimage=\"file='gone.png' corner='1'\" state=\"?\" "
      u"margin=\"1\" borderround=\"\" bordersize=\"-3\"/><Slider min=\"5\" max=\"5\" "
      u"value=\"-40\"/><Progress value=\"abc\" hor=\"maybe\"/></VBox></Window>");
  auto* box = dynamic_cast<VBox*>(built.get());
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->GetItemAt(0)->GetAlpha(), 255) << "alpha is kept within 0..255";
  // The boxes have no window to lay them out, so they are given their place by hand before
  // painting.
  box->SetPos(RECT{0, 0, 200, 200});
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, with row 0 at the top; 32 bits give each pixel
  // four bytes.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  box->Paint(dc, RECT{0, 0, 200, 200});
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a device context.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(MarkupBuilderTest, HeightPercentTakesAShareOfTheWorkArea) {
  // Comes before the native window is created, since the window and the monitor query below both
  // depend on the chosen backend.
  ASSERT_TRUE(winshim::test::UseBackend("headless"));
  class NativeWindow : public Window {
   public:
    std::u16string GetClassName() const override { return u"UiMarkupTestWindow"; }
  } native;
  native.Shadow().SetAttached(false);
  HWND hwnd = native.Create(nullptr, u"", WS_POPUP, 0, false, RECT{0, 0, 100, 100});
  ASSERT_NE(hwnd, nullptr);
  MONITORINFO monitor{};
  // The call fails unless the structure's size is filled in beforehand.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  MarkupBuilder builder;
  std::unique_ptr<Control> built(
      builder.Create(u"<Window size=\"300,200\" heightpercent=\"0.5\"><Control/></Window>", nullptr,
                     &native, nullptr));
  EXPECT_EQ(native.GetInitialSize().cx, 300);
  // The share replaces the height of 200 given by size, while the width of 300 stays. For a work
  // area 1000 high, 0.5 gives 500.
  EXPECT_EQ(native.GetInitialSize().cy, (monitor.rcWork.bottom - monitor.rcWork.top) / 2);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace ui
