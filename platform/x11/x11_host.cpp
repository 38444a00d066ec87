// The X11 host: the model's configuration from the display, the idle wait on the X
// connection and the tray's toolkit, and the events sorted to the part that owns them (the
// desktop, the presenter, stacking and focus, input).
#include "platform/x11/x11_host.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desk.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_present.h"
#include "platform/x11/x11_shell.h"
#include "platform/x11/x11_stacking.h"

namespace wintrel::x11 {
namespace {

class Host final : public X11Host {
 public:
  ~Host() override {
    stacking_.reset();
    present_.reset();
    x_.Close();
  }

  bool Connect(std::string& error) {
    if (!x_.Open(error)) return false;
    Display* dpy = x_.dpy;
    if (x_.visual->c_class != TrueColor || (x_.depth != 24 && x_.depth != 32) ||
        x_.visual->red_mask != 0xFF0000 || x_.visual->green_mask != 0xFF00 ||
        x_.visual->blue_mask != 0xFF || ImageByteOrder(dpy) != LSBFirst) {
      error =
          "the X screen's default visual is not 24-bit true colour, which is all the "
          "overlay supports so far";
      return false;
    }
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
      error =
          "the X server has no SHAPE extension: the overlay could not let the desktop "
          "show through, so it is not shown";
      return false;
    }
    shm_ = XShmQueryExtension(dpy);
    // Windows mapped and restacked at the top level, to keep unmanaged overlays above (the
    // desktop's watch below adds to this selection).
    XSelectInput(dpy, x_.root, SubstructureNotifyMask);
    desk_.Watch(x_);
    wm_ = desk_.WindowManagerRuns();
    mono0_ = MonotonicUs();
    // The model's screen is the X screen; its work area the primary monitor's.
    const Rect screen = desk_.ScreenRect();
    config_.screenWidth = screen.Width();
    config_.screenHeight = screen.Height();
    config_.workArea = desk_.WorkArea(screen, std::nullopt);
    // The tick count starts from the system's uptime, as on Windows; the program seeds
    // its random numbers from it.
    config_.startTick = static_cast<uint32_t>(mono0_ / 1000);
    startUs_ = uint64_t{config_.startTick} * 1000;
    return true;
  }

  model::ModelConfig ModelConfig() const override { return config_; }

  void Attach(model::WindowModel& model) override {
    model_ = &model;
    present_ = std::make_unique<Presenter>(x_, model);
    present_->Prepare(shm_, config_.timerGranularityUs);
    present_->SetModes(present_->CanBlend() && desk_.CompositorRuns(), wm_);
    present_->SetDrawnInput(drawnInput_);
    present_->SetProbe(probe_);
    stacking_ = std::make_unique<Stacking>(x_, model, *present_);
    std::string why;
    shell_ = Shell::Start(why);
    // The toolkit sets Xlib's handler of a lost connection (one for the whole process)
    // when it opens its own: ours again, so that the program says why it ends.
    RestoreIoErrorHandler();
    if (shell_)
      shell_->Attach(model);
    else
      std::fprintf(stderr, "wintrel: %s\n", why.c_str());
  }

  void SetProbe(FrameProbe* probe) override {
    probe_ = probe;
    if (present_) present_->SetProbe(probe);
  }

  bool OnXWayland() const override {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(x_.dpy, "XWAYLAND", &opcode, &event, &error);
  }

  void SetDrawnInput(bool on) override { drawnInput_ = on; }

  void Painted(Hwnd topLevel, const Rect& rect) override { present_->Painted(topLevel, rect); }

  // The shell shows the model's own boxes (modal, with their nested loop) as dialogs.
  // Without one a box is written to standard error and taken as answered with OK at once
  // (a fatal error's box then ends the process as it should).
  std::optional<int32_t> HostMessageBox(Hwnd, const ws::GbkText& text, const ws::GbkText& title,
                                        uint32_t) override {
    if (shell_) return std::nullopt;
    std::fprintf(stderr, "wintrel: %s: %s\n", Utf8(title).c_str(), Utf8(text).c_str());
    return ws::IDOK;
  }

  // Waits on the X connection and the shell's toolkit together, until `dueUs` (or the
  // deadline) or until either hands the model something.
  IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t> deadlineUs) override {
    if (deadlineUs && Now() >= *deadlineUs) return IdleResult::kDeadline;
    if (deadlineUs && (!dueUs || *dueUs > *deadlineUs)) dueUs = deadlineUs;
    model_->AdvanceTo(Wait(dueUs));
    return IdleResult::kReady;
  }

 private:
  uint64_t Wait(std::optional<uint64_t> dueUs) {
    present_->Sync();
    uint64_t heldUs = present_->Present(Now());
    present_->UpdateInputShapes();
    if (probe_) Probe();
    bool gave = Events();
    if (shell_) gave |= shell_->Sync();
    for (;;) {
      const uint64_t now = Now();
      const bool done = gave || (dueUs && *dueUs <= now);
      // The toolkit's sources are prepared and checked on every round, also the last one
      // (waiting nothing then), so that it runs however busy the model is.
      if (done && !shell_) return now;
      std::optional<uint64_t> waitUs;  // nothing: until something happens
      if (done)
        waitUs = 0;
      else if (dueUs)
        waitUs = *dueUs - now;
      if (heldUs && !done) waitUs = std::min(waitUs.value_or(UINT64_MAX), heldUs);
      fds_.assign(1, pollfd{ConnectionNumber(x_.dpy), POLLIN, 0});
      if (shell_)
        if (const int ms = shell_->PrepareWait(fds_); ms >= 0)
          waitUs =
              std::min(waitUs.value_or(UINT64_MAX), uint64_t{1000} * static_cast<uint64_t>(ms));
      timespec timeout{};
      if (waitUs) {
        timeout.tv_sec = static_cast<time_t>(*waitUs / 1000000u);
        timeout.tv_nsec = static_cast<long>(*waitUs % 1000000u) * 1000;
      }
      const int r = ppoll(fds_.data(), fds_.size(), waitUs ? &timeout : nullptr, nullptr);
      if (r < 0 && errno != EINTR) {
        std::perror("wintrel: waiting on the X connection");
        _exit(1);
      }
      if (r < 0)
        for (pollfd& f : fds_) f.revents = 0;
      if (shell_) gave |= shell_->AfterWait(fds_);
      gave |= Events();
      heldUs = present_->Present(Now());  // exposures, and pieces held back
      if (done || gave || (dueUs && *dueUs <= Now())) return Now();
    }
  }

  uint64_t Now() const {
    return std::max(model_ ? model_->NowUs() : 0, startUs_ + (MonotonicUs() - mono0_));
  }

  // The probe's turn: the windows shown and the requests counted so far.
  void Probe() {
    shown_.clear();
    for (const auto& [h, o] : present_->Overlays())
      if (o->window) shown_.push_back({h, o->window, o->rect, o->argb, o->keyed, o->keyPixel});
    probe_->Round(shown_, present_->Stats());
  }

  // Handles every queued event; true when the model got input.
  bool Events() {
    bool gave = false;
    // Desktop changes come in bursts (a resize brings several RandR events): each kind is
    // followed once, after the burst.
    bool layoutDue = false, managerDue = false;
    while (XPending(x_.dpy) > 0) {
      XEvent e;
      XNextEvent(x_.dpy, &e);
      if (e.xany.window == x_.root && (e.type == ConfigureNotify || e.type == MapNotify)) {
        if (e.type == ConfigureNotify && !e.xconfigure.override_redirect)
          stacking_->TopLevelChanged(e.xconfigure.window);
        else if (e.type == MapNotify && !e.xmap.override_redirect)
          stacking_->TopLevelChanged(e.xmap.window);
        continue;
      }
      switch (desk_.Handle(e)) {
        case Desk::Change::kCompositor: FollowCompositor(); continue;
        case Desk::Change::kLayout: layoutDue = true; continue;
        case Desk::Change::kWindowManager: managerDue = true; continue;
        case Desk::Change::kNothing: break;
      }
      Overlay* o = present_->ByWindow(e.xany.window);
      if (!o) continue;
      switch (e.type) {
        case Expose:
          o->exposed.push_back({e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                e.xexpose.y + e.xexpose.height});
          break;
        case ReparentNotify:
          if (e.xreparent.window == o->window) present_->FindFrames(*o);
          break;
        case MapNotify: stacking_->Mapped(*o); break;
        case ButtonPress:
          if (e.xbutton.button >= 1 && e.xbutton.button <= 3)
            stacking_->Pressed(*o, e.xbutton.time);
          gave |= HandInput(*model_, e, o->hwnd);
          break;
        case ButtonRelease:
        case MotionNotify:
        case KeyPress:
        case KeyRelease: gave |= HandInput(*model_, e, o->hwnd); break;
        case FocusIn:
        case FocusOut: gave |= stacking_->FocusChanged(*o, e.xfocus); break;
        default: break;
      }
    }
    if (managerDue) FollowWindowManager();
    if (layoutDue && FollowDesk()) gave = true;
    return gave;
  }

  // A window manager started or ended: the windows are made again, managed (a dock above
  // the others) or override-redirect as the case now is.
  void FollowWindowManager() {
    const bool now = desk_.WindowManagerRuns();
    if (now == wm_) return;
    wm_ = now;
    present_->SetModes(present_->Composited(), wm_);
    present_->Remake(false);
    present_->Sync();
  }

  // A compositor started or stopped: every window is made again in the other mode and
  // painted whole.
  void FollowCompositor() {
    const bool now = present_->CanBlend() && desk_.CompositorRuns();
    if (now == present_->Composited()) return;
    present_->SetModes(now, wm_);
    present_->Remake(true);
    present_->Sync();
  }

  // The screen or the work area changed (a resize, monitors added or removed, the window
  // manager's areas, another desktop): the model hears it as on Windows, and its windows
  // follow. The monitor kept is the one nearest the overlay. True when the model was told.
  bool FollowDesk() {
    const Rect screen = desk_.ScreenRect();
    const Rect area = desk_.WorkArea(screen, present_->FirstRect());
    bool told = false;
    if (screen.Width() != model_->GetSystemMetrics(ws::SM_CXSCREEN) ||
        screen.Height() != model_->GetSystemMetrics(ws::SM_CYSCREEN)) {
      model_->SetScreenSize(screen.Width(), screen.Height());
      told = true;
    }
    if (!(area == model_->WorkArea())) {
      model_->SetWorkArea(area);
      told = true;
    }
    return told;
  }

  Connection x_;
  bool shm_ = false;
  bool wm_ = false;
  bool drawnInput_ = false;
  Desk desk_;
  uint64_t mono0_ = 0, startUs_ = 0;
  model::ModelConfig config_;
  model::WindowModel* model_ = nullptr;
  std::unique_ptr<Shell> shell_;  // the tray and the boxes; null without a toolkit
  std::unique_ptr<Presenter> present_;
  std::unique_ptr<Stacking> stacking_;
  std::vector<pollfd> fds_;
  FrameProbe* probe_ = nullptr;
  std::vector<FrameProbe::Shown> shown_;
};

}  // namespace

std::unique_ptr<X11Host> X11Host::Open(std::string& error) {
  auto host = std::make_unique<Host>();
  if (!host->Connect(error)) return nullptr;
  return host;
}

}  // namespace wintrel::x11
