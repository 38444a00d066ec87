// The native program with its stored window definition cut short by 100 bytes, for the
// check of the fatal path on X11: one message box, then exit code 255.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/runtime/runtime.h"
#include "platform/window_model/window_model.h"
#include "platform/x11/x11_host.h"

int main() {
  std::string error;
  std::unique_ptr<wintrel::x11::X11Host> host = wintrel::x11::X11Host::Open(error);
  if (!host) {
    std::fprintf(stderr, "wintrel-damaged: %s\n", error.c_str());
    return 1;
  }
  wintrel::runtime::ProgramImage image = wintrel::app::WintrelProgram();
  const auto stored = image.windowDefinitions;
  const std::vector<uint8_t> damaged(stored.begin(), stored.end() - 100);
  image.windowDefinitions = damaged;
  wintrel::model::WindowModel model(host->ModelConfig(), *host);
  host->Attach(model);
  return static_cast<int>(wintrel::runtime::RunProcess(model, image));
}
