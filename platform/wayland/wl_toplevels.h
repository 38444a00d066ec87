// The other programs' toplevel windows, as a wlroots compositor lists them through its
// foreign-toplevel management protocol: each window's state (activated, full screen,
// minimized) and the outputs it is on, applied at each description's `done`. Only read:
// none of the protocol's requests that change a window is sent. Part of the Wayland back
// end; includes the client library.
#pragma once
#include <wayland-client.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/wayland/busy_rule.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace wintrel::wayland {

class Toplevels {
 public:
  // Takes the bound manager; its windows are announced from now on.
  explicit Toplevels(zwlr_foreign_toplevel_manager_v1* manager);
  ~Toplevels();
  Toplevels(const Toplevels&) = delete;
  Toplevels& operator=(const Toplevels&) = delete;

  // The windows as last described, their outputs as registry names through `idOf` (an
  // output it no longer knows, 0, is left out).
  std::vector<ToplevelState> States(const std::function<uint32_t(const wl_output*)>& idOf) const;
  // An output went: no window is on it any more (its proxy may be reused).
  void OutputGone(const wl_output* output);

  // Told when a description was completed or a window closed; set by the host.
  std::function<void()> changed;

 private:
  struct Handle {
    Toplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    ToplevelState pending, state;  // outputs unused here: kept as proxies below
    std::vector<const wl_output*> pendingOutputs, outputs;
  };
  friend struct ToplevelListeners;
  void Closed(Handle* h);

  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace wintrel::wayland
