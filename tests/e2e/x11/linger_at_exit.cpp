// A library to preload into a program for the end-to-end checks of what it removes when it
// ends: the process stays a while after its own end (WINTREL_TEST_LINGER_MS, after every
// exit handler of the program's and its libraries' own), before the system closes its
// connections and windows for it. What the program removed itself (its tray icon, its
// StatusNotifierItem) is gone while the process still lives; what it left to the system
// is not.
#include <time.h>

#include <cstdlib>

namespace {

void Linger() {
  const char* ms = std::getenv("WINTREL_TEST_LINGER_MS");
  const long n = ms ? std::strtol(ms, nullptr, 10) : 0;
  if (n <= 0) return;
  timespec t{n / 1000, (n % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Registered before the program's own handlers, so that it runs after all of them.
[[gnu::constructor]] void Register() { std::atexit(Linger); }

}  // namespace
