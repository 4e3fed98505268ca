// A list box of label items on a headless window: the time to build it from markup and show it,
// and the time of one scroll step (a line, a page, a jump to the end), each painted. The scroll
// steps of 10,000 items are set beside those of 1,000 items: the ratio is how the cost of a step
// grows with the item count. A list built and scrolled first, and not counted, takes the one-time
// costs (fonts, glyph caches, the markup builder) off both sides. Prints its rows for
// scripts/bench.sh.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/report.h"
#include "ui/box/vbox.h"
#include "ui/core/window.h"
#include "ui/list/list_box.h"
#include "ui/markup/markup_builder.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 200;

class BenchWindow : public ui::Window {
 public:
  std::u16string GetClassName() const override { return u"UiListBenchWindow"; }
};

std::u16string ListMarkup(int items) {
  std::u16string markup =
      u"<Window><VListBox vscrollbar=\"true\" itembkcolor=\"white\" itemaltbk=\"true\" "
      u"itemselectedbkcolor=\"blue\" itemtextcolor=\"black\" itemtextpadding=\"6,0,6,0\">";
  for (int i = 0; i < items; ++i) {
    std::string text = "Item " + std::to_string(i);
    markup += u"<ListLabelElement height=\"24\" width=\"stretch\" text=\"" +
              std::u16string(text.begin(), text.end()) + u"\"/>";
  }
  return markup + u"</VListBox></Window>";
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
  double build_ms = 0;
  double line_ms = 0;
  double page_ms = 0;
  double end_ms = 0;
};

// Times `step` over kSteps rounds, each followed by the repaint it causes.
template <typename Step>
double PerStep(Step step) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kSteps; ++i) {
    step(i);
    winshim::test::PumpUntilIdle();
  }
  return Milliseconds(Clock::now() - start) / kSteps;
}

Figures Measure(int items) {
  Figures figures;
  std::u16string markup = ListMarkup(items);
  auto window = std::make_unique<BenchWindow>();
  window->Shadow().SetAttached(false);
  HWND hwnd = window->Create(nullptr, u"bench", WS_POPUP, 0, false, RECT{0, 0, 300, 480});
  Clock::time_point start = Clock::now();
  ui::MarkupBuilder builder;
  auto* list = static_cast<ui::ListBox*>(builder.Create(markup, nullptr, window.get(), nullptr));
  window->AttachRootControl(list);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  figures.build_ms = Milliseconds(Clock::now() - start);

  auto line = [list](int i) {
    list->SetScrollPosition(0, list->ScrollPosition().cy + (i % 2 ? -30 : 30));
  };
  figures.line_ms = PerStep(line);
  auto page = [list](int i) {
    if (i % 2)
      list->ScrollPageUp();
    else
      list->ScrollPageDown();
  };
  figures.page_ms = PerStep(page);
  auto end = [list](int i) {
    if (i % 2)
      list->ScrollToTop();
    else
      list->ScrollToBottom(false, false);
  };
  figures.end_ms = PerStep(end);
  DestroyWindow(hwnd);
  return figures;
}

}  // namespace

int main() {
  winshim::test::UseBackend("headless");
  ui::GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
  ui::GlobalRegistry::SetTextColorValue(u"blue", u"#FF3070C0");
  ui::GlobalRegistry::SetTextColorValue(u"black", u"#FF000000");
  Measure(1000);  // warm-up, not counted
  Figures small = Measure(1000);
  Figures large = Measure(10000);
  constexpr char kBench[] = "ui_list_bench";
  auto row = [&](const char* what, double ours, double reference) {
    ov_bench::PrintRow(kBench, {std::string(what) + ", 10,000 items (ms)", ov_bench::Unit::kCost,
                                ours, "1,000 items", reference, ours / reference, ""});
  };
  row("build from markup and show", large.build_ms, small.build_ms);
  row("scroll one line (30 px) and repaint", large.line_ms, small.line_ms);
  row("scroll one page and repaint", large.page_ms, small.page_ms);
  row("scroll to the end (or the top) and repaint", large.end_ms, small.end_ms);
  return 0;
}
