/*
 * Turns a click on cancel or install into WM_CLOSE, and the window's close event into the quit
 * message that ends the thread's message loop.
 */
#include "demo_form.h"

#include "ui/box/box.h"
#include "ui/core/control.h"

namespace uidemo {

void DemoForm::InitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot()))
    root->AddBubbledHandler(ui::kEventAll, [this](ui::EventArgs* args) { return Notify(args); });
  AttachWindowEvent(ui::kEventWindowClose, [](ui::EventArgs*) {
    PostQuitMessage(0);
    return true;
  });
}

bool DemoForm::Notify(ui::EventArgs* args) {
  if (args->type != ui::kEventClick || !args->sender) return true;
  const std::u16string& name = args->sender->GetName();
  // Posted rather than sent, so the window is not closed while this click is still being handled.
  if (name == u"cancel" || name == u"install") PostMessageW(GetHWND(), WM_CLOSE, 0, 0);
  return true;
}

}  // namespace uidemo
