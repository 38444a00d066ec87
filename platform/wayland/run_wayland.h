// Runs a program on the Wayland compositor a WaylandHost is connected to: the overlay's
// surface made and configured, the window model made with the host, the program run on
// them; its exit code, or 1 when the overlay cannot be shown (said on standard error after
// `name`).
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/wayland/wl_host.h"
#include "platform/window_model/window_model.h"

namespace wintrel::wayland {

inline int RunOnWayland(const char* name, std::unique_ptr<WaylandHost> host,
                        const runtime::ProgramImage& image) {
  std::string error;
  if (!host->Start(error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return 1;
  }
  model::WindowModel model(host->ModelConfig(), *host);
  host->Attach(model);
  return static_cast<int>(runtime::RunProcess(model, image));
}

}  // namespace wintrel::wayland
