// When the overlay asks the compositor for the keyboard (its layer surface's keyboard
// interactivity). It never takes the keyboard when it appears, so that the user's typing
// goes on where it was; a button pressed on a drawn pixel (a flake) claims it, so that Esc
// reaches the program as on Windows (on_demand where the layer shell is version 4 or more,
// else exclusive, the best version 3 allows); the claim is given up as soon as the keyboard
// goes elsewhere (a click on another window), or once the pointer has been off the drawn
// pixels for `hold` with no key pressed meanwhile (an exclusive claim would keep the
// keyboard from every other window otherwise). Plain C++: no window-system header.
#pragma once
#include <cstdint>
#include <optional>

namespace wintrel::wayland {

// zwlr_layer_surface_v1.keyboard_interactivity's values.
enum class Interactivity : uint32_t { kNone = 0, kExclusive = 1, kOnDemand = 2 };

class KeyboardRule {
 public:
  static constexpr uint64_t kDefaultHoldUs = 5000000;
  // `layerShellVersion`: the layer shell's version bound (on_demand came with 4).
  explicit KeyboardRule(uint32_t layerShellVersion, uint64_t holdUs = kDefaultHoldUs)
      : onDemand_(layerShellVersion >= 4), holdUs_(holdUs) {}

  Interactivity Mode() const { return mode_; }
  bool Claimed() const { return mode_ != Interactivity::kNone; }

  // What happened, at `nowUs` (a monotonic clock). Each returns whether Mode() changed.
  // The pointer entered (true) or left (false) the surface's input region, its drawn pixels.
  bool PointerOnDrawn(bool over, uint64_t nowUs);
  // A button was pressed on a drawn pixel.
  bool Pressed(uint64_t nowUs);
  bool KeyboardEntered(uint64_t nowUs);
  bool KeyboardLeft(uint64_t nowUs);
  bool KeyPressed(uint64_t nowUs);
  // Time passed: gives the claim up once its hold is over.
  bool Tick(uint64_t nowUs);
  // When Tick has something to do next; nothing while no hold is running.
  std::optional<uint64_t> DueUs() const;

 private:
  bool Set(Interactivity mode);

  bool onDemand_;
  uint64_t holdUs_;
  Interactivity mode_ = Interactivity::kNone;
  bool pointerOver_ = false;
  uint64_t lastUs_ = 0;  // the last press, key or pointer leaving while claimed
};

}  // namespace wintrel::wayland
