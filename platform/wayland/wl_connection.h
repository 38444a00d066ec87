// The connection to the Wayland compositor: the globals the overlay needs, bound once, the
// outputs and their descriptions (wl_output, xdg-output, KDE's output order), and the seat,
// followed as they come and go. Part of the Wayland back end; includes the client library.
#pragma once
#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "platform/linux/backend_choice.h"
#include "platform/wayland/output_choice.h"
#include "platform/wayland/wl_toplevels.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace wintrel::wayland {

uint64_t MonotonicUs();

// One wl_output and what the compositor said of it.
class Connection;
struct Output {
  Connection* owner = nullptr;
  uint32_t id = 0;  // the global's name
  wl_output* output = nullptr;
  uint32_t version = 0;
  zxdg_output_v1* xdg = nullptr;
  std::string name;  // wl_output.name (version 4) or xdg-output's
  Size mode;         // the current mode, in pixels
  int32_t transform = 0;
  int32_t scale = 1;
  std::optional<Size> xdgLogical;
  bool done = false;  // described at least once

  Size Logical() const { return LogicalOutputSize(xdgLogical, mode, transform, scale); }
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to the compositor of WAYLAND_DISPLAY and learns its globals, shared-memory
  // formats and outputs (a few round trips). False, with the reason in `error`, when no
  // connection could be made.
  bool Open(std::string& error);
  void Close();
  // What the compositor offers, for the choice of the back end.
  backend::CompositorOffer Offer() const;

  // The outputs as the compositor describes them now, and its output order (primary
  // first; empty where it publishes none).
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }
  const std::vector<std::string>& OutputOrder() const { return order_; }
  Output* FindOutput(uint32_t id) const;
  Output* FindOutput(const wl_output* output) const;

  // The other programs' windows where the compositor lists them (wlroots' foreign-toplevel
  // management); null where it does not.
  Toplevels* Windows() const { return toplevels_.get(); }

  // Told after events changed the outputs (added, described, removed, reordered), and the
  // seat (it came, went, or its capabilities changed); set by the host.
  std::function<void()> outputsChanged;
  std::function<void()> seatChanged;

  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  bool argb8888 = false;
  zwlr_layer_shell_v1* layerShell = nullptr;
  uint32_t layerShellVersion = 0;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;
  wl_seat* seat = nullptr;  // the first seat; null while there is none
  uint32_t seatVersion = 0;
  uint32_t seatCapabilities = 0;

 private:
  static void Global(void* data, wl_registry*, uint32_t name, const char* iface, uint32_t version);
  static void GlobalRemove(void* data, wl_registry*, uint32_t name);
  void AddOutput(uint32_t name, uint32_t version);
  void DescribeWithXdg(Output& o);
  void DropOutput(Output& o);
  void Changed() {
    if (outputsChanged) outputsChanged();
  }
  void SeatChanged() {
    if (seatChanged) seatChanged();
  }

  friend struct ConnectionListeners;
  wl_registry* registry_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  kde_output_order_v1* outputOrder_ = nullptr;
  uint32_t seatId_ = 0;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::unique_ptr<Toplevels> toplevels_;
  std::vector<std::string> order_, nextOrder_;
};

}  // namespace wintrel::wayland
