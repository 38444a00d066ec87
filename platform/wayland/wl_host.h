// The Wayland host of the window model: it runs the model on the real clock, shows its
// shown top-level windows on one layer surface of the overlay layer (wl_present.h), hands
// it the user's pointer and keys (wl_input.h) and the outputs' changes, and waits on the
// compositor's connection and the tray's toolkit together when the model's loop is idle.
// This header includes no Wayland header.
#pragma once
#include <memory>
#include <string>

#include "platform/linux/backend_choice.h"
#include "platform/window_model/window_model.h"

namespace wintrel::wayland {

class WaylandHost : public model::ModelHost {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY and reads what it offers (the back end is
  // chosen from that); the connection is kept for Start. Never null.
  static std::unique_ptr<WaylandHost> Connect();
  virtual backend::CompositorOffer Offer() const = 0;
  // Makes the overlay's surface and waits for the compositor to configure it. False, with
  // the reason in `error`, when the overlay cannot be shown.
  virtual bool Start(std::string& error) = 0;
  // The model's configuration: the output's logical size as the screen, the size the
  // compositor gave the surface as the work area (at the model's origin), the clock.
  virtual model::ModelConfig ModelConfig() const = 0;
  // Runs `model` from now on; it was made with this host.
  virtual void Attach(model::WindowModel& model) = 0;
};

}  // namespace wintrel::wayland
