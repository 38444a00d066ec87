// A Wayland window for the end-to-end checks to put beneath the overlay: an xdg_toplevel in
// one colour that reports on standard output what reaches it, so that a test can tell
// which clicks and keys pass through the overlay, and whether it has the keyboard:
//   ready
//   configure WIDTH HEIGHT
//   enter X Y            (the pointer entered, surface coordinates)
//   leave
//   button X Y BUTTON pressed|released   (evdev button code, e.g. 272 for the left one)
//   keyboard enter | keyboard leave
//   key CODE pressed|released            (evdev key code, e.g. 1 for Esc)
//   usage: wl_probe RRGGBB [WIDTH HEIGHT] [APP_ID]
// (no size: the compositor chooses; 800x600 where it leaves the choice to the client)
#include "wl_client.h"
#include "xdg-shell-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cstring>
#include <string>

using wltest::say;

namespace {

struct Probe {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wm = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wltest::ShmBuffer buffer;
  uint32_t colour = 0xFF808080u;
  int want_w = 0, want_h = 0;  // asked for on the command line
  int next_w = 0, next_h = 0;  // from the last toplevel configure
  double px = 0, py = 0;
  bool ready = false;
  bool closed = false;

  void draw(int w, int h) {
    if (buffer.buffer && (buffer.width != w || buffer.height != h)) buffer.destroy();
    if (!buffer.buffer) buffer.create(shm, w, h, WL_SHM_FORMAT_XRGB8888);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) buffer.pixels[i] = colour;
    wl_surface_attach(surface, buffer.buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, w, h);
    wl_surface_commit(surface);
  }
};

void bind(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  auto* p = static_cast<Probe*>(data);
  auto is = [&](const wl_interface& i) { return std::strcmp(iface, i.name) == 0; };
  auto take = [&](const wl_interface& i, uint32_t most) {
    return wl_registry_bind(reg, name, &i, version < most ? version : most);
  };
  if (is(wl_compositor_interface))
    p->compositor = static_cast<wl_compositor*>(take(wl_compositor_interface, 4));
  if (is(wl_shm_interface)) p->shm = static_cast<wl_shm*>(take(wl_shm_interface, 1));
  if (is(wl_seat_interface) && !p->seat)
    p->seat = static_cast<wl_seat*>(take(wl_seat_interface, 5));
  if (is(xdg_wm_base_interface)) p->wm = static_cast<xdg_wm_base*>(take(xdg_wm_base_interface, 2));
}

const wl_registry_listener registry_listener = {bind, [](void*, wl_registry*, uint32_t) {}};

const xdg_wm_base_listener wm_listener = {
    [](void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }};

const xdg_surface_listener xsurface_listener = {[](void* data, xdg_surface* xs, uint32_t serial) {
  auto* p = static_cast<Probe*>(data);
  xdg_surface_ack_configure(xs, serial);
  const int w = p->next_w > 0 ? p->next_w : (p->want_w > 0 ? p->want_w : 800);
  const int h = p->next_h > 0 ? p->next_h : (p->want_h > 0 ? p->want_h : 600);
  say("configure %d %d", w, h);
  p->draw(w, h);
  if (!p->ready) {
    p->ready = true;
    say("ready");
  }
}};

const xdg_toplevel_listener toplevel_listener = {
    [](void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
      auto* p = static_cast<Probe*>(data);
      p->next_w = w;
      p->next_h = h;
    },
    [](void* data, xdg_toplevel*) { static_cast<Probe*>(data)->closed = true; },
    [](void*, xdg_toplevel*, int32_t, int32_t) {}, [](void*, xdg_toplevel*, wl_array*) {}};

const wl_pointer_listener pointer_listener = {
    [](void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
      auto* p = static_cast<Probe*>(data);
      p->px = wl_fixed_to_double(x);
      p->py = wl_fixed_to_double(y);
      say("enter %d %d", static_cast<int>(p->px), static_cast<int>(p->py));
    },
    [](void*, wl_pointer*, uint32_t, wl_surface*) { say("leave"); },
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* p = static_cast<Probe*>(data);
      p->px = wl_fixed_to_double(x);
      p->py = wl_fixed_to_double(y);
    },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      auto* p = static_cast<Probe*>(data);
      say("button %d %d %u %s", static_cast<int>(p->px), static_cast<int>(p->py), button,
          state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {}};

const wl_keyboard_listener keyboard_listener = {
    [](void*, wl_keyboard*, uint32_t, int fd, uint32_t) { close(fd); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { say("keyboard enter"); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*) { say("keyboard leave"); },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
      say("key %u %s", key, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {}};

void Release(wl_pointer* d) { wl_pointer_release(d); }
void Release(wl_keyboard* d) { wl_keyboard_release(d); }

// A device of the seat follows its capability: got (and listened to) when it comes,
// released when it goes.
template <class Device, class Get>
void Follow(bool offered, Device*& device, Get get) {
  if (offered && !device) {
    device = get();
  } else if (!offered && device) {
    Release(device);
    device = nullptr;
  }
}

const wl_seat_listener seat_listener = {
    [](void* data, wl_seat* seat, uint32_t caps) {
      // Devices come and go (virtual ones with the tools that make them): the objects
      // follow the seat's capabilities.
      auto* p = static_cast<Probe*>(data);
      Follow(caps & WL_SEAT_CAPABILITY_POINTER, p->pointer, [&] {
        wl_pointer* d = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(d, &pointer_listener, p);
        return d;
      });
      Follow(caps & WL_SEAT_CAPABILITY_KEYBOARD, p->keyboard, [&] {
        wl_keyboard* d = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(d, &keyboard_listener, p);
        return d;
      });
    },
    [](void*, wl_seat*, const char*) {}};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) wltest::die("usage: wl_probe RRGGBB [WIDTH HEIGHT] [APP_ID]");
  Probe p;
  p.colour = wltest::parse_rgb(argv[1]);
  if (argc >= 4) {
    p.want_w = std::atoi(argv[2]);
    p.want_h = std::atoi(argv[3]);
  }
  const char* app_id = argc >= 5 ? argv[4] : "wintrel-probe";
  p.display = wl_display_connect(nullptr);
  if (!p.display) wltest::die("wl_probe: no Wayland display");
  wl_registry* reg = wl_display_get_registry(p.display);
  wl_registry_add_listener(reg, &registry_listener, &p);
  wl_display_roundtrip(p.display);
  if (!p.compositor || !p.shm || !p.wm) wltest::die("wl_probe: the compositor lacks a global");
  xdg_wm_base_add_listener(p.wm, &wm_listener, nullptr);
  if (p.seat) wl_seat_add_listener(p.seat, &seat_listener, &p);
  p.surface = wl_compositor_create_surface(p.compositor);
  p.xsurface = xdg_wm_base_get_xdg_surface(p.wm, p.surface);
  xdg_surface_add_listener(p.xsurface, &xsurface_listener, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xsurface);
  xdg_toplevel_add_listener(p.toplevel, &toplevel_listener, &p);
  xdg_toplevel_set_app_id(p.toplevel, app_id);
  xdg_toplevel_set_title(p.toplevel, app_id);
  wl_surface_commit(p.surface);
  while (!p.closed && wl_display_dispatch(p.display) != -1) {
  }
  say("closed");
  return 0;
}
