/*
 * Tracks the keyboard interactivity the overlay asks for, from pointer, button, keyboard and clock
 * events. Each event returns whether Mode() changed. Set is the only path that changes the mode.
 * Tick and DueUs give up a claim once its hold is over.
 */
#include "platform/wayland/keyboard_rule.h"

namespace wintrel::wayland {

bool KeyboardRule::Set(Interactivity mode) {
  if (mode == mode_) return false;
  mode_ = mode;
  return true;
}

bool KeyboardRule::PointerOnDrawn(bool over, uint64_t nowUs) {
  pointerOver_ = over;
  if (!over) lastUs_ = nowUs;
  return false;
}

bool KeyboardRule::Pressed(uint64_t nowUs) {
  pointerOver_ = true;  // a press on a drawn pixel: the pointer is over one
  lastUs_ = nowUs;
  return Set(onDemand_ ? Interactivity::kOnDemand : Interactivity::kExclusive);
}

bool KeyboardRule::KeyboardEntered(uint64_t nowUs) {
  lastUs_ = nowUs;
  return false;
}

bool KeyboardRule::KeyboardLeft(uint64_t) { return Set(Interactivity::kNone); }

bool KeyboardRule::KeyPressed(uint64_t nowUs) {
  lastUs_ = nowUs;
  return false;
}

bool KeyboardRule::Tick(uint64_t nowUs) {
  const std::optional<uint64_t> due = DueUs();
  if (!due || nowUs < *due) return false;
  return Set(Interactivity::kNone);
}

std::optional<uint64_t> KeyboardRule::DueUs() const {
  // A hold runs only while the keyboard is claimed and the pointer is off the drawn pixels. With
  // the default 5 s hold, leaving at 10 s makes Tick drop the claim at 15 s, unless a key or press
  // restarts it first.
  if (!Claimed() || pointerOver_) return std::nullopt;
  return lastUs_ + holdUs_;
}

}  // namespace wintrel::wayland
