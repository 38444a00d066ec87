// The compositor's globals, bound once; outputs and the seat followed as they come and go.
#include "platform/wayland/wl_connection.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wintrel::wayland {

// Whole microseconds of CLOCK_MONOTONIC, with the nanoseconds truncated: 3 s and 999,999,999 ns
// give 3,999,999 µs.
uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The listener tables the bindings below register: registry, shm, order and seat get the
// Connection as data, while wl_output and xdg-output get their Output.
struct ConnectionListeners {
  static const wl_registry_listener registry;
  static const wl_shm_listener shm;
  static const wl_output_listener output;
  static const zxdg_output_v1_listener xdgOutput;
  static const kde_output_order_v1_listener order;
  static const wl_seat_listener seat;
};

namespace {

// Output listeners get the Output itself as data (AddOutput registers o.get()), so it must stay
// alive until its proxies are destroyed.
Output& Of(void* data) { return *static_cast<Output*>(data); }

}  // namespace

const wl_registry_listener ConnectionListeners::registry = {Connection::Global,
                                                            Connection::GlobalRemove};

// Only records that ARGB8888 was announced; Offer reports it only while shm is also bound.
const wl_shm_listener ConnectionListeners::shm = {[](void* data, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_ARGB8888) static_cast<Connection*>(data)->argb8888 = true;
}};

// An output's description comes in pieces, complete at `done` (version 2 and later; a
// version 1 output counts as described once it has a mode).
const wl_output_listener ConnectionListeners::output = {
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
       const char*, int32_t transform) { Of(data).transform = transform; },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      Output& o = Of(data);
      // Only the current mode counts; other modes the output lists are ignored.
      if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
      o.mode = {width, height};
      // A version 1 output never sends done, so its current mode completes its description.
      if (o.version < 2) {
        o.done = true;
        o.owner->Changed();
      }
    },
    [](void* data, wl_output*) {
      // Done may come again after later changes, and the owner is told each time.
      Output& o = Of(data);
      o.done = true;
      o.owner->Changed();
    },
    [](void* data, wl_output*, int32_t factor) { Of(data).scale = std::max(1, factor); },
    [](void* data, wl_output*, const char* name) { Of(data).name = name ? name : ""; },
    [](void*, wl_output*, const char*) {}};

// xdg-output's logical size is the one that counts under a fractional scale; from version 3
// its description ends with the wl_output's `done`.
const zxdg_output_v1_listener ConnectionListeners::xdgOutput = {
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
      // LogicalOutputSize prefers this size over mode and scale when both sides are positive.
      Of(data).xdgLogical = Size{width, height};
    },
    [](void* data, zxdg_output_v1*) {
      // Reported only once the wl_output's own description is complete, so a half-described output
      // is never announced.
      Output& o = Of(data);
      if (o.done) o.owner->Changed();
    },
    [](void* data, zxdg_output_v1*, const char* name) {
      Output& o = Of(data);
      if (o.name.empty() && name) o.name = name;
    },
    [](void*, zxdg_output_v1*, const char*) {}};

// KDE's output order: the names one event each, then `done`.
const kde_output_order_v1_listener ConnectionListeners::order = {
    [](void* data, kde_output_order_v1*, const char* name) {
      // A null name is kept as an empty entry so the positions stay in order; ChooseOutput skips
      // empty names.
      static_cast<Connection*>(data)->nextOrder_.push_back(name ? name : "");
    },
    [](void* data, kde_output_order_v1*) {
      auto* c = static_cast<Connection*>(data);
      // The whole list is replaced at done; the clear leaves nextOrder_ empty for the next batch.
      c->order_.swap(c->nextOrder_);
      c->nextOrder_.clear();
      c->Changed();
    }};

// The seat's capabilities come once when it is bound and again when devices come and go.
const wl_seat_listener ConnectionListeners::seat = {[](void* data, wl_seat*, uint32_t caps) {
                                                      // Capabilities are replaced whole, and SeatChanged
                                                      // runs on every event, even one repeating the same
                                                      // bits.
                                                      auto* c = static_cast<Connection*>(data);
                                                      c->seatCapabilities = caps;
                                                      c->SeatChanged();
                                                    },
                                                    [](void*, wl_seat*, const char*) {}};

// Close returns at once when display is null, so closing before destruction is harmless.
Connection::~Connection() { Close(); }

// On failure, error holds the reason and display is null again, with nothing left bound.
bool Connection::Open(std::string& error) {
  // A null name makes libwayland pick the socket from the environment.
  display = wl_display_connect(nullptr);
  if (!display) {
    error = std::strerror(errno);
    return false;
  }
  registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(registry_, &ConnectionListeners::registry, this);
  // The globals; then the shared-memory formats, outputs and the output order; then the
  // xdg-output descriptions of outputs announced before their manager.
  for (int i = 0; i < 3; ++i) {
    // Three roundtrips are needed. The first delivers the globals. The second delivers the events
    // of objects bound during the first (formats, outputs, order, seat). The third delivers the
    // xdg-output descriptions asked for after the first.
    if (wl_display_roundtrip(display) < 0) {
      error = "the compositor closed the connection at once";
      Close();
      return false;
    }
    // DescribeWithXdg returns for outputs that already have an xdg object or when no manager is
    // bound, so the repeat adds none twice.
    if (i == 0)
      for (auto& o : outputs_) DescribeWithXdg(*o);
  }
  return true;
}

// The outputs go first, then the toplevels and the globals, with the registry last. Flush and
// disconnect follow, and every pointer is then nulled.
void Connection::Close() {
  if (!display) return;
  for (auto& o : outputs_) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    // Release exists from wl_output version 3 and tells the compositor; older outputs can only be
    // destroyed on the client side.
    if (o->version >= 3)
      wl_output_release(o->output);
    else
      wl_output_destroy(o->output);
  }
  outputs_.clear();
  // Reset while the display is still connected, before anything it was bound through goes.
  toplevels_.reset();
  if (outputOrder_) kde_output_order_v1_destroy(outputOrder_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (fractionalScale) wp_fractional_scale_manager_v1_destroy(fractionalScale);
  if (viewporter) wp_viewporter_destroy(viewporter);
  if (layerShell) {
    // Layer shell's destroy request came with version 3; before that, the proxy is only freed
    // locally.
    if (layerShellVersion >= 3)
      zwlr_layer_shell_v1_destroy(layerShell);
    else
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
  }
  if (seat) {
    if (seatVersion >= 5)
      wl_seat_release(seat);
    else
      wl_seat_destroy(seat);
  }
  if (shm) wl_shm_destroy(shm);
  if (compositor) wl_compositor_destroy(compositor);
  if (registry_) wl_registry_destroy(registry_);
  // Sends the queued destroy and release requests before the socket closes.
  wl_display_flush(display);
  wl_display_disconnect(display);
  // With every pointer nulled, a second Close returns at once and Offer reports nothing bound.
  display = nullptr;
  registry_ = nullptr;
  outputOrder_ = nullptr;
  xdgOutputs_ = nullptr;
  fractionalScale = nullptr;
  viewporter = nullptr;
  layerShell = nullptr;
  seat = nullptr;
  shm = nullptr;
  compositor = nullptr;
}

backend::CompositorOffer Connection::Offer() const {
  backend::CompositorOffer offer;
  offer.connected = display != nullptr;
  offer.compositor = compositor != nullptr;
  offer.layerShellVersion = layerShell ? layerShellVersion : 0;
  // ARGB8888 counts only while shm is bound: after Close the flag may still be set, but shm is
  // null.
  offer.argb8888 = shm && argb8888;
  return offer;
}

// Linear search by registry name, returning nullptr when none matches. GlobalRemove relies on that
// to tell outputs from other globals.
Output* Connection::FindOutput(uint32_t id) const {
  for (const auto& o : outputs_)
    if (o->id == id) return o.get();
  return nullptr;
}

Output* Connection::FindOutput(const wl_output* output) const {
  for (const auto& o : outputs_)
    if (o->output == output) return o.get();
  return nullptr;
}

void Connection::Global(void* data, wl_registry* reg, uint32_t name, const char* iface,
                        uint32_t version) {
  auto* c = static_cast<Connection*>(data);
  const auto is = [&](const wl_interface& i) { return std::strcmp(iface, i.name) == 0; };
  // Binds at the lower of the offered version and the highest handled. A layer shell offered at 5
  // binds at 4, and a seat offered at 3 binds at 3.
  const auto bind = [&](const wl_interface& i, uint32_t most) {
    return wl_registry_bind(reg, name, &i, std::min(version, most));
  };
  // A compositor below version 4 is never bound, so Offer reports none.
  if (is(wl_compositor_interface) && !c->compositor && version >= 4) {
    // damage_buffer came with version 4
    c->compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
  } else if (is(wl_shm_interface) && !c->shm) {
    c->shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    wl_shm_add_listener(c->shm, &ConnectionListeners::shm, c);
  } else if (is(zwlr_layer_shell_v1_interface) && !c->layerShell) {
    // The bound version is kept because Close chooses how to destroy the layer shell from it, and
    // Offer reports it.
    c->layerShellVersion = std::min(version, 4u);
    c->layerShell = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, 4));
  } else if (is(wp_viewporter_interface) && !c->viewporter) {
    c->viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
  } else if (is(wp_fractional_scale_manager_v1_interface) && !c->fractionalScale) {
    c->fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
        bind(wp_fractional_scale_manager_v1_interface, 1));
  } else if (is(zxdg_output_manager_v1_interface) && !c->xdgOutputs_) {
    c->xdgOutputs_ =
        static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, 3));
    // Outputs announced before the manager get their xdg objects now; later ones get them in
    // AddOutput.
    for (auto& o : c->outputs_) c->DescribeWithXdg(*o);
  } else if (is(kde_output_order_v1_interface) && !c->outputOrder_) {
    c->outputOrder_ = static_cast<kde_output_order_v1*>(bind(kde_output_order_v1_interface, 1));
    kde_output_order_v1_add_listener(c->outputOrder_, &ConnectionListeners::order, c);
  } else if (is(zwlr_foreign_toplevel_manager_v1_interface) && !c->toplevels_) {
    // Version 2 says which windows are full screen.
    if (version >= 2)
      c->toplevels_ = std::make_unique<Toplevels>(static_cast<zwlr_foreign_toplevel_manager_v1*>(
          bind(zwlr_foreign_toplevel_manager_v1_interface, 3)));
  } else if (is(wl_output_interface)) {
    // Every wl_output global is bound, unlike the single-instance globals above.
    c->AddOutput(name, version);
  } else if (is(wl_seat_interface) && !c->seat) {
    // One seat: the first (a desktop has one; the overlay follows its pointer and keyboard).
    c->seatId_ = name;
    // Capped at 5, the version that brought release; Close and GlobalRemove choose release or
    // destroy from it.
    c->seatVersion = std::min(version, 5u);
    c->seatCapabilities = 0;
    c->seat = static_cast<wl_seat*>(bind(wl_seat_interface, 5));
    wl_seat_add_listener(c->seat, &ConnectionListeners::seat, c);
  }
}

// Removals of globals other than outputs and the bound seat are ignored.
void Connection::GlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* c = static_cast<Connection*>(data);
  // The output is dropped before Changed, so listeners see the list without it.
  if (Output* o = c->FindOutput(name)) {
    c->DropOutput(*o);
    c->Changed();
    return;
  }
  if (c->seat && name == c->seatId_) {
    // Its pointer and keyboard are released first (the host is told with no seat).
    wl_seat* gone = c->seat;
    // Seat is nulled and SeatChanged runs before the proxy goes. The host thus sees no seat while
    // it can still let go of its pointer and keyboard.
    c->seat = nullptr;
    c->seatCapabilities = 0;
    c->SeatChanged();
    if (c->seatVersion >= 5)
      wl_seat_release(gone);
    else
      wl_seat_destroy(gone);
    // A later seat global can then be bound, since Global checks only seat.
    c->seatId_ = 0;
  }
}

void Connection::AddOutput(uint32_t name, uint32_t version) {
  auto o = std::make_unique<Output>();
  o->owner = this;
  o->id = name;
  // Capped at 4; Close and DropOutput pick release or destroy from this stored version.
  o->version = std::min(version, 4u);
  o->output =
      static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, o->version));
  // The listener is added at bind time, so the next roundtrip's description events are not lost.
  wl_output_add_listener(o->output, &ConnectionListeners::output, o.get());
  // Only takes effect when the xdg-output manager is already bound.
  DescribeWithXdg(*o);
  outputs_.push_back(std::move(o));
}

void Connection::DescribeWithXdg(Output& o) {
  if (o.xdg || !xdgOutputs_) return;
  o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
  zxdg_output_v1_add_listener(o.xdg, &ConnectionListeners::xdgOutput, &o);
}

void Connection::DropOutput(Output& o) {
  // Toplevels is told while o.output still names a live proxy.
  if (toplevels_) toplevels_->OutputGone(o.output);
  if (o.xdg) zxdg_output_v1_destroy(o.xdg);
  if (o.version >= 3)
    wl_output_release(o.output);
  else
    wl_output_destroy(o.output);
  // The Output must be in outputs_, as FindOutput found it there; erasing destroys it, so o must
  // not be used afterwards.
  outputs_.erase(
      std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& p) { return p.get() == &o; }));
}

}  // namespace wintrel::wayland
