// What runs a window model: a native back end (the model on the system's clock, its
// top-level windows shown on the user's screen, the user's input handed to it) or the
// tests' deterministic desktop (a virtual clock, scripted input). The model turns to its
// host when its loops have nothing to deliver, when a paint ends, when a message box is
// asked for, and as each message reaches a window procedure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/seam/types.h"

namespace wintrel::model {

// Ways a program can misuse the window system that a strict system refuses, or that leak.
enum class Misuse {
  kPaintNotEnded,         // BeginPaint without EndPaint before the handler returned
  kEndPaintWithoutBegin,  // EndPaint of no open paint (never begun, or ended already)
  kObjectsOutliveWindow,  // GDI objects or surfaces made in a window's procedure outlived it
  kTimerOnNoWindow,       // SetTimer on a window that is gone (or never was)
  kSendToNoWindow,        // SendMessage to a window that is gone (or never was)
  kDestroyInNcDestroy,    // DestroyWindow from inside the window's own WM_NCDESTROY
};

class ModelHost {
 public:
  virtual ~ModelHost() = default;

  // What an idle wait came to.
  enum class IdleResult {
    kReady,     // the loop looks at its queue again
    kDeadline,  // the loop's deadline came: it returns
    kStop,      // the loops stop: GetMessage returns false until the host clears the stop
  };
  // A loop is idle: nothing waits in the queue. `dueUs` is when the model's next timer falls
  // due on its clock (WindowModel::NowUs()), or nothing; `deadlineUs` is when the loop
  // returns anyway (a pump of a fixed length), or nothing. The host lets time pass
  // (WindowModel::AdvanceTo) and hands the model what the user did meanwhile (its input
  // entry points). It may come back before `dueUs` when it gave something.
  virtual IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t> deadlineUs) = 0;
  // Asked before every look at the queue: runs what fell due on the host's side. True when
  // something ran: a nested loop then checks whether it is done.
  virtual bool RunDue() { return false; }
  // Asked before a loop that may wait looks at its queue: true stops the loops there.
  virtual bool StopNow() { return false; }
  // A paint of a window ended: pixels within `rect` (window coordinates of its top-level
  // window `topLevel`) may have changed.
  virtual void Painted(ws::Hwnd topLevel, const ws::Rect& rect) = 0;
  // A message box is asked for. A host that shows boxes of its own returns the button
  // pressed; nothing leaves the box to the model's own (modal, drawn in its own window,
  // its nested loop running until something closes it).
  virtual std::optional<int32_t> HostMessageBox(ws::Hwnd owner, const ws::GbkText& text,
                                                const ws::GbkText& title, uint32_t flags) = 0;
  // A message reached a window procedure; `sent` when it came by SendMessage (or a system
  // call sending it) rather than through the queue.
  virtual void Delivered(ws::Hwnd, uint32_t /*message*/, std::uintptr_t /*wParam*/,
                         std::intptr_t /*lParam*/, bool /*sent*/) {}
  // The program misused the system (`hwnd`: the window concerned, 0 for none). The model
  // goes on as the system would (the call fails or is ignored; an open paint is closed).
  virtual void Misused(Misuse /*what*/, ws::Hwnd /*hwnd*/, const std::string& /*detail*/) {}
};

}  // namespace wintrel::model
