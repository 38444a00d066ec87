// What the end-to-end checks' own Wayland clients share: the globals they bind and
// shared-memory buffers. Test code only: every failure ends the process with a message.
#pragma once

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wltest {

[[noreturn]] inline void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

// Prints one line on standard output at once (the checks read it while the client runs).
template <typename... A>
void say(const char* fmt, A... a) {
  std::printf(fmt, a...);
  std::printf("\n");
  std::fflush(stdout);
}

// A wl_buffer over its own shared memory, ARGB8888 (premultiplied alpha) or XRGB8888.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  size_t size = 0;
  bool busy = false;  // attached and not yet released by the compositor

  void create(wl_shm* shm, int w, int h, uint32_t format) {
    width = w;
    height = h;
    size = static_cast<size_t>(w) * h * 4;
    const int fd = memfd_create("wltest-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) die("no shared memory");
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) die("mmap failed");
    pixels = static_cast<uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener listener = {
        [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }};
    wl_buffer_add_listener(buffer, &listener, this);
  }

  void destroy() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, size);
    buffer = nullptr;
    pixels = nullptr;
  }
};

inline uint32_t parse_rgb(const char* hex) {
  return 0xFF000000u | static_cast<uint32_t>(std::strtoul(hex, nullptr, 16));
}

}  // namespace wltest
