// The form the demo shows: the skin's "demo/demo.xml", closed by its close, cancel and install
// buttons.
#pragma once

#include <string>

#include "ui/form/window_impl_base.h"

namespace uidemo {

class DemoForm : public ui::WindowImplBase {
 public:
  std::u16string GetClassName() const override { return u"UiDemoForm"; }
  std::u16string GetSkinFolderName() const override { return u"demo"; }
  std::u16string GetSkinFileName() const override { return u"demo.xml"; }
  void InitWindow() override;

 private:
  bool Notify(ui::EventArgs* args);
};

}  // namespace uidemo
