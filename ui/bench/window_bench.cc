// Layout and double-buffered paint of a headless window holding 500 controls in nested boxes:
// frames per second of a full re-layout and paint, beside the cost of the repaint a hover
// causes (only the changed control's rectangle). Prints its rows for scripts/bench.sh.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/report.h"
#include "ui/box/box.h"
#include "ui/box/hbox.h"
#include "ui/box/vbox.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 25;
constexpr int kCellsPerRow = 19;  // plus the row box itself: 25 x 20 = 500 controls
constexpr int kRounds = 60;

class BenchWindow : public ui::Window {
 public:
  std::u16string GetClassName() const override { return u"UiBenchWindow"; }
};

ui::Control* BuildTree() {
  auto* root = new ui::VBox();
  root->SetBackgroundColor(u"white");
  for (int row = 0; row < kRows; ++row) {
    auto* line = new ui::HBox();
    line->GetLayout()->SetChildMargin(2);
    for (int cell = 0; cell < kCellsPerRow; ++cell) {
      auto* control = new ui::Control();
      control->SetStateColor(ui::kControlStateNormal, (row + cell) % 2 ? u"grey" : u"blue");
      control->SetStateColor(ui::kControlStateHot, u"red");
      control->SetBorderColor(u"black");
      control->SetAttribute(u"bordersize", u"1");
      line->Add(control);
    }
    root->Add(line);
  }
  return root;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main() {
  winshim::test::UseBackend("headless");
  ui::GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
  ui::GlobalRegistry::SetTextColorValue(u"blue", u"#FF3070C0");
  ui::GlobalRegistry::SetTextColorValue(u"grey", u"#FFC0C0C0");
  ui::GlobalRegistry::SetTextColorValue(u"red", u"#FFE04040");
  ui::GlobalRegistry::SetTextColorValue(u"black", u"#FF000000");
  BenchWindow window;
  window.Shadow().SetAttached(false);
  HWND hwnd = window.Create(nullptr, u"bench", WS_POPUP, 0, false, RECT{0, 0, 1000, 700});
  window.AttachRootControl(BuildTree());
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();

  // Full frames: every control placed again and the whole client painted.
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    window.GetRoot()->Arrange();
    InvalidateRect(hwnd, nullptr, FALSE);
    winshim::test::PumpUntilIdle();
  }
  double full = Seconds(Clock::now() - start) / kRounds;

  // Hover frames: the pointer moves between two neighbouring cells.
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    winshim::test::MouseMove(POINT{i % 2 ? 10 : 60, 10});
    winshim::test::PumpUntilIdle();
  }
  double hover = Seconds(Clock::now() - start) / kRounds;

  constexpr char kBench[] = "ui_window_bench";
  ov_bench::PrintRow(
      kBench, {"hover repaint, 500 controls (ms; ratio: hover / full frame)", ov_bench::Unit::kCost,
               hover * 1e3, "full layout and paint", full * 1e3, hover / full, "ratio <= 0.1"});
  DestroyWindow(hwnd);
  return 0;
}
