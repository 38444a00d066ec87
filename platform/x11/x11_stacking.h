// Stacking and focus of the overlays among the desktop's windows. The root's children are
// followed from their events and classified (ordinary windows, the program's own boxes,
// other programs' override-redirect windows), and each overlay is kept where OverlayPlace
// (stacking.h) puts it: just above the topmost ordinary window it overlaps, below lockers,
// notifications and menus, below the program's own boxes. The keyboard focus and the
// model's activation follow each other as on Windows: a shown overlay takes no keyboard,
// a press on a drawn pixel gives it the keyboard, a press anywhere else gives it back to
// the window pressed, the focus going to another program deactivates the model's window.
// Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/window_model/window_model.h"
#include "platform/x11/stacking.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_present.h"

namespace wintrel::x11 {

class Stacking {
 public:
  Stacking(Connection& x, model::WindowModel& model, Presenter& present)
      : x_(x), model_(model), present_(present) {}

  // Lists the root's children (the host selected their substructure events before) and
  // starts watching every button press on the screen (XInput 2.2, where the server has it).
  void Start();
  // Follows an event of the root's substructure; true when the stack may have changed.
  bool FollowTopLevel(const XEvent& e);
  // A raw press seen by the watch of the whole screen: true when `e` was one (or another
  // event of that watch), taken.
  bool TakeRawPress(XEvent& e);
  // Whether a raw press came since the last Settle.
  bool RawPressPending() const { return rawPressed_; }
  // After the burst of events that brought a raw press (and the overlay's own press, if it
  // was one): a press elsewhere gives the keyboard back to the window pressed.
  void Settle();

  // Puts each overlay (or only `fresh`, not shown yet) in its place in the stack.
  void KeepInPlace(Overlay* fresh = nullptr);
  // The server shows `o` now; true when the model was told something.
  bool Mapped(Overlay& o);
  // A button was pressed on a drawn pixel of `o` at server time `time`.
  void Pressed(Overlay& o, Time time);
  // The focus came to or left `o`; true when the model was told.
  bool FocusChanged(Overlay& o, const XFocusChangeEvent& e);
  // The model's window whose overlay has the keyboard; 0 when none has it.
  Hwnd FocusedOverlay();

  // What the host knows of a child of the root.
  struct TopLevel {
    bool mapped = false;
    bool override = false;
    bool inputOnly = false;
    Rect rect;  // its border included
    std::optional<StackKind> kind;
    uint64_t mapOrder = 0;  // when it was last mapped, counted in maps seen
  };
  const std::map<Window, TopLevel>& TopLevels() const { return tops_; }
  uint64_t Restacks() const { return restacks_; }
  // Whether another program's override-redirect window covers `monitor` whole, mapped
  // after the overlay and above it (a screen locker's); it counts until it no longer covers
  // it or goes to the bottom of the stack.
  bool LockerCovers(const Rect& monitor);

 private:
  StackKind KindOf(Window w, TopLevel& t);
  bool OursIn(Window w, int depth);
  Window ClientIn(Window w, int depth);
  void PressedElsewhere(Time time);

  Connection& x_;
  model::WindowModel& model_;
  Presenter& present_;
  std::map<Window, TopLevel> tops_;
  std::vector<StackEntry> stack_;
  int xiOpcode_ = -1;  // XInput 2.2's, or -1 without it
  bool rawPressed_ = false;
  Time rawPressedAt_ = CurrentTime;
  Time ownPressAt_ = CurrentTime;  // the last press on an overlay
  // Moves of the overlay under a box of ours, each within kOwnFightUs of the one before;
  // more than kOwnFightMoves of them leave the boxes below it for kOwnPauseUs.
  static constexpr uint64_t kOwnFightUs = 500000, kOwnPauseUs = 30000000;
  static constexpr int kOwnFightMoves = 4;
  int ownMoves_ = 0;
  uint64_t lastOwnMoveUs_ = 0, ownPausedUntilUs_ = 0;
  uint64_t restacks_ = 0;
  Window locker_ = 0;
  uint64_t maps_ = 0;  // MapNotify events seen
};

}  // namespace wintrel::x11
