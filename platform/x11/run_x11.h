// Runs a program on the user's X display: the X11 host opened, the window model made with
// it, the program run on them; its exit code, or 1 when the display cannot be used (said on
// standard error after `name`). `probe` is a test build's (null in the program). Under
// XWayland (`xwayland`, or the server says so) the overlays take input at their drawn
// pixels only.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/window_model/window_model.h"
#include "platform/x11/x11_host.h"

namespace wintrel::x11 {

inline int RunOnX11(const char* name, const runtime::ProgramImage& image,
                    FrameProbe* probe = nullptr, bool xwayland = false) {
  std::string error;
  std::unique_ptr<X11Host> host = X11Host::Open(error);
  if (!host) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return 1;
  }
  host->SetProbe(probe);
  host->SetDrawnInput(xwayland || host->OnXWayland());
  model::WindowModel model(host->ModelConfig(), *host);
  host->Attach(model);
  return static_cast<int>(runtime::RunProcess(model, image));
}

}  // namespace wintrel::x11
