// What the hosts of the window model on the real clock (the X11 and the Wayland one) do
// alike: the frame of an idle wait, and a message box where no shell shows it.
#pragma once
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/window_model/model_host.h"
#include "platform/window_model/window_model.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_shell.h"

namespace wintrel::x11 {

// The model's tick count starts from the system's uptime (`monoUs`, the monotonic clock's
// reading at the start), as on Windows; the program seeds its random numbers from it.
// Returns the model's time at the start.
inline uint64_t StartFromUptime(model::ModelConfig& config, uint64_t monoUs) {
  config.startTick = static_cast<uint32_t>(monoUs / 1000);
  return uint64_t{config.startTick} * 1000;
}

// An idle wait until the model's next due time or the loop's deadline, whichever comes
// first: `wait(until)` waits (or comes back earlier with something for the model) and
// returns the model's time then, which the model's clock is moved to. `now` is the model's
// time at the call.
template <class Wait>
model::ModelHost::IdleResult IdleOnRealClock(model::WindowModel& model, uint64_t now,
                                             std::optional<uint64_t> dueUs,
                                             std::optional<uint64_t> deadlineUs, Wait&& wait) {
  if (deadlineUs && now >= *deadlineUs) return model::ModelHost::IdleResult::kDeadline;
  if (deadlineUs && (!dueUs || *dueUs > *deadlineUs)) dueUs = deadlineUs;
  model.AdvanceTo(wait(dueUs));
  return model::ModelHost::IdleResult::kReady;
}

// The shell shows the model's own boxes (modal, with their nested loop) as dialogs: nothing
// to do here then. Without one a box is written to standard error and taken as answered
// with OK at once (a fatal error's box then ends the process as it should).
inline std::optional<int32_t> BoxWithoutShell(const Shell* shell, const ws::GbkText& text,
                                              const ws::GbkText& title) {
  if (shell) return std::nullopt;
  std::fprintf(stderr, "wintrel: %s: %s\n", X11Host::Utf8(title).c_str(),
               X11Host::Utf8(text).c_str());
  return ws::IDOK;
}

// How long a round of a host's wait may last: nothing when the model has something now
// (`done`), else until its due time (nothing: until something happens), and no longer than
// `heldUs` when pixels are held back for a later tick.
inline std::optional<uint64_t> RoundWaitUs(bool done, uint64_t now, std::optional<uint64_t> dueUs,
                                           uint64_t heldUs) {
  if (done) return 0;
  std::optional<uint64_t> waitUs;
  if (dueUs) waitUs = *dueUs - now;
  if (heldUs) waitUs = std::min(waitUs.value_or(UINT64_MAX), heldUs);
  return waitUs;
}

// Waits on `fds` (the host's own descriptors) and the shell's toolkit together, for at most
// `waitUs` (nothing: until something happens), less when the toolkit has a timeout of its
// own. ppoll's result; an interrupted wait comes back with no event.
inline int PollWithShell(Shell* shell, std::vector<pollfd>& fds, std::optional<uint64_t> waitUs) {
  if (shell)
    if (const int ms = shell->PrepareWait(fds); ms >= 0)
      waitUs = std::min(waitUs.value_or(UINT64_MAX), uint64_t{1000} * static_cast<uint64_t>(ms));
  timespec timeout{};
  if (waitUs) {
    timeout.tv_sec = static_cast<time_t>(*waitUs / 1000000u);
    timeout.tv_nsec = static_cast<long>(*waitUs % 1000000u) * 1000;
  }
  const int r = ppoll(fds.data(), fds.size(), waitUs ? &timeout : nullptr, nullptr);
  if (r < 0 && errno == EINTR) {
    for (pollfd& f : fds) f.revents = 0;
    return 0;
  }
  return r;
}

}  // namespace wintrel::x11
