// The user's pointer and keyboard on the overlay, handed to the model as the system would
// give them: buttons and motion over the drawn pixels (the input region) at the model's
// logical coordinates, keys as virtual-key codes through xkbcommon (Ctrl, Shift and Alt
// held as the compositor's modifier state says), the keyboard's coming and going as the
// model's activation; and the keyboard rule that decides when the overlay asks for the
// keyboard. The seat's pointer and keyboard are followed as its capabilities change. Part
// of the Wayland back end.
#pragma once
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "platform/wayland/keyboard_rule.h"
#include "platform/wayland/wl_connection.h"
#include "platform/wayland/wl_present.h"
#include "platform/window_model/window_model.h"

namespace wintrel::wayland {

// The virtual-key code of an XKB key symbol, 0 for keys the program never sees.
int32_t VirtualKey(xkb_keysym_t sym);

class Input {
 public:
  Input(Connection& c, Presenter& present, uint32_t layerShellVersion);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  void Attach(model::WindowModel& model) { model_ = &model; }
  // The connection's seat came, went, or its capabilities changed.
  void SeatChanged();
  // True once after the model was handed input (its loop looks at its queue again).
  bool TakeHanded() { return std::exchange(handed_, false); }
  // Time passed: the keyboard rule's hold. When it next wants a turn (nothing: no hold).
  void Tick(uint64_t nowUs);
  std::optional<uint64_t> DueUs() const { return rule_.DueUs(); }
  // The overlay's surface was made again: no pointer or keyboard is on it.
  void SurfaceGone();

  // The compositor's events.
  void OnPointerEnter(wl_surface* s, wl_fixed_t x, wl_fixed_t y);
  void OnPointerLeave(wl_surface* s);
  void OnMotion(wl_fixed_t x, wl_fixed_t y);
  void OnButton(uint32_t button, uint32_t state);
  void OnKeymap(uint32_t format, int fd, uint32_t size);
  void OnKeyboardEnter(wl_surface* s, wl_array* keys);
  void OnKeyboardLeave(wl_surface* s);
  void OnKey(uint32_t key, uint32_t state);
  void OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

 private:
  void Follow(bool changed);
  void Capabilities(uint32_t caps);
  void Key(int32_t vk, bool down);
  void FollowModifiers();
  void ReleaseKeys();
  bool Ours(wl_surface* s) const { return s && s == present_.Surface(); }

  Connection& c_;
  Presenter& present_;
  model::WindowModel* model_ = nullptr;
  KeyboardRule rule_;
  wl_seat* seat_ = nullptr;
  uint32_t seatVersion_ = 0;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  bool pointerIn_ = false, keyboardIn_ = false;
  int32_t px_ = 0, py_ = 0;  // the pointer, in the model's coordinates
  std::set<int32_t> held_;   // keys the model was told are down
  bool handed_ = false;
};

}  // namespace wintrel::wayland
