#include "ui/control/label.h"

#include "ui/markup/control_factory.h"
#include "ui/render/render_helpers.h"

namespace ui {
namespace {

struct AlignWord {
  const char16_t* word;
  uint32_t clears;
  uint32_t sets;
};

// In this order: "vcenter" also holds "center", and acts after "left" and "right". Some words
// touch more than their own axis ("left" and "right" clear the vertical centring, "vcenter"
// sets the horizontal one): skins are laid out for exactly these effects.
constexpr AlignWord kAlignWords[] = {
    {u"left", kTextCenter | kTextRight | kTextVerticalCenter | kTextSingleLine, 0},
    {u"center", kTextRight, kTextCenter},
    {u"right", kTextCenter | kTextVerticalCenter | kTextSingleLine, kTextRight},
    {u"top", kTextVerticalCenter | kTextBottom, kTextSingleLine},
    {u"vcenter", kTextBottom, kTextCenter | kTextVerticalCenter | kTextSingleLine},
    {u"bottom", kTextVerticalCenter, kTextBottom | kTextSingleLine},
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
