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
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/real_clock_host.h"
#include "platform/x11/x11_busy.h"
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
    busy_.reset();
    stacking_.reset();
    present_.reset();
    x_.Close();
  }

  bool Connect(std::string& error) {
    if (!x_.Open(error)) return false;
    Display* dpy = x_.dpy;
    if (!x_.ChooseVisuals(error)) return false;
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
      error =
          "the X server has no SHAPE extension: the overlay could not let the desktop "
          "show through, so it is not shown";
      return false;
    }
    shm_ = XShmQueryExtension(dpy);
    // Windows made, shown, restacked and gone at the top level, to keep the overlays in
    // their place in the stack (the desktop's watch below adds to this selection).
    XSelectInput(dpy, x_.root, SubstructureNotifyMask);
    desk_.Watch(x_);
    desk_.WindowManagerRuns();  // its check window watched
    // The desktop's scale, read once: the model runs at its logical pixels.
    const char* gdkScale = std::getenv("GDK_SCALE");
    const char* resources = XResourceManagerString(dpy);
    desk_.SetScale(DesktopScale(gdkScale ? std::optional<std::string_view>(gdkScale) : std::nullopt,
                                resources ? resources : ""));
    mono0_ = MonotonicUs();
    // The model's screen is the primary monitor, its work area that monitor's.
    desk0_ = desk_.Model(desk_.ScreenRect());
    config_.screenWidth = desk0_.width;
    config_.screenHeight = desk0_.height;
    config_.workArea = desk0_.workArea;
    monitor_ = desk0_.monitor;
    startUs_ = StartFromUptime(config_, mono0_);
    return true;
  }

  model::ModelConfig ModelConfig() const override { return config_; }

  void Attach(model::WindowModel& model) override {
    model_ = &model;
    present_ = std::make_unique<Presenter>(x_, model);
    present_->Prepare(shm_, config_.timerGranularityUs);
    present_->SetPlacement(desk0_.origin, desk0_.scale);
    present_->SetComposited(present_->CanBlend() && desk_.CompositorRuns());
    present_->SetDrawnInput(drawnInput_);
    present_->SetProbe(probe_);
    stacking_ = std::make_unique<Stacking>(x_, model, *present_);
    stacking_->Start();
    present_->SetBeforeMap([this](Overlay& o) { stacking_->KeepInPlace(&o); });
    busy_ = std::make_unique<Busy>(x_, *stacking_);
    busy_->Start();
    deskLookedUs_ = MonotonicUs();
    Watch();  // busy from the start: the program's first look at it hides what it shows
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
    if (probe_ && probe_->StartTick()) {
      config_.startTick = *probe_->StartTick();
      startUs_ = uint64_t{config_.startTick} * 1000;
    }
    if (present_) present_->SetProbe(probe);
  }

  bool OnXWayland() const override {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(x_.dpy, "XWAYLAND", &opcode, &event, &error);
  }

  void SetDrawnInput(bool on) override { drawnInput_ = on; }

  void Painted(Hwnd topLevel, const Rect& rect) override { present_->Painted(topLevel, rect); }

  std::optional<int32_t> HostMessageBox(Hwnd, const ws::GbkText& text, const ws::GbkText& title,
                                        uint32_t) override {
    return BoxWithoutShell(shell_.get(), text, title);
  }

  // Waits on the X connection and the shell's toolkit together, until `dueUs` (or the
  // deadline) or until either hands the model something.
  IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t> deadlineUs) override {
    return IdleOnRealClock(*model_, Now(), dueUs, deadlineUs,
                           [this](std::optional<uint64_t> until) { return Wait(until); });
  }

 private:
  uint64_t Wait(std::optional<uint64_t> dueUs) {
    if (probe_ && probe_->StopClockAtMs()) return VirtualWait(dueUs);
    present_->Sync();
    uint64_t heldUs = present_->Present(Now());
    present_->UpdateInputShapes();
    if (probe_) Probe();
    bool gave = Events();
    gave |= Watch();
    if (shell_) gave |= shell_->Sync();
    for (;;) {
      const uint64_t now = Now();
      const bool done = gave || (dueUs && *dueUs <= now);
      // The toolkit's sources are prepared and checked on every round, also the last one
      // (waiting nothing then), so that it runs however busy the model is.
      if (done && !shell_) return now;
      std::optional<uint64_t> waitUs = RoundWaitUs(done, now, dueUs, heldUs);
      // The looks no event tells of (monitors set by clients, the display's power): the
      // only wakeups while the model's clock is held.
      if (!done) waitUs = std::min(waitUs.value_or(UINT64_MAX), WatchDueUs());
      fds_.assign(1, pollfd{ConnectionNumber(x_.dpy), POLLIN, 0});
      if (PollWithShell(shell_.get(), fds_, waitUs) < 0) {
        std::perror("wintrel: waiting on the X connection");
        _exit(1);
      }
      if (shell_) gave |= shell_->AfterWait(fds_);
      gave |= Events();
      gave |= Watch();
      heldUs = present_->Present(Now());  // exposures, and pieces held back
      // Its sync may have read events into Xlib's queue, which the wait would not see.
      if (QLength(x_.dpy) > 0) gave |= Events();
      if (done || gave || (dueUs && *dueUs <= Now())) return Now();
    }
  }

  // A test build's virtual clock (FrameProbe::StopClockAtMs): straight on to the next due
  // time until the stop, then the model's pixels all sent and a wait in real time.
  uint64_t VirtualWait(std::optional<uint64_t> dueUs) {
    const uint64_t stopUs = startUs_ + uint64_t{*probe_->StopClockAtMs()} * 1000;
    const uint64_t now = model_->NowUs();
    const bool stopped = !dueUs || *dueUs > stopUs;
    present_->Sync();
    present_->Present(stopped ? now + 1000000 : now);  // at the stop, nothing held back
    Probe();
    Events();
    Watch();
    if (shell_) shell_->Sync();
    fds_.assign(1, pollfd{ConnectionNumber(x_.dpy), POLLIN, 0});
    int ms = stopped ? 20 : 0;
    if (shell_)
      if (const int glib = shell_->PrepareWait(fds_); glib >= 0) ms = std::min(ms, glib);
    timespec timeout{0, static_cast<long>(ms) * 1000000};
    const int r = ppoll(fds_.data(), fds_.size(), &timeout, nullptr);
    if (r < 0)
      for (pollfd& f : fds_) f.revents = 0;
    if (shell_) shell_->AfterWait(fds_);
    Events();
    return stopped ? now : *dueUs;
  }

  // What is looked at now and then rather than told by events: monitors set by a client
  // (every kDeskLookUs), and whether the user is busy elsewhere (after the events that may
  // change it, and the display's power now and then). True when the model was told.
  bool Watch() {
    bool told = false;
    const uint64_t now = MonotonicUs();
    if (now - deskLookedUs_ >= kDeskLookUs) {
      deskLookedUs_ = now;
      if (desk_.MonitorsChanged()) told |= FollowDesk();
    }
    monitorRects_.clear();
    for (const Monitor& m : desk_.LastMonitors()) monitorRects_.push_back(m.rect);
    const bool busy = busy_->Look(now, monitor_, monitorRects_);
    if (busy != model_->UserBusy()) {
      model_->SetUserBusy(busy);
      told = true;
    }
    return told;
  }

  // Microseconds until the next look of Watch is due.
  uint64_t WatchDueUs() const {
    const uint64_t now = MonotonicUs();
    uint64_t due = deskLookedUs_ + kDeskLookUs;
    if (const auto poll = busy_->NextPollUs()) due = std::min(due, *poll);
    return due > now ? due - now : 0;
  }

  uint64_t Now() const {
    if (probe_ && probe_->StopClockAtMs()) return model_ ? model_->NowUs() : startUs_;
    return std::max(model_ ? model_->NowUs() : 0, startUs_ + (MonotonicUs() - mono0_));
  }

  // The probe's turn: the windows shown and the requests counted so far.
  void Probe() {
    shown_.clear();
    for (const auto& [h, o] : present_->Overlays())
      if (o->window) shown_.push_back({h, o->window, o->rect, o->argb, o->keyed, o->keyPixel});
    PresentStats stats = present_->Stats();
    stats.restacks = stacking_->Restacks();
    probe_->Round(shown_, stats);
  }

  // Handles every queued event; true when the model got input.
  bool Events() {
    bool gave = false;
    // Desktop changes come in bursts (a resize brings several RandR events, a window moved
    // many restacks): each kind is followed once, after the burst.
    bool layoutDue = false, stackDue = false, settled = false;
    for (;;) {
      if (XPending(x_.dpy) == 0) {
        // A press seen by the watch of the whole screen: the overlay's own press, if it
        // was one, is sent with it; after a round trip it is in the queue.
        if (!stacking_->RawPressPending() || settled) break;
        settled = true;
        XSync(x_.dpy, False);
        continue;
      }
      XEvent e;
      XNextEvent(x_.dpy, &e);
      if (stacking_->TakeRawPress(e)) continue;
      if (e.xany.window == x_.root && e.type >= CreateNotify && e.type <= CirculateNotify &&
          e.type != MapRequest && e.type != ConfigureRequest && e.type != ResizeRequest &&
          e.type != GravityNotify) {
        stackDue |= stacking_->FollowTopLevel(e);
        busy_->StackChanged();
        // Panels shown or gone change a work area made of their struts.
        if (desk_.FromStruts() &&
            (e.type == MapNotify || e.type == UnmapNotify || e.type == DestroyNotify))
          layoutDue = true;
        continue;
      }
      busy_->Handle(e);
      switch (desk_.Handle(e)) {
        case Desk::Change::kCompositor: FollowCompositor(); continue;
        case Desk::Change::kLayout: layoutDue = true; continue;
        case Desk::Change::kWindowManager:
          // A window manager's start or end may change the work area.
          desk_.WindowManagerRuns();
          layoutDue = true;
          continue;
        case Desk::Change::kNothing: break;
      }
      Overlay* o = present_->ByWindow(e.xany.window);
      if (!o) continue;
      switch (e.type) {
        case Expose:
          o->exposed.push_back({e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                e.xexpose.y + e.xexpose.height});
          break;
        case MapNotify: gave |= stacking_->Mapped(*o); break;
        case ReparentNotify:
          if (o->managed) present_->FindFrames(*o);
          break;
        case ButtonPress:
          if (e.xbutton.button >= 1 && e.xbutton.button <= 3)
            stacking_->Pressed(*o, e.xbutton.time);
          gave |= HandInput(*model_, e, o->hwnd, present_->Origin(), present_->Scale());
          break;
        case ButtonRelease:
        case MotionNotify:
        case KeyPress:
        case KeyRelease:
          gave |= HandInput(*model_, e, o->hwnd, present_->Origin(), present_->Scale());
          break;
        case FocusIn:
        case FocusOut: gave |= stacking_->FocusChanged(*o, e.xfocus); break;
        default: break;
      }
    }
    if (stackDue) stacking_->KeepInPlace();
    stacking_->Settle();
    if (layoutDue && FollowDesk()) gave = true;
    return gave;
  }

  // A compositor started or stopped: every window is made again in the other mode and
  // painted whole; the one that had the keyboard hands it on to the one made for it.
  void FollowCompositor() {
    const bool now = present_->CanBlend() && desk_.CompositorRuns();
    if (now == present_->Composited()) return;
    present_->SetComposited(now);
    present_->Remake(stacking_->FocusedOverlay());
    present_->Sync();
  }

  // The screen or the work area changed (a resize, monitors added, removed or moved, the
  // window manager's areas, another desktop): the model hears it as on Windows, and its
  // windows follow; a primary monitor moved on the X screen takes them with it. True when
  // the model was told.
  bool FollowDesk() {
    const ModelDesk d = desk_.Model(desk_.ScreenRect());
    bool told = false;
    if (d.width != model_->GetSystemMetrics(ws::SM_CXSCREEN) ||
        d.height != model_->GetSystemMetrics(ws::SM_CYSCREEN)) {
      model_->SetScreenSize(d.width, d.height);
      told = true;
    }
    if (!(d.workArea == model_->WorkArea())) {
      model_->SetWorkArea(d.workArea);
      told = true;
    }
    monitor_ = d.monitor;
    if (!(d.origin == present_->Origin())) {
      present_->SetPlacement(d.origin, d.scale);
      present_->Sync();
    }
    return told;
  }

  Connection x_;
  bool shm_ = false;
  bool drawnInput_ = false;
  Desk desk_;
  ModelDesk desk0_;  // at the start
  Rect monitor_;     // the overlay's monitor on the X screen
  std::vector<Rect> monitorRects_;
  std::unique_ptr<Busy> busy_;
  // Monitors are looked at every kDeskLookUs besides the events that tell of them.
  static constexpr uint64_t kDeskLookUs = 2000000;
  uint64_t deskLookedUs_ = 0;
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
