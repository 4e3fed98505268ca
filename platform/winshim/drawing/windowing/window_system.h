// What the window-system files of the stand-in share: the frame of a window that is not
// message-only, the backend interface both window systems implement, and the input translation
// every backend feeds (so injected and X input make the same messages).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "gdi/gdi_objects.h"
#include "message_queue_state.h"
#include "winshim/windows.h"

namespace winshim {
namespace internal {

// Owner thread only, except `update`, which is guarded by the owning queue's lock.
struct WindowFrame {
  RECT rect{0, 0, 0, 0};  // screen coordinates; the client area is the whole window
  bool visible = false;
  bool ever_shown = false;
  bool layered = false;
  // A layered window's first UpdateLayeredWindow with a picture has come (see FrameHasPicture).
  bool picture_given = false;
  bool popup = false;
  std::u16string title;
  SurfacePtr front;           // ARGB32 premultiplied, the window's size (at least 1x1)
  HDC dc = nullptr;           // the window's DC on `front`, kept for the window's life
  RegionPtr update;           // client coordinates
  std::uintptr_t native = 0;  // the backend's window (an X window id)
  bool maximized = false;
  bool minimized = false;
  RECT restore_rect{0, 0, 0, 0};  // where a maximised window goes back to
  RegionPtr shape;                // the window region (client coordinates); null: all of it
  POINT composition{0, 0};        // where an input method shows its composition (client)
};

int FrameWidth(const WindowFrame& frame);
int FrameHeight(const WindowFrame& frame);
// Whether the window has anything to show. A layered window has not before its first
// UpdateLayeredWindow with a picture: as on Windows it stays off the screen until then, however
// it is shown, and takes no click (on X it would be mapped empty, cut to its empty alpha, and let
// a click through to whatever lies beneath).
bool FrameHasPicture(const WindowFrame& frame);

// A window system: the real one (X11) or the headless screen of tests. Calls come from the thread
// that owns the windows.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const char* Name() const = 0;
  // False for a window system that was asked for but cannot be reached.
  virtual bool Reachable() const { return true; }
  virtual RECT Screen() = 0;
  // The screen less what desktop panels reserve.
  virtual RECT WorkArea() = 0;
  virtual void CreateNative(WindowRecord& window) = 0;
  virtual void DestroyNative(WindowRecord& window) = 0;
  // Shows the window only once FrameHasPicture: a layered window shown earlier is shown by its
  // first picture.
  virtual void ShowNative(WindowRecord& window, bool visible) = 0;
  // After the frame's rect changed.
  virtual void MoveNative(WindowRecord& window) = 0;
  // Shows `damage` (client coordinates) of the front buffer.
  virtual void Present(WindowRecord& window, const RECT& damage) = 0;
  virtual void SetTitle(WindowRecord& window) = 0;
  // Iconifies the window, or maps it again.
  virtual void MinimizeNative(WindowRecord& window, bool minimized) = 0;
  // After the frame's shape changed.
  virtual void ShapeNative(WindowRecord& window) = 0;
  // After the frame's composition point changed.
  virtual void PlaceComposition(WindowRecord& window) = 0;
  // Makes our clipboard text the window system's (X: we own CLIPBOARD and answer requests).
  virtual void ClaimClipboard() = 0;
  // When another client owns the window system's clipboard: its text in *text and true; false
  // when we own it, nobody does, or it gives no text in time.
  virtual bool ReadForeignClipboard(std::u16string* text) = 0;
  virtual void Focus(WindowRecord* window) = 0;
  virtual void Capture(WindowRecord* window) = 0;
  virtual void SetCursorShape(int shape) = 0;
  // The window system's own pointer; the headless one reports the last injected point.
  virtual POINT PointerPosition() = 0;
  // The fd to wait on for window-system input, -1 when there is none.
  virtual int EventFd() = 0;
  // Translates the window system's pending events on the calling thread; false once the window
  // system is gone.
  virtual bool DispatchEvents() = 0;
  // The injection of the test API: moves the pointer, presses or releases a button (1 left, 3
  // right, 4 and 5 the wheel), a key. X feeds them through the X server.
  virtual void InjectPointer(POINT screen) = 0;
  virtual void InjectButton(int button, bool down) = 0;
  virtual void InjectKey(int virtual_key, bool down, const std::u16string& text) = 0;
  // Makes injected input arrive and what was presented reach the window system: the headless
  // backend has nothing to do.
  virtual void Sync() = 0;
};

// The backend of this process, chosen when first needed: X11 when a display is there, headless
// otherwise or when WINSHIM_BACKEND=headless (or winshim::ChooseWindowSystem) asks for it; an X11
// that was asked for and cannot be had is unreachable.
WindowBackend& Backend();
// The backend if one was chosen already, else null.
WindowBackend* BackendIfChosen();
std::unique_ptr<WindowBackend> MakeHeadlessBackend();
// A window system named `name` that cannot be reached: it shows nothing, and its first poll
// reports it gone, which destroys its windows and fails the message waits.
std::unique_ptr<WindowBackend> MakeUnreachableBackend(const char* name);
// Null when no display can be opened; `refusal` then says why where a display was there but is
// not opened (root's process with another user's settings, or on a display it does not reach
// safely: platform::FindDisplayOwner), and is left empty where none answers.
std::unique_ptr<WindowBackend> MakeX11Backend(std::string* refusal);

// ---- Window frames (window_frames.cc) --------------------------------------------------------
// Makes the frame of a new window that is not message-only, titled `title` (may be null); sends
// nothing.
void AttachFrame(WindowRecord& window, int x, int y, int width, int height, const char16_t* title);
void DetachFrame(WindowRecord& window);
// Moves or resizes the frame (a new front buffer on resize); sends WM_MOVE for a new position
// and WM_SIZE with `size_type` for a new size, or always when `state_changed`.
void SetFrameRect(HWND hwnd, const RECT& rect, WPARAM size_type = SIZE_RESTORED,
                  bool state_changed = false);
// Whether a screen point lies on the shown part of the window: visible, not minimised, with a
// picture, inside its rect and its window region.
bool FrameHoldsPoint(const WindowFrame& frame, POINT screen);
// The topmost visible window of the calling thread at a screen point, or null.
HWND WindowAtPoint(POINT screen);
// Ordering for WindowAtPoint: shown or activated windows go on top.
void RaiseFrame(HWND hwnd);

// ---- Maximised and minimised windows (window_state.cc) ----------------------------------------
// The SC_* commands of DefWindowProcW(WM_SYSCOMMAND); false for others.
bool RunSystemCommand(HWND hwnd, WPARAM command);
// ShowWindow's maximise, minimise and restore commands; false for other commands.
bool ShowWindowState(HWND hwnd, int command);

// ---- Clipboard (clipboard.cc)
// -------------------------------------------------------------------- The text our clipboard
// holds, for the window system to hand to other clients.
bool OwnClipboardText(std::u16string* text);
// Another client took the window system's clipboard: ours no longer holds the current text.
void ClipboardTakenByOtherClient();

// ---- Painting (painting.cc) ------------------------------------------------------------------
// Adds to the update region (client coordinates) and queues WM_PAINT for non-layered windows.
void AddUpdateRegion(WindowRecord& window, const RECT& rect);

// ---- Focus, capture, keys and pointer (focus_and_capture.cc) ---------------------------------
// Kept for the thread that owns the framed windows; read and written on it only.
struct InputState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursor{0, 0};
  // The window the last pointer event was over.
  HWND under = nullptr;
  bool keys[256] = {};
  HCURSOR cursor_shape = nullptr;
  // Mouse tracking.
  HWND leave_tracked = nullptr;
  HWND hover_tracked = nullptr;
  DWORD hover_ms = 0;
  POINT hover_rest{0, 0};
  std::uint64_t hover_since_ns = 0;
  // The last button press, for double clicks.
  HWND last_press = nullptr;
  int last_press_button = 0;
  POINT last_press_point{0, 0};
  std::uint64_t last_press_ns = 0;
};
InputState& Input();
// MK_* flags from the key table.
WPARAM MouseKeyFlags();
// The top-level window a window belongs to.
HWND TopLevelOf(HWND hwnd);

// ---- Input translation (input_translation.cc) -------------------------------------------------
// Called by the backends on the windows' thread. `under` is the window the window system finds
// under the pointer (null: none of ours).
void TranslatePointerMove(POINT screen, HWND under);
// button: 1 left, 3 right, 4 wheel up, 5 wheel down.
void TranslateButton(POINT screen, HWND under, int button, bool down);
void TranslateKey(int virtual_key, bool down, const std::u16string& text);
// Text an input method committed without a key: WM_CHAR per UTF-16 unit to the focus window.
void TranslateCommittedText(const std::u16string& text);
// The pointer went onto none of our windows (an X leave onto the root or another client).
void TranslatePointerLeft(POINT screen);
// The window system took the focus away from our windows (another client, or the display).
void TranslateFocusLost();
// Forgets the window in focus, capture and tracking state (it is being destroyed).
void ForgetInputState(HWND hwnd);

// ---- Move and size loop (move_size_loop.cc) ---------------------------------------------------
// From DefWindowProcW on WM_NCLBUTTONDOWN: HTCAPTION moves, HTLEFT..HTBOTTOMRIGHT size.
void StartMoveSizeLoop(HWND hwnd, LRESULT hit, POINT pointer);
// While a loop runs it takes the pointer's moves and buttons (the left release ends it).
bool MoveSizeLoopTakesPointer(POINT pointer);
bool MoveSizeLoopTakesButton(int button, bool down);
void ForgetMoveSizeLoop(HWND hwnd);

// ---- System classes (tooltips.cc) --------------------------------------------------------------
// Registers a built-in class ("tooltips_class32") on first use; false for any other name.
bool RegisterSystemClass(const std::u16string& name);
// What a built-in class adds to the extended style (tooltips are tool windows).
DWORD SystemClassExStyle(const std::u16string& name);

// ---- Polling (input_translation.cc) -----------------------------------------------------------
// The calling thread owns framed windows or tracks the mouse: polling starts on it.
void NoteWindowSystemUse();
// Before every retrieval: translates pending window-system events and posts due hover messages.
// Does nothing re-entrantly or before any window or tracking exists.
void PollWindowSystem();
// When the next hover message falls due, kNoDeadline when none is tracked.
std::uint64_t NextWindowSystemDeadline();
// The fd a message wait also watches, -1 when there is none.
int WindowSystemFd();
// Whether the window system of the calling thread's windows went away.
bool WindowSystemLost();
void MarkWindowSystemLost();

}  // namespace internal
}  // namespace winshim
