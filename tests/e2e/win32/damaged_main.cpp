// The program with its stored window definition cut short by 100 bytes, for the check of
// the fatal path on the real window system: one message box, then exit code -1.
#include <cstdint>
#include <vector>

#include "app/program.h"
#include "platform/runtime/runtime.h"
#include "platform/win32/win32_window_system.h"

int main() {
  wintrel::runtime::ProgramImage image = wintrel::app::WintrelProgram();
  const auto stored = image.windowDefinitions;
  const std::vector<uint8_t> damaged(stored.begin(), stored.end() - 100);
  image.windowDefinitions = damaged;
  wintrel::win32::Win32WindowSystem ws;
  return static_cast<int>(wintrel::runtime::RunProcess(ws, image));
}
