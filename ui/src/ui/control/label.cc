#include "ui/control/label.h"

#include "ui/markup/control_factory.h"

namespace ui {
namespace {

struct AlignWord {
  const char16_t* word;
  uint32_t clears;
  uint32_t sets;
};

// In this order: "vcenter" also holds "center", and acts after "left" and "right".
constexpr AlignWord kAlignWords[] = {
    {u"left", 0x27, 0},  {u"center", 0x2, 0x1},   {u"right", 0x25, 0x2},
    {u"top", 0xC, 0x20}, {u"vcenter", 0x8, 0x25}, {u"bottom", 0x4, 0x28},
};

}  // namespace

uint32_t ApplyAlignWords(uint32_t style, const std::u16string& value) {
  for (const AlignWord& align : kAlignWords) {
    if (value.find(align.word) == std::u16string::npos) continue;
    style &= ~align.clears;
    style |= align.sets;
  }
  return style;
}

UI_MARKUP_CONTROL(Label, new Label())
UI_MARKUP_CONTROL(LabelBox, new LabelBox())

}  // namespace ui
