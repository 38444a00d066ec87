// A prototype of the overlay on the layer shell, to settle the Wayland back end's design
// with the end-to-end harness (not part of the program). It makes a layer surface on the
// overlay layer anchored to every edge of its output, draws a few opaque squares (and one
// half-transparent) on ARGB8888 shared-memory buffers that are transparent elsewhere, sets
// the surface's input region to exactly the drawn squares, and redraws one "ticker" square
// on every frame callback (damage only there, two buffers reused). It reports on standard
// output:
//   globals layer_shell=V viewporter=0|1 fractional_scale=0|1 seat=V
//   configure SERIAL WIDTH HEIGHT
//   square X Y SIZE       (for each drawn square, surface coordinates, after each configure)
//   enter X Y | leave | button X Y BUTTON pressed|released
//   keyboard enter | keyboard leave | key CODE pressed|released
//   interactivity none|exclusive|on_demand
//   frames N              (frame callbacks so far, every second)
//   esc ignored (modifiers held) | exit esc | closed
// and ends with 0 on a plain Esc.
//   usage: layer_proto [--zone Z] [--keyboard none|exclusive|on_demand|click|click-on-demand]
//                      [--hold S]
//                      [--panel HEIGHT] [--layer background|bottom|top|overlay]
// --keyboard click: no keyboard until a button is pressed on a drawn pixel, then exclusive
// until S seconds (--hold, 5 by default) have passed with the pointer off the drawn pixels
// and no key pressed. --keyboard click-on-demand: no keyboard until a button is pressed on a
// drawn pixel, then on_demand until the same moment as with click. In both, the overlay gives
// the keyboard up at once when it loses it (keyboard leave). --panel: an opaque bar along the top
// edge that reserves its height (an exclusive zone), to see what the overlay's own zone covers.
#include "wl_client.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>

#include <ctime>
#include <cstring>
#include <string>
#include <vector>

using wltest::say;

namespace {

struct Square {
  int x, y, size;
  uint32_t colour;  // premultiplied ARGB
};

double now_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Proto {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  uint32_t seat_version = 0;
  zwlr_layer_shell_v1* shell = nullptr;
  uint32_t shell_version = 0;
  bool viewporter = false, fractional = false;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wltest::ShmBuffer buffers[2];
  int generation = 0;                  // the layout's; a buffer drawn for an older one is redone
  int drawn_generation[2] = {-1, -1};  // per buffer
  int width = 0, height = 0;
  std::vector<Square> squares;
  Square ticker{};
  bool frame_pending = false;
  long frames = 0;
  bool panel = false;
  int panel_height = 0;
  int zone = -1;
  std::string keyboard_mode = "click";
  double hold = 5;
  uint32_t interactivity = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
  bool pointer_inside = false;
  double release_at = 0;  // click mode: when to give the keyboard back (0: not pending)
  double px = 0, py = 0;
  int modifier_keys = 0;  // held Ctrl/Shift/Alt keys
  uint32_t modifier_mask = 0;
  bool quit = false;
  int exit_code = 0;

  void layout() {
    ++generation;
    squares.clear();
    if (panel) {
      squares.push_back({0, 0, 0, 0xFF303030u});
      return;
    }
    const uint32_t pale = 0xFFE8F0FFu;
    squares.push_back({width / 4, height / 3, 48, pale});
    squares.push_back({width / 2, height / 2, 48, pale});
    squares.push_back({3 * width / 4, 2 * height / 3, 48, pale});
    squares.push_back({4, 4, 24, pale});                              // top-left corner
    squares.push_back({width - 28, height - 28, 24, pale});           // bottom-right corner
    squares.push_back({width / 3, 3 * height / 4, 48, 0x80747880u});  // half transparent
    ticker = {width / 2, height / 4, 32, 0xFFFFFFFFu};
    for (const Square& s : squares) say("square %d %d %d", s.x, s.y, s.size);
    say("square %d %d %d", ticker.x, ticker.y, ticker.size);
  }

  void fill(wltest::ShmBuffer& b, int x, int y, int w, int h, uint32_t c) {
    for (int r = y; r < y + h && r < b.height; ++r)
      for (int col = x; col < x + w && col < b.width; ++col)
        b.pixels[static_cast<size_t>(r) * b.width + col] = c;
  }

  void set_input_region() {
    wl_region* region = wl_compositor_create_region(compositor);
    if (panel) {
      wl_region_add(region, 0, 0, width, height);
    } else {
      for (const Square& s : squares) wl_region_add(region, s.x, s.y, s.size, s.size);
      wl_region_add(region, ticker.x, ticker.y, ticker.size, ticker.size);
    }
    wl_surface_set_input_region(surface, region);
    wl_region_destroy(region);
  }

  // Draws into a free buffer (the full layout where that buffer has not got it yet, else
  // the ticker alone), damages what changed and commits with a frame callback.
  void paint() {
    int i = buffers[0].busy ? 1 : 0;
    if (buffers[i].busy) return;  // both held by the compositor: the next frame will do
    wltest::ShmBuffer& b = buffers[i];
    if (!b.buffer || b.width != width || b.height != height) {
      b.destroy();
      b.create(shm, width, height, WL_SHM_FORMAT_ARGB8888);
      drawn_generation[i] = -1;
    }
    const bool full = drawn_generation[i] != generation;
    if (full) {
      std::memset(b.pixels, 0, b.size);
      if (panel)
        fill(b, 0, 0, width, height, squares[0].colour);
      else
        for (const Square& s : squares) fill(b, s.x, s.y, s.size, s.size, s.colour);
      drawn_generation[i] = generation;
    }
    if (!panel) {
      const uint32_t shade = (frames % 2) ? 0xFFFFFFFFu : 0xFFC0D0E0u;
      fill(b, ticker.x, ticker.y, ticker.size, ticker.size, shade);
    }
    wl_surface_attach(surface, b.buffer, 0, 0);
    if (full)
      wl_surface_damage_buffer(surface, 0, 0, width, height);
    else
      wl_surface_damage_buffer(surface, ticker.x, ticker.y, ticker.size, ticker.size);
    b.busy = true;
    if (!panel) {
      static const wl_callback_listener frame_listener = {
          [](void* data, wl_callback* cb, uint32_t) {
            wl_callback_destroy(cb);
            auto* p = static_cast<Proto*>(data);
            p->frame_pending = false;
            ++p->frames;
            p->paint();
          }};
      wl_callback_add_listener(wl_surface_frame(surface), &frame_listener, this);
      frame_pending = true;
    }
    wl_surface_commit(surface);
  }

  void set_interactivity(uint32_t mode) {
    if (mode == interactivity) return;
    interactivity = mode;
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, mode);
    wl_surface_commit(surface);
    say("interactivity %s", mode == 0 ? "none" : mode == 1 ? "exclusive" : "on_demand");
  }
};

void bind(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  auto* p = static_cast<Proto*>(data);
  auto is = [&](const wl_interface& i) { return std::strcmp(iface, i.name) == 0; };
  auto take = [&](const wl_interface& i, uint32_t most) {
    return wl_registry_bind(reg, name, &i, version < most ? version : most);
  };
  if (is(wl_compositor_interface))
    p->compositor = static_cast<wl_compositor*>(take(wl_compositor_interface, 4));
  if (is(wl_shm_interface)) p->shm = static_cast<wl_shm*>(take(wl_shm_interface, 1));
  if (is(wl_seat_interface) && !p->seat) {
    p->seat_version = version < 5 ? version : 5;
    p->seat = static_cast<wl_seat*>(take(wl_seat_interface, 5));
  }
  if (is(zwlr_layer_shell_v1_interface)) {
    p->shell_version = version < 4 ? version : 4;
    p->shell = static_cast<zwlr_layer_shell_v1*>(take(zwlr_layer_shell_v1_interface, 4));
  }
  if (is(wp_viewporter_interface)) p->viewporter = true;
  if (is(wp_fractional_scale_manager_v1_interface)) p->fractional = true;
}

const wl_registry_listener registry_listener = {bind, [](void*, wl_registry*, uint32_t) {}};

const zwlr_layer_surface_v1_listener layer_listener = {
    [](void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
      auto* p = static_cast<Proto*>(data);
      zwlr_layer_surface_v1_ack_configure(l, serial);
      say("configure %u %u %u", serial, w, h);
      if (static_cast<int>(w) != p->width || static_cast<int>(h) != p->height) {
        p->width = static_cast<int>(w);
        p->height = static_cast<int>(h);
        p->layout();
        p->set_input_region();
        p->paint();
      } else if (!p->frame_pending) {
        p->paint();
      } else {
        wl_surface_commit(p->surface);
      }
    },
    [](void* data, zwlr_layer_surface_v1*) {
      auto* p = static_cast<Proto*>(data);
      say("closed");
      p->quit = true;
      p->exit_code = 3;
    }};

const wl_pointer_listener pointer_listener = {
    [](void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
      auto* p = static_cast<Proto*>(data);
      p->px = wl_fixed_to_double(x);
      p->py = wl_fixed_to_double(y);
      p->pointer_inside = true;
      say("enter %d %d", static_cast<int>(p->px), static_cast<int>(p->py));
    },
    [](void* data, wl_pointer*, uint32_t, wl_surface*) {
      auto* p = static_cast<Proto*>(data);
      p->pointer_inside = false;
      if (p->keyboard_mode.rfind("click", 0) == 0 &&
          p->interactivity != ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE)
        p->release_at = now_s() + p->hold;
      say("leave");
    },
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* p = static_cast<Proto*>(data);
      p->px = wl_fixed_to_double(x);
      p->py = wl_fixed_to_double(y);
    },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      auto* p = static_cast<Proto*>(data);
      const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
      say("button %d %d %u %s", static_cast<int>(p->px), static_cast<int>(p->py), button,
          pressed ? "pressed" : "released");
      if (pressed && p->keyboard_mode == "click") {
        p->release_at = 0;
        p->set_interactivity(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
      }
      if (pressed && p->keyboard_mode == "click-on-demand") {
        p->release_at = 0;
        p->set_interactivity(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
      }
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {}};

bool is_modifier(uint32_t key) {
  switch (key) {
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return true;
    default: return false;
  }
}

const wl_keyboard_listener keyboard_listener = {
    [](void*, wl_keyboard*, uint32_t, int fd, uint32_t) { close(fd); },
    [](void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
      static_cast<Proto*>(data)->modifier_keys = 0;
      say("keyboard enter");
    },
    [](void* data, wl_keyboard*, uint32_t, wl_surface*) {
      // Another window took the keyboard: in the click modes the overlay gives up its
      // claim at once.
      auto* p = static_cast<Proto*>(data);
      say("keyboard leave");
      if (p->keyboard_mode.rfind("click", 0) == 0) {
        p->release_at = 0;
        p->set_interactivity(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
      }
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
      auto* p = static_cast<Proto*>(data);
      const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
      say("key %u %s", key, pressed ? "pressed" : "released");
      if (is_modifier(key)) p->modifier_keys += pressed ? 1 : (p->modifier_keys > 0 ? -1 : 0);
      if (p->release_at > 0) p->release_at = now_s() + p->hold;
      if (key == KEY_ESC && pressed) {
        // Shift, Control and Alt (Mod1) in the default keymap's order; Lock and NumLock
        // (Mod2) do not count.
        const uint32_t held = p->modifier_mask & (1u << 0 | 1u << 2 | 1u << 3);
        if (p->modifier_keys > 0 || held) {
          say("esc ignored (modifiers held)");
        } else {
          say("exit esc");
          p->quit = true;
        }
      }
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t, uint32_t, uint32_t) {
      static_cast<Proto*>(data)->modifier_mask = depressed;
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {}};

const wl_seat_listener seat_listener = {
    [](void* data, wl_seat* seat, uint32_t caps) {
      // Devices come and go (virtual ones with the tools that make them): the objects
      // follow the seat's capabilities.
      auto* p = static_cast<Proto*>(data);
      const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
      const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
      if (pointer && !p->pointer) {
        p->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p->pointer, &pointer_listener, p);
      } else if (!pointer && p->pointer) {
        wl_pointer_release(p->pointer);
        p->pointer = nullptr;
      }
      if (keyboard && !p->keyboard) {
        p->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(p->keyboard, &keyboard_listener, p);
      } else if (!keyboard && p->keyboard) {
        wl_keyboard_release(p->keyboard);
        p->keyboard = nullptr;
      }
    },
    [](void*, wl_seat*, const char*) {}};

uint32_t layer_of(const std::string& name) {
  if (name == "background") return ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
  if (name == "bottom") return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
  if (name == "top") return ZWLR_LAYER_SHELL_V1_LAYER_TOP;
  return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
}

}  // namespace

int main(int argc, char** argv) {
  Proto p;
  std::string layer_name = "overlay";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--zone" && more)
      p.zone = std::atoi(argv[++i]);
    else if (a == "--keyboard" && more)
      p.keyboard_mode = argv[++i];
    else if (a == "--hold" && more)
      p.hold = std::atof(argv[++i]);
    else if (a == "--panel" && more) {
      p.panel = true;
      p.panel_height = std::atoi(argv[++i]);
    } else if (a == "--layer" && more)
      layer_name = argv[++i];
    else
      wltest::die(
          "usage: layer_proto [--zone Z] [--keyboard none|exclusive|on_demand|click] "
          "[--hold S] [--panel HEIGHT] [--layer NAME]");
  }
  p.display = wl_display_connect(nullptr);
  if (!p.display) wltest::die("layer_proto: no Wayland display");
  wl_registry* reg = wl_display_get_registry(p.display);
  wl_registry_add_listener(reg, &registry_listener, &p);
  wl_display_roundtrip(p.display);
  say("globals layer_shell=%u viewporter=%d fractional_scale=%d seat=%u", p.shell_version,
      p.viewporter, p.fractional, p.seat_version);
  if (!p.compositor || !p.shm) wltest::die("layer_proto: no wl_compositor or wl_shm");
  if (!p.shell) wltest::die("layer_proto: the compositor offers no zwlr_layer_shell_v1");
  if ((p.keyboard_mode == "on_demand" || p.keyboard_mode == "click-on-demand") &&
      p.shell_version < 4)
    wltest::die("layer_proto: on_demand needs zwlr_layer_shell_v1 version 4");
  if (p.seat) wl_seat_add_listener(p.seat, &seat_listener, &p);

  p.surface = wl_compositor_create_surface(p.compositor);
  p.layer = zwlr_layer_shell_v1_get_layer_surface(
      p.shell, p.surface, nullptr,
      p.panel ? static_cast<uint32_t>(ZWLR_LAYER_SHELL_V1_LAYER_TOP) : layer_of(layer_name),
      p.panel ? "wintrel-proto-panel" : "wintrel-proto");
  zwlr_layer_surface_v1_add_listener(p.layer, &layer_listener, &p);
  const uint32_t sides = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
  if (p.panel) {
    zwlr_layer_surface_v1_set_anchor(p.layer, sides | ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP);
    zwlr_layer_surface_v1_set_size(p.layer, 0, p.panel_height);
    zwlr_layer_surface_v1_set_exclusive_zone(p.layer, p.panel_height);
  } else {
    zwlr_layer_surface_v1_set_anchor(
        p.layer, sides | ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    zwlr_layer_surface_v1_set_size(p.layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(p.layer, p.zone);
    uint32_t mode = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    if (p.keyboard_mode == "exclusive")
      mode = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    if (p.keyboard_mode == "on_demand")
      mode = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
    p.interactivity = mode;
    zwlr_layer_surface_v1_set_keyboard_interactivity(p.layer, mode);
    say("interactivity %s", mode == 0 ? "none" : mode == 1 ? "exclusive" : "on_demand");
  }
  wl_surface_commit(p.surface);

  double next_report = now_s() + 1;
  while (!p.quit) {
    while (wl_display_prepare_read(p.display) != 0) wl_display_dispatch_pending(p.display);
    if (wl_display_flush(p.display) < 0) break;
    const double now = now_s();
    double until = next_report;
    if (p.release_at > 0 && p.release_at < until) until = p.release_at;
    pollfd fd{wl_display_get_fd(p.display), POLLIN, 0};
    const int wait_ms = until > now ? static_cast<int>((until - now) * 1000) + 1 : 0;
    if (poll(&fd, 1, wait_ms) > 0) {
      if (wl_display_read_events(p.display) < 0) break;
    } else {
      wl_display_cancel_read(p.display);
    }
    if (wl_display_dispatch_pending(p.display) < 0) break;
    if (now_s() >= next_report) {
      if (!p.panel) say("frames %ld", p.frames);
      next_report += 1;
    }
    if (p.release_at > 0 && now_s() >= p.release_at && !p.pointer_inside) {
      p.release_at = 0;
      p.set_interactivity(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    }
  }
  const int err = wl_display_get_error(p.display);
  if (err) {
    std::fprintf(stderr, "layer_proto: the connection failed (error %d)\n", err);
    return 4;
  }
  wl_display_disconnect(p.display);
  return p.exit_code;
}
