// The desktop shell's parts of the window model shown through the user's own desktop: the
// model's tray icons as status indicators (with their menus), its message boxes as dialogs.
// It runs on a toolkit with a main loop of its own, which the host waits on together with
// its X connection (PrepareWait before the wait, AfterWait after it). This header includes
// no toolkit header.
#pragma once
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window_model/window_model.h"

namespace wintrel::x11 {

class Shell {
 public:
  virtual ~Shell() = default;
  // Null, with the reason in `why`, when the toolkit cannot start (no display for it) or
  // this build has none.
  static std::unique_ptr<Shell> Start(std::string& why);
  // Follows `model` from now on. Must be called before the others.
  virtual void Attach(model::WindowModel& model) = 0;
  // Brings the icons, menus and dialogs up to date with the model; true when the model was
  // handed something (its loop should look at its queue again).
  virtual bool Sync() = 0;
  // Appends the descriptors the toolkit waits on to `fds` and returns how long it may wait
  // in milliseconds (-1: no limit, 0: it has work now).
  virtual int PrepareWait(std::vector<pollfd>& fds) = 0;
  // After the wait on `fds`: runs what became ready, then Sync. True as for Sync.
  virtual bool AfterWait(const std::vector<pollfd>& fds) = 0;
  // The display is lost and the process ends at once: removes what the shell keeps in the
  // runtime directory without touching the toolkit (which ends the process by itself when it
  // meets a lost display).
  virtual void Abandon() = 0;
};

}  // namespace wintrel::x11
