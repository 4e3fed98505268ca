/*
 * Lays out boxes without a window and compares where the children end up. Child makes a control on
 * the heap, the box under test takes it over, SetPos runs the layout, and PlacesOf reads the
 * resulting rectangles back as positions and sizes. Later tests cover measuring, finding a control
 * by point, index rules and ownership in the container, and how layout attributes are read from
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/box/box.h"
#include "ui/box/hbox.h"
#include "ui/box/hlayout.h"
#include "ui/box/vbox.h"
#include "ui/box/vlayout.h"

namespace ui {
namespace {

// A child with the given fixed size (-1 stretch), margins and vertical alignment.
Control* Child(int width, int height, RECT margin = RECT{0, 0, 0, 0},
               VerAlignType valign = kVerAlignTop) {
  auto* control = new Control();
  control->SetFixedWidth(width);
  control->SetFixedHeight(height);
  control->SetMargin(margin);
  control->SetVerAlignType(valign);
  return control;
}

// GoogleTest uses the two operators below to compare and print it. They sit in the same namespace
// so that argument-dependent lookup finds them.
struct Placed {
  int left;
  int top;
  int width;
  int height;
};

bool operator==(const Placed& a, const Placed& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "{" << p.left << "," << p.top << " " << p.width << "x" << p.height << "}";
}

std::vector<Placed> PlacesOf(const Box& box) {
  std::vector<Placed> places;
  for (int i = 0; i < box.GetCount(); ++i) {
    RECT r = box.GetItemAt(static_cast<size_t>(i))->GetPos();
    places.push_back(Placed{r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  return places;
}

TEST(BoxLayoutTest, HorizontalLayoutCases) {
  struct Case {
    const char* what;
    int box_width;
    int child_margin;
    std::vector<std::pair<int, int>> children;  // fixed width, height (-1 stretch)
    std::vector<Placed> expected;
  };
  // A stretch child gets what remains after the fixed children and the gaps, but not less than
  // zero. 301 / 3 gives 100 with one pixel over, and 300 - 200 - 2 * 10 leaves 80. 150 - 200 is
  // negative, so the stretch child gets 0 and the last child runs from 100 to 200, past the box's
  // edge at 150.
  const Case cases[] = {
      {"three stretch children share 301 px, the first takes the odd pixel",
       301,
       0,
       {{-1, -1}, {-1, -1}, {-1, -1}},
       {{0, 0, 101, 100}, {101, 0, 100, 100}, {201, 0, 100, 100}}},
      {"fixed, stretch, fixed with child margin 10",
       300,
       10,
       {{100, 20}, {-1, 20}, {100, 20}},
       {{0, 0, 100, 20}, {110, 0, 80, 20}, {200, 0, 100, 20}}},
      {"fixed children wider than the box leave stretch ones nothing",
       150,
       0,
       {{100, 20}, {-1, 20}, {100, 20}},
       {{0, 0, 100, 20}, {100, 0, 0, 20}, {100, 0, 100, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HBox box;
    box.GetLayout()->SetChildMargin(c.child_margin);
    for (auto [width, height] : c.children) box.Add(Child(width, height));
    box.SetPos(RECT{0, 0, c.box_width, 100});
    EXPECT_EQ(PlacesOf(box), c.expected);
  }
}

TEST(BoxLayoutTest, VerticalCentreKeepsTheMarginsInTheMiddle) {
  HBox box;
  box.Add(Child(30, 20, RECT{0, 10, 0, 0}, kVerAlignCenter));
  box.SetPos(RECT{0, 0, 100, 100});
  // The child and its top margin are centred as one block of 30: (100 - 30) / 2 = 35, plus the
  // margin of 10 gives 45.
  EXPECT_EQ(PlacesOf(box)[0], (Placed{0, 45, 30, 20}));
}

TEST(BoxLayoutTest, VerticalLayoutStacksAndStretches) {
  VBox box;
  box.GetLayout()->SetPadding(RECT{1, 2, 3, 4});
  box.Add(Child(-1, 30));
  box.Add(Child(40, -1));
  box.SetPos(RECT{0, 0, 104, 106});
  // The padding leaves 100 x 100 inside. The stretch child gets 100 - 30 = 70 of the height and
  // keeps its fixed width of 40.
  EXPECT_EQ(PlacesOf(box), (std::vector<Placed>{{1, 2, 100, 30}, {1, 32, 40, 70}}));
}

TEST(BoxLayoutTest, AutoSizedBoxesMeasureTheirChildren) {
  HBox box;
  box.SetFixedWidth(kSizeAuto);
  box.SetFixedHeight(kSizeAuto);
  box.GetLayout()->SetChildMargin(5);
  box.GetLayout()->SetPadding(RECT{2, 2, 2, 2});
  box.Add(Child(10, 20, RECT{1, 0, 1, 3}));
  box.Add(Child(30, 8));
  SIZE size = box.EstimateSize(SIZE{1000, 1000});
  // Side margins count in the width, 1 + 10 + 1 = 12. The height is that of the tallest child with
  // its margins, 20 + 3 = 23 against 8.
  EXPECT_EQ(size.cx, 2 + 12 + 5 + 30 + 2);
  EXPECT_EQ(size.cy, 2 + 23 + 2);

  HBox empty;
  empty.SetPos(RECT{0, 0, 50, 50});
  EXPECT_EQ(empty.GetLayout()->ArrangeChildren({}, RECT{0, 0, 50, 50}).cx, 0);
}

TEST(BoxLayoutTest, APlainBoxStacksChildrenAndTheLastIsFoundFirst) {
  Box box;
  Control* left = Child(20, 20);
  Control* right = Child(20, 20);
  right->SetHorAlignType(kHorAlignRight);
  box.Add(left);
  box.Add(right);
  box.SetPos(RECT{0, 0, 30, 30});
  EXPECT_EQ(PlacesOf(box), (std::vector<Placed>{{0, 0, 20, 20}, {10, 0, 20, 20}}));
  // The children overlap between x 10 and 20, so this point lies in both and the search order
  // decides which one is returned.
  POINT point{15, 5};
  auto match = [](Control* control, void*) -> Control* { return control; };
  EXPECT_EQ(box.FindControl(match, &point, kFindVisible | kFindHitTest | kFindTopFirst), right);
  EXPECT_EQ(box.FindControl(match, &point, kFindVisible | kFindHitTest), left);
  box.SetMouseChildEnabled(false);
  EXPECT_EQ(box.FindControl(match, &point, kFindVisible | kFindHitTest | kFindTopFirst), &box);
}

TEST(BoxLayoutTest, ContainerEdges) {
  HBox box;
  Control* first = Child(10, 10);
  EXPECT_FALSE(box.Add(nullptr));
  EXPECT_TRUE(box.AddAt(first, 0));
  Control* second = Child(10, 10);
  EXPECT_FALSE(box.AddAt(second, 2)) << "count plus one";
  EXPECT_TRUE(box.AddAt(second, 1)) << "count appends";
  EXPECT_EQ(box.GetItemAt(static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(box.GetItemIndex(second), 1);
  EXPECT_TRUE(box.SetItemIndex(second, 0));
  EXPECT_EQ(box.GetItemAt(0), second);
  EXPECT_FALSE(box.SetItemIndex(second, 2));

  // Without auto destroy the removed child lives on (the caller owns it).
  box.SetAutoDestroy(false);
  EXPECT_TRUE(box.Remove(first));
  // The pointer is still valid because the removal did not destroy the child. A control that is no
  // longer in the box is refused.
  EXPECT_FALSE(box.Remove(first));
  delete first;
  box.RemoveAll();
  delete second;
}

TEST(BoxLayoutTest, LayoutAttributes) {
  HBox box;
  box.SetAttribute(u"padding", u"1,2,3,4");
  RECT padding = box.GetLayout()->GetPadding();
  EXPECT_EQ(padding.left, 1);
  EXPECT_EQ(padding.top, 2);
  EXPECT_EQ(padding.right, 3);
  EXPECT_EQ(padding.bottom, 4);
  box.SetAttribute(u"padding", u"7");
  EXPECT_EQ(box.GetLayout()->GetPadding().left, 7) << "missing numbers stay within the text";
  box.SetAttribute(u"childmargin", u"wide");
  EXPECT_EQ(box.GetLayout()->GetChildMargin(), 0);
  box.SetAttribute(u"clip", u"True");
  // Case matters in the comparison, so a capital T does not turn clipping on.
  EXPECT_FALSE(box.IsClip());
  box.SetAttribute(u"clip", u"true");
  EXPECT_TRUE(box.IsClip());
}

}  // namespace
}  // namespace ui
