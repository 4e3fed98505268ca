// The headless window system: a virtual screen whose windows are their retained front buffers.
// Injected input goes through the same translation as X input; the window under the pointer is
// the topmost visible one.
#include <memory>

#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

constexpr RECT kVirtualScreen{0, 0, 1280, 800};
// A panel along the bottom, as desktops have.
constexpr RECT kWorkArea{0, 0, 1280, 760};

class HeadlessBackend : public WindowBackend {
 public:
  const char* Name() const override { return "headless"; }
  RECT Screen() override { return kVirtualScreen; }
  RECT WorkArea() override { return kWorkArea; }
  void CreateNative(WindowRecord&) override {}
  void DestroyNative(WindowRecord&) override {}
  void ShowNative(WindowRecord&, bool) override {}
  void MoveNative(WindowRecord&) override {}
  void Present(WindowRecord&, const RECT&) override {}
  void SetTitle(WindowRecord&) override {}
  void MinimizeNative(WindowRecord&, bool) override {}
  void ShapeNative(WindowRecord&) override {}
  void PlaceComposition(WindowRecord&) override {}
  // The clipboard stays in the process.
  void ClaimClipboard() override {}
  bool ReadForeignClipboard(std::u16string*) override { return false; }
  void Focus(WindowRecord*) override {}
  void Capture(WindowRecord*) override {}
  void SetCursorShape(int) override {}
  POINT PointerPosition() override { return pointer_; }
  int EventFd() override { return -1; }
  bool DispatchEvents() override { return true; }
  void InjectPointer(POINT screen) override {
    pointer_ = screen;
    TranslatePointerMove(screen, WindowAtPoint(screen));
  }
  void InjectButton(int button, bool down) override {
    TranslateButton(pointer_, WindowAtPoint(pointer_), button, down);
  }
  void InjectKey(int virtual_key, bool down, const std::u16string& text) override {
    TranslateKey(virtual_key, down, text);
  }
  void Sync() override {}

 private:
  POINT pointer_{0, 0};
};

class UnreachableBackend final : public HeadlessBackend {
 public:
  explicit UnreachableBackend(const char* name) : name_(name) {}
  const char* Name() const override { return name_; }
  bool Reachable() const override { return false; }
  bool DispatchEvents() override { return false; }
  void InjectPointer(POINT) override {}
  void InjectButton(int, bool) override {}
  void InjectKey(int, bool, const std::u16string&) override {}

 private:
  const char* name_;
};

}  // namespace

std::unique_ptr<WindowBackend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

std::unique_ptr<WindowBackend> MakeUnreachableBackend(const char* name) {
  return std::make_unique<UnreachableBackend>(name);
}

}  // namespace internal
}  // namespace winshim
