#include "setup/window/wrapped_text_view.h"

WrappedTextView::WrappedTextView() { ui::Label::SetAttribute(u"singleline", u"false"); }

void WrappedTextView::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"multiline") {
    ui::Label::SetAttribute(u"singleline", value == u"true" ? u"false" : u"true");
  } else if (name == u"enabled") {
    // A read-only view shows its text in the normal colour even when it takes no input.
    ui::Label::SetAttribute(name, value);
    SetTextColor(ui::kControlStateDisabled, GetTextColor(ui::kControlStateNormal));
  } else if (name == u"normaltextcolor") {
    ui::Label::SetAttribute(name, value);
    SetTextColor(ui::kControlStateDisabled, value);
  } else {
    ui::Label::SetAttribute(name, value);
  }
}

int WrappedTextView::NaturalHeight() {
  // Measured as an auto-height text, without laying anything out.
  const int32_t fixed_height = fixed_height_;
  fixed_height_ = ui::kSizeAuto;
  const SIZE size = MeasureText(SIZE{fixed_width_, 0});
  fixed_height_ = fixed_height;
  return size.cy;
}
