// The read-only text of a form's "RichEdit" elements: wrapped at the element's width, its height
// the text's natural height, its colour the same whether the element takes input or not.
#pragma once

#include <string>

#include "ui/control/label.h"

class WrappedTextView : public ui::Label {
 public:
  WrappedTextView();

  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  // The height of the whole text laid out at the fixed width; 0 without text.
  int NaturalHeight();
};
