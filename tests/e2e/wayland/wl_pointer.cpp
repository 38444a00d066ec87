// Moves and clicks the pointer of a compositor that offers the virtual-pointer protocol
// (wlroots-based ones), for the end-to-end checks:
//   wl_pointer STEP...        the steps, then exit
//   wl_pointer -              steps read from standard input, one a line, each answered
//                             "ok" once the compositor has it (one pointer device held
//                             for as long as the input stays open, as a real mouse is)
// with the steps, done in order:
//   move X Y        the pointer to (X, Y) in the first output's logical coordinates
//   press [BUTTON]  a button down (evdev code; 272, the left one, by default)
//   release [BUTTON]
//   click [BUTTON]  down and up
// Exits 0 once the compositor has received every step, 2 when it lacks the protocol.
#include "wl_client.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <ctime>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Tool {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  uint32_t manager_version = 0;
  zxdg_output_manager_v1* xdg_outputs = nullptr;
  int width = 0, height = 0;  // the output's logical size
  int mode_w = 0, mode_h = 0, scale = 1;
};

uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void bind(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  auto* t = static_cast<Tool*>(data);
  if (std::strcmp(iface, wl_seat_interface.name) == 0 && !t->seat)
    t->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
  if (std::strcmp(iface, wl_output_interface.name) == 0 && !t->output)
    t->output = static_cast<wl_output*>(
        wl_registry_bind(reg, name, &wl_output_interface, version < 2 ? version : 2));
  if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    t->manager_version = version < 2 ? version : 2;
    t->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        reg, name, &zwlr_virtual_pointer_manager_v1_interface, t->manager_version));
  }
  if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0)
    t->xdg_outputs = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(reg, name, &zxdg_output_manager_v1_interface, 2));
}

const wl_registry_listener registry_listener = {bind, [](void*, wl_registry*, uint32_t) {}};

const wl_output_listener output_listener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
      auto* t = static_cast<Tool*>(data);
      if (flags & WL_OUTPUT_MODE_CURRENT) {
        t->mode_w = w;
        t->mode_h = h;
      }
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<Tool*>(data)->scale = factor; },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {}};

const zxdg_output_v1_listener xdg_output_listener = {
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void* data, zxdg_output_v1*, int32_t w, int32_t h) {
      auto* t = static_cast<Tool*>(data);
      t->width = w;
      t->height = h;
    },
    [](void*, zxdg_output_v1*) {}, [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {}};

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) wltest::die("wl_pointer: no Wayland display");
  Tool t;
  wl_registry* reg = wl_display_get_registry(display);
  wl_registry_add_listener(reg, &registry_listener, &t);
  wl_display_roundtrip(display);
  if (!t.manager) wltest::die("wl_pointer: the compositor has no zwlr_virtual_pointer_manager_v1");
  if (!t.output) wltest::die("wl_pointer: no output");
  wl_output_add_listener(t.output, &output_listener, &t);
  if (t.xdg_outputs) {
    zxdg_output_v1* xo = zxdg_output_manager_v1_get_xdg_output(t.xdg_outputs, t.output);
    zxdg_output_v1_add_listener(xo, &xdg_output_listener, &t);
  }
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  if (t.width <= 0 || t.height <= 0) {
    t.width = t.mode_w / (t.scale > 0 ? t.scale : 1);
    t.height = t.mode_h / (t.scale > 0 ? t.scale : 1);
  }
  if (t.width <= 0 || t.height <= 0) wltest::die("wl_pointer: the output has no size");
  // Absolute motion maps onto the first output where the manager can say so, else onto
  // the whole layout (the same with one output at 0,0).
  zwlr_virtual_pointer_v1* pointer =
      t.manager_version >= 2
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(t.manager, t.seat,
                                                                               t.output)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(t.manager, t.seat);
  auto step = [&](std::vector<std::string> const& words, size_t& i) {
    const std::string& what = words[i];
    auto button_arg = [&]() -> uint32_t {
      if (i + 1 < words.size() && std::isdigit(static_cast<unsigned char>(words[i + 1][0])))
        return static_cast<uint32_t>(std::atoi(words[++i].c_str()));
      return BTN_LEFT;
    };
    if (what == "move" && i + 2 < words.size()) {
      const int x = std::atoi(words[i + 1].c_str()), y = std::atoi(words[i + 2].c_str());
      i += 2;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, t.width, t.height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (what == "press" || what == "release" || what == "click") {
      const uint32_t b = button_arg();
      if (what != "release") {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), b, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
      }
      if (what != "press") {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), b, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else {
      return false;
    }
    return wl_display_roundtrip(display) >= 0;
  };
  const char* usage = "usage: wl_pointer [move X Y | press [B] | release [B] | click [B]]... | -";
  if (argc == 2 && std::string(argv[1]) == "-") {
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
      std::vector<std::string> words;
      for (char* w = std::strtok(line, " \t\n"); w; w = std::strtok(nullptr, " \t\n"))
        words.emplace_back(w);
      bool ok = !words.empty();
      for (size_t i = 0; ok && i < words.size(); ++i) ok = step(words, i);
      std::printf("%s\n", ok ? "ok" : "error");
      std::fflush(stdout);
    }
  } else {
    std::vector<std::string> words(argv + 1, argv + argc);
    for (size_t i = 0; i < words.size(); ++i)
      if (!step(words, i)) wltest::die(usage);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
