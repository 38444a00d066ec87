// The native program with its stored window definition cut short by 100 bytes, for the
// check of the fatal path on X11: one message box, then exit code 255.
#include <cstdint>
#include <vector>

#include "app/program.h"
#include "platform/x11/run_x11.h"

int main() {
  wintrel::runtime::ProgramImage image = wintrel::app::WintrelProgram();
  const auto stored = image.windowDefinitions;
  const std::vector<uint8_t> damaged(stored.begin(), stored.end() - 100);
  image.windowDefinitions = damaged;
  return wintrel::x11::RunOnX11("wintrel-damaged", image);
}
