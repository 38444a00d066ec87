// The Wayland host: the model's configuration from the overlay's output and surface, the
// idle wait on the compositor's connection and the tray's toolkit, the outputs followed,
// and the end when the compositor goes.
#include "platform/wayland/wl_host.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/busy_rule.h"
#include "platform/wayland/output_choice.h"
#include "platform/wayland/wl_connection.h"
#include "platform/wayland/wl_input.h"
#include "platform/wayland/wl_present.h"
#include "platform/x11/real_clock_host.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_shell.h"

namespace wintrel::wayland {
namespace {

// How long the compositor has to configure the overlay's first surface.
constexpr uint64_t kConfigureDeadlineUs = 5000000;

class Host final : public WaylandHost {
 public:
  Host() {
    std::string error;
    if (!c_.Open(error)) error_ = error;
  }

  ~Host() override {
    input_.reset();
    present_.reset();
    if (sync_) wl_callback_destroy(sync_);
    shell_.reset();
    c_.Close();
  }

  backend::CompositorOffer Offer() const override {
    backend::CompositorOffer offer = c_.Offer();
    offer.error = error_;
    return offer;
  }

  bool Start(std::string& error) override {
    const backend::CompositorOffer offer = Offer();
    if (!offer.connected) {
      error = "cannot connect to the Wayland compositor: " + error_;
      return false;
    }
    if (!c_.compositor || !c_.shm || !c_.argb8888 || !c_.layerShell) {
      error = !c_.compositor ? "the Wayland compositor offers no wl_compositor of version 4"
              : !c_.layerShell
                  ? "the Wayland compositor offers no layer shell (zwlr_layer_shell_v1)"
                  : "the Wayland compositor offers no ARGB8888 shared-memory buffers";
      return false;
    }
    present_ = std::make_unique<Presenter>(c_);
    input_ = std::make_unique<Input>(c_, *present_, c_.layerShellVersion);
    c_.outputsChanged = [this] {
      outputsDue_ = true;
      windowsDue_ = true;  // the windows' outputs are named by the outputs' ids
    };
    if (c_.Windows()) c_.Windows()->changed = [this] { windowsDue_ = true; };
    c_.seatChanged = [this] { input_->SeatChanged(); };
    input_->SeatChanged();
    present_->Make(ChosenOutput(std::nullopt));
    // The surface's size (the work area) comes with its first configure.
    const uint64_t until = MonotonicUs() + kConfigureDeadlineUs;
    while (!present_->Configured()) {
      if (present_->TakeClosed()) {
        error = "the Wayland compositor closed the overlay's surface at once";
        return false;
      }
      const uint64_t now = MonotonicUs();
      if (now >= until) {
        error = "the Wayland compositor did not configure the overlay's surface within 5 s";
        return false;
      }
      if (wl_display_flush(c_.display) < 0 && errno != EAGAIN) Lost();
      pollfd fd{wl_display_get_fd(c_.display), POLLIN, 0};
      while (wl_display_prepare_read(c_.display) != 0)
        if (wl_display_dispatch_pending(c_.display) < 0) Lost();
      if (poll(&fd, 1, static_cast<int>((until - now) / 1000) + 1) > 0) {
        if (wl_display_read_events(c_.display) < 0) Lost();
      } else {
        wl_display_cancel_read(c_.display);
      }
      if (wl_display_dispatch_pending(c_.display) < 0) Lost();
    }
    present_->TakeResized();
    outputsDue_ = false;
    mono0_ = MonotonicUs();
    const Size area = *present_->Configured();
    const Size screen = ScreenSize();
    config_.screenWidth = screen.width;
    config_.screenHeight = screen.height;
    config_.workArea = Rect{0, 0, area.width, area.height};
    startUs_ = x11::StartFromUptime(config_, mono0_);
    return true;
  }

  model::ModelConfig ModelConfig() const override { return config_; }

  void Attach(model::WindowModel& model) override {
    model_ = &model;
    present_->Attach(model);
    present_->SetTick(config_.timerGranularityUs);
    input_->Attach(model);
    std::string why;
    shell_ = x11::Shell::Start(why);
    if (shell_)
      shell_->Attach(model);
    else
      std::fprintf(stderr, "wintrel: %s\n", why.c_str());
  }

  void Painted(Hwnd topLevel, const Rect& rect) override { present_->Painted(topLevel, rect); }

  std::optional<int32_t> HostMessageBox(Hwnd, const ws::GbkText& text, const ws::GbkText& title,
                                        uint32_t) override {
    return x11::BoxWithoutShell(shell_.get(), text, title);
  }

  IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t> deadlineUs) override {
    return x11::IdleOnRealClock(*model_, Now(), dueUs, deadlineUs,
                                [this](std::optional<uint64_t> until) { return Wait(until); });
  }

 private:
  uint64_t Now() const {
    return std::max(model_ ? model_->NowUs() : 0, startUs_ + (MonotonicUs() - mono0_));
  }

  // Waits on the compositor's connection and the shell's toolkit together, until `dueUs`
  // or until either hands the model something. The compositor's events are read as its
  // client library asks (prepare, poll, read or cancel, dispatch); what paints changed
  // goes out when the compositor asks for a frame.
  uint64_t Wait(std::optional<uint64_t> dueUs) {
    present_->Sync();
    uint64_t heldUs = present_->Present(Now());
    bool gave = Dispatch();
    if (shell_) gave |= shell_->Sync();
    wl_display* d = c_.display;
    for (;;) {
      const uint64_t now = Now();
      bool done = gave || (dueUs && *dueUs <= now);
      // The toolkit's sources are prepared and checked on every round, also the last one
      // (waiting nothing then), so that it runs however busy the model is.
      if (done && !shell_) return now;
      while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) Lost();
        gave |= AfterEvents();
      }
      done |= gave;
      bool writing = false;
      if (wl_display_flush(d) < 0) {
        if (errno != EAGAIN) {
          wl_display_cancel_read(d);
          Lost();
        }
        writing = true;  // the socket is full: wait until it takes more
      }
      std::optional<uint64_t> waitUs = x11::RoundWaitUs(done, now, dueUs, heldUs);
      if (const std::optional<uint64_t> rule = input_->DueUs(); rule && !done) {
        const uint64_t mono = MonotonicUs();
        waitUs = std::min(waitUs.value_or(UINT64_MAX), *rule > mono ? *rule - mono : 0);
      }
      if (const std::optional<uint64_t> look = NextBusyLookUs(facts_); look && !done) {
        const uint64_t mono = MonotonicUs();
        waitUs = std::min(waitUs.value_or(UINT64_MAX), *look > mono ? *look - mono : 0);
      }
      fds_.assign(
          1, pollfd{wl_display_get_fd(d), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0});
      if (x11::PollWithShell(shell_.get(), fds_, waitUs) < 0) {
        wl_display_cancel_read(d);
        std::perror("wintrel: waiting on the Wayland compositor");
        End(1);
      }
      // Ours first: the toolkit's own connection to the same compositor ends the process
      // at once when it finds it closed, and the compositor's end is ours to report.
      if (fds_[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(d) < 0) Lost();
      } else {
        wl_display_cancel_read(d);
        connectionReadUs_ = MonotonicUs();  // nothing was waiting in it
        if (ToolkitHungUp()) LostIfClosed();
      }
      if (wl_display_dispatch_pending(d) < 0) Lost();
      gave |= AfterEvents();
      if (shell_) gave |= shell_->AfterWait(fds_);
      heldUs = present_->Present(Now());  // a frame callback may have come, or its tick
      if (done || gave || (dueUs && *dueUs <= Now())) return Now();
    }
  }

  // Events already read; true when the model got something.
  bool Dispatch() {
    wl_display* d = c_.display;
    while (wl_display_prepare_read(d) != 0)
      if (wl_display_dispatch_pending(d) < 0) Lost();
    pollfd fd{wl_display_get_fd(d), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP))) {
      if (wl_display_read_events(d) < 0) Lost();
    } else {
      wl_display_cancel_read(d);
      connectionReadUs_ = MonotonicUs();
    }
    if (wl_display_dispatch_pending(d) < 0) Lost();
    return AfterEvents();
  }

  // What the events just dispatched changed; true when the model was told something.
  bool AfterEvents() {
    bool gave = input_->TakeHanded();
    input_->Tick(MonotonicUs());
    if (present_->TakeClosed()) Closed();
    if (outputsDue_) FollowOutputs();
    if (closeCheckDue_) gave |= CheckClosed();
    if (present_->TakeResized()) gave |= FollowSize();
    gave |= LookBusy();
    return gave;
  }

  // ---- the user busy elsewhere

  // Whether the user is busy where the snow should not be seen, from the other programs'
  // windows and the overlay's frames (busy_rule.h); the model told of a change. For a
  // full-screen window the overlay's surface goes altogether (no layer surface above the
  // window, nothing for the compositor to compose or to hit-test) and comes back when it
  // ends; while the compositor shows the overlay no more it stays, its frame's answer
  // awaited: that answer is what says it is shown again. True when the model was told.
  bool LookBusy() {
    if (!model_) return false;
    if (windowsDue_) {
      windowsDue_ = false;
      facts_.toplevels.clear();
      if (c_.Windows())
        facts_.toplevels = c_.Windows()->States([this](const wl_output* o) {
          const Output* out = c_.FindOutput(o);
          return out ? out->id : 0u;
        });
    }
    facts_.overlayOutput = aside_ ? asideOutput_ : present_->OutputId();
    facts_.frameAwaitedSinceUs = present_->FrameAwaitedSinceUs();
    facts_.connectionReadUs = connectionReadUs_;
    const Busy now = UserBusy(facts_);
    if (now == Busy::kFullScreen && !aside_ && present_->Made()) {
      asideOutput_ = present_->OutputId();
      aside_ = true;
      present_->Drop();
      input_->SurfaceGone();
    } else if (now != Busy::kFullScreen && aside_) {
      aside_ = false;
      if (Output* o = ChosenOutput(asideOutput_)) present_->Make(o);
    }
    const bool busy = now != Busy::kNo;
    if (busy == model_->UserBusy()) return false;
    model_->SetUserBusy(busy);
    return true;
  }

  // ---- outputs

  // The output the overlay goes to, `current` while it lasts.
  Output* ChosenOutput(std::optional<uint32_t> current) const {
    std::vector<OutputFacts> facts;
    for (const auto& o : c_.Outputs()) facts.push_back({o->id, o->name, o->done});
    const std::optional<size_t> i = ChooseOutput(facts, c_.OutputOrder(), current);
    return i ? c_.Outputs()[*i].get() : nullptr;
  }

  Size ScreenSize() const {
    const Size area = present_->Configured().value_or(Size{});
    const Output* o = present_->OutputId() ? c_.FindOutput(*present_->OutputId()) : nullptr;
    const Size out = o ? o->Logical() : area;
    return {std::max(out.width, area.width), std::max(out.height, area.height)};
  }

  // Outputs came, went or changed: the overlay stays on its output while it lasts (its
  // scale followed); gone, it moves to the one the rule chooses.
  void FollowOutputs() {
    outputsDue_ = false;
    if (closeCheckDue_) return;  // decided when the compositor has said all it had to
    if (aside_) {
      // No surface while the user is busy: the output it comes back to is chosen again.
      const Output* o = ChosenOutput(asideOutput_);
      asideOutput_ = o ? std::optional<uint32_t>(o->id) : std::nullopt;
      return;
    }
    if (present_->Made()) {
      const std::optional<uint32_t> id = present_->OutputId();
      if (!id) return;  // the compositor's choice: nothing to follow
      if (const Output* o = c_.FindOutput(*id)) {
        present_->SetOutputScale(o->scale);
        if (model_ && present_->Configured()) FollowSize();
        return;
      }
    }
    Output* next = ChosenOutput(present_->OutputId());
    if (present_->Made()) {
      present_->Drop();
      input_->SurfaceGone();
    }
    if (next) present_->Make(next);
  }

  // The compositor closed the overlay's surface: when its output went away it is made
  // again on another; otherwise the compositor ended it, and the program ends as after a
  // close from the system. Which of the two is known once the compositor has answered a
  // round trip (the output's removal, if any, comes before).
  void Closed() {
    closedOn_ = present_->OutputId();
    present_->Drop();
    input_->SurfaceGone();
    if (sync_) wl_callback_destroy(sync_);
    sync_ = wl_display_sync(c_.display);
    static const wl_callback_listener listener = {[](void* data, wl_callback* cb, uint32_t) {
      auto* h = static_cast<Host*>(data);
      wl_callback_destroy(cb);
      h->sync_ = nullptr;
      h->closeCheckDue_ = true;
    }};
    wl_callback_add_listener(sync_, &listener, this);
    closePending_ = true;
  }

  bool CheckClosed() {
    closeCheckDue_ = false;
    if (!closePending_) return false;
    closePending_ = false;
    if (closedOn_ && !c_.FindOutput(*closedOn_)) {
      FollowOutputs();
      return false;
    }
    if (!model_) return false;
    for (Hwnd h : model_->TopLevelWindows(false)) model_->PostMessage(h, ws::WM_CLOSE, 0, 0);
    return true;
  }

  // The overlay's output or its surface changed size: the model hears it as on Windows
  // (its maximised windows follow). True when the model was told.
  bool FollowSize() {
    if (!model_ || !present_->Configured()) return false;
    const Size area = *present_->Configured();
    const Size screen = ScreenSize();
    bool told = false;
    if (screen.width != model_->GetSystemMetrics(ws::SM_CXSCREEN) ||
        screen.height != model_->GetSystemMetrics(ws::SM_CYSCREEN)) {
      model_->SetScreenSize(screen.width, screen.height);
      told = true;
    }
    const Rect work{0, 0, area.width, area.height};
    if (!(work == model_->WorkArea())) {
      model_->SetWorkArea(work);
      told = true;
    }
    return told;
  }

  // ---- the end

  // Whether a descriptor of the toolkit reported its peer gone.
  bool ToolkitHungUp() const {
    for (size_t i = 1; i < fds_.size(); ++i)
      if (fds_[i].revents & (POLLHUP | POLLERR)) return true;
    return false;
  }

  // The toolkit saw a peer go: if that was the compositor, ours goes too within moments
  // (looked at once a second at most: a toolkit's peer may also stay gone).
  void LostIfClosed() {
    const uint64_t now = MonotonicUs();
    if (now - hangUpCheckedUs_ < 1000000) return;
    hangUpCheckedUs_ = now;
    pollfd fd{wl_display_get_fd(c_.display), POLLIN, 0};
    if (poll(&fd, 1, 200) > 0 && (fd.revents & (POLLHUP | POLLERR))) Lost();
  }

  // The connection failed: the compositor went, or refused a request. Nothing can be
  // shown any more; the process ends with 1 after saying why, leaving nothing behind.
  [[noreturn]] void Lost() {
    const int err = wl_display_get_error(c_.display);
    const wl_interface* iface = nullptr;
    uint32_t id = 0;
    const uint32_t code =
        err == EPROTO ? wl_display_get_protocol_error(c_.display, &iface, &id) : 0;
    if (err == EPROTO)
      std::fprintf(stderr,
                   "wintrel: the Wayland compositor refused a request of the overlay (%s@%u, "
                   "error %u): the snow ends\n",
                   iface ? iface->name : "?", id, code);
    else
      std::fprintf(stderr, "wintrel: the Wayland compositor has gone (%s): the snow ends\n",
                   std::strerror(err ? err : EPIPE));
    End(1);
  }

  [[noreturn]] void End(int code) {
    x11::Shell::RemoveLeftovers();
    std::fflush(stderr);
    _exit(code);
  }

  Connection c_;
  std::string error_;
  std::unique_ptr<Presenter> present_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<x11::Shell> shell_;  // the tray and the boxes; null without a toolkit
  model::ModelConfig config_;
  model::WindowModel* model_ = nullptr;
  uint64_t mono0_ = 0, startUs_ = 0;
  bool outputsDue_ = false;
  wl_callback* sync_ = nullptr;
  bool closePending_ = false, closeCheckDue_ = false;
  std::optional<uint32_t> closedOn_;
  uint64_t hangUpCheckedUs_ = 0;
  std::vector<pollfd> fds_;
  BusyFacts facts_;
  bool windowsDue_ = true;
  uint64_t connectionReadUs_ = 0;  // when the connection was last found with nothing unread
  bool aside_ = false;             // the surface dropped for a full-screen window
  std::optional<uint32_t> asideOutput_;
};

}  // namespace

std::unique_ptr<WaylandHost> WaylandHost::Connect() { return std::make_unique<Host>(); }

}  // namespace wintrel::wayland
