// Pointer and keys on the overlay, translated into the model's input; the keyboard claimed
// and given up by the keyboard rule.
#include "platform/wayland/wl_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "platform/rules/key_symbols.h"

namespace wintrel::wayland {
namespace {

Input& Of(void* data) { return *static_cast<Input*>(data); }

const wl_pointer_listener kPointer = {
    [](void* d, wl_pointer*, uint32_t, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
      Of(d).OnPointerEnter(s, x, y);
    },
    [](void* d, wl_pointer*, uint32_t, wl_surface* s) { Of(d).OnPointerLeave(s); },
    [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) { Of(d).OnMotion(x, y); },
    [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      Of(d).OnButton(button, state);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const wl_keyboard_listener kKeyboard = {
    [](void* d, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
      Of(d).OnKeymap(format, fd, size);
    },
    [](void* d, wl_keyboard*, uint32_t, wl_surface* s, wl_array* keys) {
      Of(d).OnKeyboardEnter(s, keys);
    },
    [](void* d, wl_keyboard*, uint32_t, wl_surface* s) { Of(d).OnKeyboardLeave(s); },
    [](void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
      Of(d).OnKey(key, state);
    },
    [](void* d, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
       uint32_t group) { Of(d).OnModifiers(depressed, latched, locked, group); },
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

}  // namespace

// xkbcommon's key symbols are the X protocol's numbers, which the shared table is written in.
int32_t VirtualKey(xkb_keysym_t k) { return rules::VirtualKeyOfSymbol(k); }

Input::Input(Connection& c, Presenter& present, uint32_t layerShellVersion)
    : c_(c), present_(present), rule_(layerShellVersion) {
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

Input::~Input() {
  model_ = nullptr;  // gone by now: the pointer and keyboard are released without it
  Capabilities(0);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
}

void Input::SeatChanged() {
  if (seat_ != c_.seat) Capabilities(0);  // another seat's objects are released first
  seat_ = c_.seat;
  seatVersion_ = c_.seatVersion;
  Capabilities(seat_ ? c_.seatCapabilities : 0);
}

// Devices come and go (virtual ones with the tools that make them): the pointer and
// keyboard objects follow the seat's capabilities.
void Input::Capabilities(uint32_t caps) {
  const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointer, this);
  } else if (!pointer && pointer_) {
    if (seatVersion_ >= 3)
      wl_pointer_release(pointer_);
    else
      wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
    if (pointerIn_) rule_.PointerOnDrawn(false, MonotonicUs());
    pointerIn_ = false;
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
  } else if (!keyboard && keyboard_) {
    if (seatVersion_ >= 3)
      wl_keyboard_release(keyboard_);
    else
      wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    if (keyboardIn_) OnKeyboardLeave(present_.Surface());
  }
}

// A new surface starts with no claim on the keyboard (its interactivity is none).
void Input::SurfaceGone() {
  if (pointerIn_) rule_.PointerOnDrawn(false, MonotonicUs());
  pointerIn_ = false;
  if (keyboardIn_) {
    keyboardIn_ = false;
    ReleaseKeys();
  }
  rule_.KeyboardLeft(MonotonicUs());
}

// The rule's claim, as the layer surface's keyboard interactivity.
void Input::Follow(bool changed) {
  if (changed) present_.SetInteractivity(rule_.Mode());
}

void Input::Tick(uint64_t nowUs) { Follow(rule_.Tick(nowUs)); }

// ---- the pointer: its events come only over the input region, the drawn pixels

void Input::OnPointerEnter(wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
  if (!Ours(s)) return;
  pointerIn_ = true;
  rule_.PointerOnDrawn(true, MonotonicUs());
  OnMotion(x, y);
}

void Input::OnPointerLeave(wl_surface* s) {
  if (!pointerIn_ || (s && !Ours(s))) return;
  pointerIn_ = false;
  rule_.PointerOnDrawn(false, MonotonicUs());
}

void Input::OnMotion(wl_fixed_t x, wl_fixed_t y) {
  if (!pointerIn_ || !model_) return;
  px_ = static_cast<int32_t>(std::floor(wl_fixed_to_double(x)));
  py_ = static_cast<int32_t>(std::floor(wl_fixed_to_double(y)));
  model_->MoveMouse(px_, py_);
  handed_ = true;
}

void Input::OnButton(uint32_t button, uint32_t state) {
  if (!pointerIn_ || !model_) return;
  model::MouseButton b;
  switch (button) {
    case BTN_LEFT: b = model::MouseButton::Left; break;
    case BTN_RIGHT: b = model::MouseButton::Right; break;
    case BTN_MIDDLE: b = model::MouseButton::Middle; break;
    default: return;
  }
  // The compositor gave the step to the overlay, where it showed a drawn pixel: it is the
  // topmost window's there, whatever the model has painted since.
  const Hwnd on = present_.TopWindowAt(px_, py_);
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
    // A press on a flake claims the keyboard, so that Esc can reach the program.
    Follow(rule_.Pressed(MonotonicUs()));
    model_->ButtonDown(px_, py_, b, on);
  } else {
    model_->ButtonUp(px_, py_, b, on);
  }
  handed_ = true;
}

// ---- the keyboard

void Input::OnKeymap(uint32_t format, int fd, uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      xkb_, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = xkb_state_new(keymap_);
}

void Input::OnKeyboardEnter(wl_surface* s, wl_array* keys) {
  if (!Ours(s)) return;
  keyboardIn_ = true;
  rule_.KeyboardEntered(MonotonicUs());
  if (!model_) return;
  // Given the keyboard: the overlay is activated as on Windows when the user switches to it.
  if (const Hwnd top = present_.TopWindow()) {
    const auto info = model_->Info(top);
    if (info && info->enabled && model_->GetActiveWindow() != top) {
      model_->SetForegroundWindow(top);
      handed_ = true;
    }
  }
  // Ctrl, Shift or Alt held while the keyboard came: the modifiers event that follows says
  // so; other keys held are not pressed for the program.
  (void)keys;
}

void Input::OnKeyboardLeave(wl_surface* s) {
  if (!keyboardIn_ || (s && !Ours(s))) return;
  keyboardIn_ = false;
  ReleaseKeys();
  Follow(rule_.KeyboardLeft(MonotonicUs()));
  if (model_) {
    // The keyboard went to another program: the overlay is deactivated.
    model_->ActivationLost();
    handed_ = true;
  }
}

void Input::OnKey(uint32_t key, uint32_t state) {
  if (!keyboardIn_ || !model_ || !state_) return;
  const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  if (down) rule_.KeyPressed(MonotonicUs());
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, key + 8);
  // Modifier keys reach the model through the modifier state (a virtual keyboard may
  // change it without any key event).
  if (rules::IsModifierSymbol(sym)) return;
  const int32_t vk = VirtualKey(sym);
  if (vk == 0) return;
  Key(vk, down);
}

void Input::OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  if (!state_) return;
  xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
  if (keyboardIn_) FollowModifiers();
}

// Ctrl, Shift and Alt held for the model as the compositor's modifier state says (locked
// modifiers, Caps Lock for one, do not count as held).
void Input::FollowModifiers() {
  if (!model_) return;
  const auto held = [&](const char* name) {
    return xkb_state_mod_name_is_active(state_, name,
                                        static_cast<xkb_state_component>(
                                            XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED)) > 0;
  };
  Key(ws::VK_CONTROL, held(XKB_MOD_NAME_CTRL));
  Key(ws::VK_SHIFT, held(XKB_MOD_NAME_SHIFT));
  Key(ws::VK_MENU, held(XKB_MOD_NAME_ALT));
}

void Input::Key(int32_t vk, bool down) {
  const bool was = held_.count(vk) > 0;
  if (down) {
    // A modifier that stays held is no new press; other keys repeat as on Windows.
    if (was && (vk == ws::VK_CONTROL || vk == ws::VK_SHIFT || vk == ws::VK_MENU)) return;
    held_.insert(vk);
    model_->KeyDown(vk);
  } else {
    if (!was) return;
    held_.erase(vk);
    model_->KeyUp(vk);
  }
  handed_ = true;
}

void Input::ReleaseKeys() {
  if (!model_) {
    held_.clear();
    return;
  }
  while (!held_.empty()) Key(*held_.begin(), false);
}

}  // namespace wintrel::wayland
