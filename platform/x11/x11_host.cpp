// The X11 host: translation between the window model and the X server.
#include "platform/x11/x11_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <set>
#include <vector>

#include "platform/x11/key_shape.h"
#include "platform/x11/pieces.h"
#include "platform/x11/x11_desk.h"
#include "platform/x11/x11_shell.h"

namespace wintrel::x11 {
namespace {

using ws::Hwnd;
using ws::Rect;

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// A lost connection cannot be recovered from: say so and end, rather than hang or dump.
int OnIoError(Display*) {
  static const char kMessage[] = "wintrel: the connection to the X display was lost\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1);
}

// Errors of requests that may fail (a stale window, shared memory refused) are recorded
// while a Trap is alive; any other error is reported and ignored.
int gTrapDepth = 0;
bool gTrapped = false;
int OnError(Display* dpy, XErrorEvent* e) {
  if (gTrapDepth > 0) {
    gTrapped = true;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  std::fprintf(stderr, "wintrel: X error: %s (request %d.%d)\n", text, e->request_code,
               e->minor_code);
  return 0;
}
struct Trap {
  Display* dpy;
  explicit Trap(Display* d) : dpy(d) {
    XSync(dpy, False);
    ++gTrapDepth;
    gTrapped = false;
  }
  // Whether a request since the trap was set failed.
  bool Failed() {
    XSync(dpy, False);
    return gTrapped;
  }
  ~Trap() { --gTrapDepth; }
};

int32_t VirtualKey(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int32_t>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int32_t>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int32_t>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return ws::VK_F1 + static_cast<int32_t>(k - XK_F1);
  switch (k) {
    case XK_Escape: return ws::VK_ESCAPE;
    case XK_Return:
    case XK_KP_Enter: return ws::VK_RETURN;
    case XK_Tab: return ws::VK_TAB;
    case XK_space: return 0x20;
    case XK_BackSpace: return 0x08;
    case XK_Shift_L:
    case XK_Shift_R: return ws::VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return ws::VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return ws::VK_MENU;
    default: return 0;
  }
}

// One shown top-level window of the model.
// Two ways to show it: with a compositing manager a 32-bit window whose key pixels are sent
// as alpha 0 (premultiplied: 0x00000000) and whose input shape is kept near the pointer;
// without one a 24-bit window cut to the key's runs by its bounding shape.
struct Overlay {
  Hwnd hwnd = 0;
  Window window = 0;
  bool argb = false;
  bool managed = false;  // by the window manager (else override-redirect)
  Rect rect;             // screen
  bool keyed = false;
  uint32_t keyPixel = 0;  // 0x00RRGGBB
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool usesShm = false;
  uint32_t* pixels = nullptr;  // the window's pixels as last sent, rect-sized
  KeyShape shape;              // 24-bit windows: the runs of their bounding shape
  bool shapeDirty = false;
  std::vector<Rect> dirty;    // to compose and send, window coordinates
  std::vector<Rect> exposed;  // to send again as they are
  bool presented = false;     // pixels were sent, on the timers' tick presentedTick
  uint64_t presentedTick = 0;
  bool focusGiven = false;
  bool mapped = false;            // shown by the server
  uint64_t mapAskedUs = 0;        // when it was last asked to be shown
  std::vector<XRectangle> input;  // the input shape last set (32-bit windows)
  bool inputSet = false;
  // The windows a window manager put around it (its frame), each with the offset of the
  // overlay's origin in it: they get the overlay's input shape too.
  std::vector<std::pair<Window, XPoint>> frames;
  std::vector<uint32_t> handed;  // what the model composed, kept for the readback check only
};

// The readback check, for tests: with WINTREL_X11_READBACK=<file>, each SIGUSR1 makes the
// host hold painting, read the screen over its windows and compare it with what the model
// composed, appending a line to <file>.
volatile sig_atomic_t gReadbackAsked = 0;
void OnReadbackSignal(int) { gReadbackAsked = 1; }

class Host final : public X11Host {
 public:
  ~Host() override {
    for (auto& [h, o] : overlays_) Drop(*o);
    if (gc_) XFreeGC(dpy_, gc_);
    if (argbGc_) XFreeGC(dpy_, argbGc_);
    if (argbColormap_) XFreeColormap(dpy_, argbColormap_);
    if (dpy_) XCloseDisplay(dpy_);
  }

  bool Connect(std::string& error) {
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
      const char* name = std::getenv("DISPLAY");
      error = name && *name ? std::string("cannot open the X display ") + name
                            : std::string("no X display: DISPLAY is not set");
      return false;
    }
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    if (visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32) ||
        visual_->red_mask != 0xFF0000 || visual_->green_mask != 0xFF00 ||
        visual_->blue_mask != 0xFF || ImageByteOrder(dpy_) != LSBFirst) {
      error =
          "the X screen's default visual is not 24-bit true colour, which is all the "
          "overlay supports so far";
      return false;
    }
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(dpy_, &shapeEvent, &shapeError)) {
      error =
          "the X server has no SHAPE extension: the overlay could not let the desktop "
          "show through, so it is not shown";
      return false;
    }
    shm_ = XShmQueryExtension(dpy_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    for (auto& [name, atom] : atoms_) atom = XInternAtom(dpy_, name, False);
    // Windows mapped and restacked at the top level, to keep unmanaged overlays above (the
    // desktop's watch below adds to this selection).
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    desk_.Watch(dpy_, screen_);
    wm_ = WindowManagerRuns();
    PrepareArgb();
    if (const char* file = std::getenv("WINTREL_X11_READBACK"); file && *file) {
      readbackFile_ = file;
      desktop_ = ReadScreen(Rect{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)});
      signal(SIGUSR1, OnReadbackSignal);
    }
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
    std::string why;
    shell_ = Shell::Start(why);
    // The toolkit sets Xlib's handler of a lost connection (one for the whole process)
    // when it opens its own: ours again, so that the program says why it ends.
    XSetIOErrorHandler(OnIoError);
    if (shell_)
      shell_->Attach(model);
    else
      std::fprintf(stderr, "wintrel: %s\n", why.c_str());
  }

  void Painted(Hwnd topLevel, const Rect& rect) override {
    auto it = overlays_.find(topLevel);
    if (it != overlays_.end()) it->second->dirty.push_back(rect);
  }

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
    SyncWindows();
    uint64_t heldUs = Present();
    UpdateInputShapes();
    if (gReadbackAsked) {
      gReadbackAsked = 0;
      Readback();
    }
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
      fds_.assign(1, pollfd{ConnectionNumber(dpy_), POLLIN, 0});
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
      heldUs = Present();  // exposures, and pieces held back
      if (done || gave || (dueUs && *dueUs <= Now())) return Now();
    }
  }

  uint64_t Now() const {
    return std::max(model_ ? model_->NowUs() : 0, startUs_ + (MonotonicUs() - mono0_));
  }

  // A format-32 property of a window that may be gone meanwhile.
  std::optional<std::vector<unsigned long>> Cardinals(Window w, Atom property, Atom type) {
    Trap trap(dpy_);
    auto values = WindowProperty32(dpy_, w, property, type);
    if (trap.Failed()) return std::nullopt;
    return values;
  }

  // Whether a window manager runs: the root names a check window that names itself. The
  // check window is watched (a manager may name it before it is complete, and may end
  // without a word), so that each change is looked at again.
  bool WindowManagerRuns() {
    wmCheck_ = 0;
    const auto onRoot = Cardinals(root_, Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!onRoot || onRoot->empty()) return false;
    const Window check = static_cast<Window>((*onRoot)[0]);
    {
      Trap trap(dpy_);
      XSelectInput(dpy_, check, StructureNotifyMask | PropertyChangeMask);
      if (trap.Failed()) return false;  // gone already
    }
    wmCheck_ = check;
    const auto onChild = Cardinals(check, Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return onChild && !onChild->empty() && (*onChild)[0] == check;
  }

  // A window manager started or ended: the windows are made again, managed (a dock above
  // the others) or override-redirect as the case now is.
  void FollowWindowManager() {
    const bool now = WindowManagerRuns();
    if (now == wm_) return;
    wm_ = now;
    // Only windows whose way of being shown changes are made again (without a compositor
    // an overlay is unmanaged either way: see Place).
    for (auto it = overlays_.begin(); it != overlays_.end();) {
      if ((wm_ && it->second->argb) == it->second->managed) {
        ++it;
        continue;
      }
      Drop(*it->second);
      it = overlays_.erase(it);
    }
    SyncWindows();
  }

  // The screen or the work area changed (a resize, monitors added or removed, the window
  // manager's areas, another desktop): the model hears it as on Windows, and its windows
  // follow. The monitor kept is the one nearest the overlay. True when the model was told.
  bool FollowDesk() {
    const Rect screen = desk_.ScreenRect();
    std::optional<Rect> near;
    for (const auto& [h, o] : overlays_)
      if (o->window && !o->rect.Empty()) {
        near = o->rect;
        break;
      }
    const Rect area = desk_.WorkArea(screen, near);
    bool told = false;
    if (screen.Width() != model_->GetSystemMetrics(0 /* SM_CXSCREEN */) ||
        screen.Height() != model_->GetSystemMetrics(1 /* SM_CYSCREEN */)) {
      model_->SetScreenSize(screen.Width(), screen.Height());
      told = true;
    }
    if (!(area == model_->WorkArea())) {
      model_->SetWorkArea(area);
      told = true;
    }
    return told;
  }

  Atom Atom_(const char* name) {
    for (auto& [n, a] : atoms_)
      if (std::strcmp(n, name) == 0) return a;
    return XInternAtom(dpy_, name, False);
  }

  // ---- the compositing manager

  // Finds the 32-bit visual and starts watching the compositor's selection; without the
  // XFixes extension the mode found now is kept.
  void PrepareArgb() {
    XVisualInfo info{};
    if (XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &info) && info.red_mask == 0xFF0000 &&
        info.green_mask == 0xFF00 && info.blue_mask == 0xFF) {
      argbVisual_ = info.visual;
      argbColormap_ = XCreateColormap(dpy_, root_, argbVisual_, AllocNone);
      const Pixmap probe = XCreatePixmap(dpy_, root_, 1, 1, 32);
      argbGc_ = XCreateGC(dpy_, probe, 0, nullptr);
      XFreePixmap(dpy_, probe);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
    cmAtom_ = XInternAtom(dpy_, name.c_str(), False);
    int error = 0;
    if (XFixesQueryExtension(dpy_, &fixesEvent_, &error)) {
      hasFixes_ = true;
      XFixesSelectSelectionInput(dpy_, root_, cmAtom_,
                                 XFixesSetSelectionOwnerNotifyMask |
                                     XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    }
    composited_ = Composited();
  }

  bool Composited() { return argbVisual_ && XGetSelectionOwner(dpy_, cmAtom_) != None; }

  // A compositor started or stopped: every window is made again in the other mode and
  // painted whole.
  void FollowCompositor() {
    const bool now = Composited();
    if (now == composited_) return;
    composited_ = now;
    for (auto& [h, o] : overlays_) Drop(*o);
    overlays_.clear();
    SyncWindows();
  }

  // ---- windows

  void SyncWindows() {
    std::set<Hwnd> shown;
    for (Hwnd h : model_->TopLevelWindows(false)) {
      const auto info = model_->Info(h);
      if (!info || !info->visible || info->minimized || info->windowRect.Empty()) continue;
      const bool layered = (info->exStyle & ws::WS_EX_LAYERED) != 0;
      if (layered && !info->layeredConfigured) continue;  // not shown until then, as on Windows
      shown.insert(h);
      auto& slot = overlays_[h];
      if (!slot) {
        slot = std::make_unique<Overlay>();
        slot->hwnd = h;
      }
      Overlay& o = *slot;
      const bool keyed = layered && (info->layeredFlags & ws::LWA_COLORKEY);
      const uint32_t key = ((info->colorKey & 0xFF) << 16) | (info->colorKey & 0xFF00) |
                           ((info->colorKey >> 16) & 0xFF);
      if (!o.window || !(o.rect == info->windowRect)) Place(o, info->windowRect, info->title);
      // A window manager that is just starting may drop the request to show a window it
      // manages: asked again until the window is shown.
      if (!o.mapped && MonotonicUs() - o.mapAskedUs > kMapAgainUs) {
        XMapRaised(dpy_, o.window);
        o.mapAskedUs = MonotonicUs();
      }
      if (keyed != o.keyed || key != o.keyPixel) {
        o.keyed = keyed;
        o.keyPixel = key;
        o.shape.Reset(o.rect.Width(), o.rect.Height());
        o.shapeDirty = true;
        o.dirty.assign(1, Rect{0, 0, o.rect.Width(), o.rect.Height()});
        if (!keyed) {
          if (o.argb)
            SetInputShape(o, nullptr, -1);
          else
            XShapeCombineMask(dpy_, o.window, ShapeBounding, 0, 0, None, ShapeSet);
          o.inputSet = false;
        }
      }
    }
    for (auto it = overlays_.begin(); it != overlays_.end();) {
      if (shown.count(it->first)) {
        ++it;
        continue;
      }
      Drop(*it->second);
      it = overlays_.erase(it);
    }
  }

  // Makes (or moves and resizes) the X window of `o` and its pixel buffer.
  void Place(Overlay& o, const Rect& rect, const std::string& title) {
    const bool fresh = o.window == 0;
    const int32_t w = rect.Width(), h = rect.Height();
    if (fresh) {
      o.argb = composited_;
      // Without a compositor the window is not handed to the window manager: a managed
      // window is put in a frame that copies its bounding shape, a second re-clip of the
      // screen on every paint (it doubled the X server's work in a measured run). It is
      // kept above other windows by KeepAbove instead.
      o.managed = wm_ && o.argb;
      XSetWindowAttributes a{};
      a.override_redirect = o.managed ? False : True;
      a.border_pixel = 0;
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
      unsigned long mask = CWOverrideRedirect | CWBorderPixel | CWEventMask;
      if (o.argb) {
        // Transparent until the first pixels come; its own colormap, as a visual other than
        // the root's needs.
        a.background_pixel = 0;
        a.colormap = argbColormap_;
        mask |= CWBackPixel | CWColormap;
      } else {
        a.background_pixmap = None;
        mask |= CWBackPixmap;
      }
      o.window = XCreateWindow(dpy_, root_, rect.left, rect.top, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, o.argb ? 32 : depth_, InputOutput,
                               o.argb ? argbVisual_ : visual_, mask, &a);
      byWindow_[o.window] = &o;
      Describe(o.window, rect, title, o.managed);
      // Nothing shows (or takes clicks) until the first pixels are there.
      XShapeCombineRectangles(dpy_, o.window, o.argb ? ShapeInput : ShapeBounding, 0, 0, nullptr, 0,
                              ShapeSet, YXBanded);
      o.input.clear();
      o.inputSet = o.argb;
    } else {
      SizeHints(o.window, rect);
      XMoveResizeWindow(dpy_, o.window, rect.left, rect.top, static_cast<unsigned>(w),
                        static_cast<unsigned>(h));
    }
    FreeImage(o);
    o.rect = rect;
    MakeImage(o, w, h);
    o.shape.Reset(w, h);
    o.shapeDirty = true;
    o.dirty.assign(1, Rect{0, 0, w, h});
    o.exposed.clear();
    if (fresh) {
      XMapRaised(dpy_, o.window);
      o.mapAskedUs = MonotonicUs();
    }
  }

  // Name, class and, under a window manager, what keeps the overlay undecorated, above
  // other windows, on every desktop and out of the taskbar and pager.
  void Describe(Window win, const Rect& rect, const std::string& title, bool managed) {
    const std::string utf8 = Utf8(title);
    XStoreName(dpy_, win, utf8.c_str());
    XChangeProperty(dpy_, win, Atom_("_NET_WM_NAME"), Atom_("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XClassHint cls{const_cast<char*>("wintrel"), const_cast<char*>("Wintrel")};
    XSetClassHint(dpy_, win, &cls);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(dpy_, win, &hints);
    SizeHints(win, rect);
    if (!managed) return;
    const Atom type = Atom_("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(dpy_, win, Atom_("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const Atom states[] = {Atom_("_NET_WM_STATE_ABOVE"), Atom_("_NET_WM_STATE_SKIP_TASKBAR"),
                           Atom_("_NET_WM_STATE_SKIP_PAGER"), Atom_("_NET_WM_STATE_STICKY")};
    XChangeProperty(dpy_, win, Atom_("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    const long desktop = 0xFFFFFFFF;
    XChangeProperty(dpy_, win, Atom_("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    const long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
    XChangeProperty(dpy_, win, Atom_("_MOTIF_WM_HINTS"), Atom_("_MOTIF_WM_HINTS"), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }

  // The place and the one size the window takes: a window manager holds a managed window
  // to them, so they change before the window moves.
  void SizeHints(Window win, const Rect& rect) {
    XSizeHints size{};
    size.flags = USPosition | USSize | PMinSize | PMaxSize;
    size.x = rect.left;
    size.y = rect.top;
    size.width = size.min_width = size.max_width = rect.Width();
    size.height = size.min_height = size.max_height = rect.Height();
    XSetWMNormalHints(dpy_, win, &size);
  }

  void MakeImage(Overlay& o, int32_t w, int32_t h) {
    Visual* visual = o.argb ? argbVisual_ : visual_;
    const unsigned depth = o.argb ? 32u : static_cast<unsigned>(depth_);
    if (shm_) {
      o.image = XShmCreateImage(dpy_, visual, depth, ZPixmap, nullptr, &o.shm,
                                static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (o.image) {
        o.shm.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(o.image->bytes_per_line) * h, IPC_CREAT | 0600);
        void* at = o.shm.shmid >= 0 ? shmat(o.shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool attached = false;
        if (at != reinterpret_cast<void*>(-1)) {
          o.shm.shmaddr = o.image->data = static_cast<char*>(at);
          o.shm.readOnly = False;
          Trap trap(dpy_);
          XShmAttach(dpy_, &o.shm);
          attached = !trap.Failed();
        }
        if (o.shm.shmid >= 0) shmctl(o.shm.shmid, IPC_RMID, nullptr);
        if (attached) {
          o.usesShm = true;
        } else {
          // A display on another machine: plain image requests from now on.
          if (at != reinterpret_cast<void*>(-1)) shmdt(at);
          o.image->data = nullptr;
          XDestroyImage(o.image);
          o.image = nullptr;
          shm_ = false;
        }
      }
    }
    if (!o.image) {
      char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
      o.image = data ? XCreateImage(dpy_, visual, depth, ZPixmap, 0, data, static_cast<unsigned>(w),
                                    static_cast<unsigned>(h), 32, w * 4)
                     : nullptr;
      o.usesShm = false;
      if (!o.image) {
        // Nothing can be shown without the window's pixels: say so and end, rather than
        // run on with a window that is never drawn.
        std::fprintf(stderr, "wintrel: no memory for the pixels of a %dx%d window\n", w, h);
        std::free(data);
        _exit(1);
      }
    }
    o.pixels = reinterpret_cast<uint32_t*>(o.image->data);
    if (!readbackFile_.empty()) o.handed.assign(static_cast<size_t>(w) * h, 0);
  }

  void FreeImage(Overlay& o) {
    if (!o.image) return;
    if (o.usesShm) {
      XShmDetach(dpy_, &o.shm);
      XSync(dpy_, False);
      shmdt(o.shm.shmaddr);
      o.image->data = nullptr;
    }
    XDestroyImage(o.image);  // frees the data of a plain image
    o.image = nullptr;
    o.pixels = nullptr;
  }

  void Drop(Overlay& o) {
    FreeImage(o);
    if (o.window) {
      byWindow_.erase(o.window);
      XDestroyWindow(dpy_, o.window);
      o.window = 0;
    }
  }

  // ---- pixels

  void Put(Overlay& o, const Rect& r) {
    GC gc = o.argb ? argbGc_ : gc_;
    ++stats_.uploads;
    if (o.usesShm)
      XShmPutImage(dpy_, o.window, gc, o.image, r.left, r.top, r.left, r.top,
                   static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), False);
    else
      XPutImage(dpy_, o.window, gc, o.image, r.left, r.top, r.left, r.top,
                static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
  }

  // Composes what paints changed and sends it, gathered into a few rectangles (the model's
  // pieces are many and small), one upload each. A 32-bit window gets the key as alpha 0;
  // a 24-bit one gets its bounding shape first, set once per paint and only when the key's
  // runs changed, so that no piece is cut away.
  // Re-shaping a window is what costs the X server most: every shape change re-clips the
  // screen and repaints what lay beneath, piece by piece against every piece of the shape.
  // So a shaped window is sent on every kShapedFrameTicks-th tick of the timers only,
  // counted on the model's clock so that every frame moves the snow by the same number of
  // ticks. What is held back is sent with the next such tick's paint, or on its own a
  // little after that tick if nothing painted; returns in how many microseconds that is
  // due (0: nothing held). A 32-bit window is sent after every paint: a compositor draws at
  // its own pace, and sending it less often saved nothing measurable.
  uint64_t Present() {
    bool sent = false;
    uint64_t held = 0;
    const uint64_t now = Now(), tickUs = std::max<uint64_t>(1, config_.timerGranularityUs);
    const uint64_t tick = now / tickUs;
    for (auto& [h, op] : overlays_) {
      Overlay& o = *op;
      if (o.dirty.empty() && o.exposed.empty() && !o.shapeDirty) continue;
      const uint64_t every = o.keyed && !o.argb ? kShapedFrameTicks : 1;
      if (o.presented && tick < o.presentedTick + every) {
        const uint64_t wait = (o.presentedTick + every) * tickUs + kHeldSlackUs - now;
        held = held ? std::min(held, wait) : wait;
        continue;
      }
      o.presented = true;
      o.presentedTick = tick;
      const Rect whole{0, 0, o.rect.Width(), o.rect.Height()};
      const size_t stride = static_cast<size_t>(whole.right);
      for (Rect& r : o.dirty)
        r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
             std::min(r.bottom, whole.bottom)};
      MergePieces(o.dirty);
      for (const Rect& r : o.dirty) {
        const size_t corner = static_cast<size_t>(r.top) * stride + r.left;
        if (!model_->ComposeTopLevel(h, r, o.pixels + corner, whole.right)) continue;
        if (!o.handed.empty())
          for (int32_t y = 0; y < r.Height(); ++y)
            std::memcpy(o.handed.data() + corner + y * stride, o.pixels + corner + y * stride,
                        static_cast<size_t>(r.Width()) * 4);
        if (o.argb) {
          ToArgb(o, r);
          if (o.keyed) inputDue_ = true;
        } else if (o.keyed && o.shape.Update(o.pixels, whole.right, r, o.keyPixel)) {
          o.shapeDirty = true;
        }
      }
      if (o.shapeDirty) {
        if (o.keyed && !o.argb) {
          o.shape.Rectangles(rects_);
          xrects_.resize(rects_.size());
          for (size_t i = 0; i < rects_.size(); ++i)
            xrects_[i] = {static_cast<short>(rects_[i].x), static_cast<short>(rects_[i].y),
                          static_cast<unsigned short>(rects_[i].width),
                          static_cast<unsigned short>(rects_[i].height)};
          XShapeCombineRectangles(dpy_, o.window, ShapeBounding, 0, 0, xrects_.data(),
                                  static_cast<int>(xrects_.size()), ShapeSet, YXBanded);
          ++stats_.shapes;
        }
        o.shapeDirty = false;
      }
      for (const Rect& r : o.dirty) Put(o, r), sent = true;
      for (const Rect& r : o.exposed) {
        const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
                     std::min(r.bottom, whole.bottom)};
        if (!c.Empty()) Put(o, c), sent = true, ++stats_.exposedUploads;
      }
      o.dirty.clear();
      o.exposed.clear();
    }
    // The server reads shared pixels when it gets to a request: wait for it before the
    // buffers change again.
    if (sent) {
      ++stats_.presents;
      XSync(dpy_, False);
    }
    return held;
  }

  // Premultiplied ARGB: the key becomes 0x00000000, every other pixel opaque. Rows go in
  // blocks of eight, which the compiler turns into vector instructions.
  static void ToArgb(Overlay& o, const Rect& r) {
    const size_t stride = static_cast<size_t>(o.rect.Width());
    const uint32_t key = o.keyed ? o.keyPixel : 0xFFFFFFFFu;  // no pixel's colour is that
    const auto convert = [key](uint32_t& p) {
      const uint32_t c = p & 0x00FFFFFF;
      p = c == key ? 0u : c | 0xFF000000u;
    };
    const int32_t n = r.Width();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint32_t* p = o.pixels + y * stride + r.left;
      int32_t x = 0;
      for (; x + 8 <= n; x += 8)
        for (int32_t k = 0; k < 8; ++k) convert(p[x + k]);
      for (; x < n; ++x) convert(p[x]);
    }
  }

  // The input shape of a 32-bit window: its drawn pixels near the pointer, so that a
  // click on a flake reaches the overlay and every other click passes. Setting an input
  // shape costs the server and the compositor much more than a pointer query, so it is
  // looked at a few times a second at most, and set only when it differs.
  void UpdateInputShapes() {
    if (!composited_) return;
    const uint64_t now = MonotonicUs();
    if (now - lastInputUs_ < kInputPeriodUs) return;
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask)) return;
    lastInputUs_ = now;
    if (x == pointerX_ && y == pointerY_ && !inputDue_) return;
    pointerX_ = x;
    pointerY_ = y;
    inputDue_ = false;
    for (auto& [h, op] : overlays_) {
      Overlay& o = *op;
      if (!o.argb || !o.keyed || !o.window) continue;
      // The runs within reach of the pointer, rows with equal runs merged into bands.
      xrects_.clear();
      const int32_t px = x - o.rect.left, py = y - o.rect.top;
      const int32_t l = std::max(0, px - kInputReach),
                    r = std::min(o.rect.Width(), px + kInputReach);
      const int32_t t = std::max(0, py - kInputReach),
                    b = std::min(o.rect.Height(), py + kInputReach);
      band_.clear();
      int32_t bandTop = t;
      const auto flush = [&](int32_t end) {
        for (const Run& run : band_)
          xrects_.push_back({static_cast<short>(run.left), static_cast<short>(bandTop),
                             static_cast<unsigned short>(run.right - run.left),
                             static_cast<unsigned short>(end - bandTop)});
      };
      const size_t stride = static_cast<size_t>(o.rect.Width());
      for (int32_t row = t; row < b && l < r; ++row) {
        // The drawn pixels: those sent opaque (the key went out as 0).
        clipped_.clear();
        const uint32_t* p = o.pixels + row * stride;
        for (int32_t at = l; at < r;) {
          while (at < r && !p[at]) ++at;
          if (at == r) break;
          const int32_t start = at;
          while (at < r && p[at]) ++at;
          clipped_.push_back({start, at});
        }
        if (clipped_ == band_) continue;
        flush(row);
        band_.swap(clipped_);
        bandTop = row;
      }
      if (l < r && t < b) flush(b);
      const bool same = o.inputSet && o.input.size() == xrects_.size() &&
                        std::equal(xrects_.begin(), xrects_.end(), o.input.begin(),
                                   [](const XRectangle& a, const XRectangle& c) {
                                     return a.x == c.x && a.y == c.y && a.width == c.width &&
                                            a.height == c.height;
                                   });
      if (same) continue;
      SetInputShape(o, xrects_.data(), static_cast<int>(xrects_.size()));
      ++stats_.inputShapes;
      o.input = xrects_;
      o.inputSet = true;
    }
  }

  // Sets the input shape of a 32-bit window (n < 0: the whole window takes input) and of
  // the frame a window manager put it in. A frame takes the pointer over its whole area
  // unless it has an input shape of its own, and the managers measured do not pass the
  // client's on: without this no click would pass through a managed overlay.
  void SetInputShape(Overlay& o, const XRectangle* rects, int n) {
    auto* r = const_cast<XRectangle*>(rects);
    const auto set = [&](Window w, int x, int y) {
      if (n < 0)
        XShapeCombineMask(dpy_, w, ShapeInput, 0, 0, None, ShapeSet);
      else
        XShapeCombineRectangles(dpy_, w, ShapeInput, x, y, r, n, ShapeSet, YXBanded);
    };
    set(o.window, 0, 0);
    if (o.frames.empty()) return;
    Trap trap(dpy_);  // the manager may have destroyed its frame meanwhile
    for (const auto& [w, at] : o.frames) set(w, at.x, at.y);
    if (trap.Failed()) o.frames.clear();
  }

  // The windows between `o` and the root, after a window manager reparented it; they get
  // its input shape at once.
  void FindFrames(Overlay& o) {
    o.frames.clear();
    if (!o.argb) return;
    Trap trap(dpy_);
    for (Window w = o.window;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(dpy_, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == 0 || parent == root) break;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(dpy_, o.window, parent, 0, 0, &x, &y, &child);
      o.frames.push_back({parent, XPoint{static_cast<short>(x), static_cast<short>(y)}});
      w = parent;
    }
    if (trap.Failed()) o.frames.clear();
    if (!o.keyed)
      SetInputShape(o, nullptr, -1);
    else
      SetInputShape(o, o.input.data(), static_cast<int>(o.input.size()));
  }

  // ---- the readback check

  // The screen's pixels within `r` (0x00RRGGBB, r-sized), as the root window shows them.
  std::vector<uint32_t> ReadScreen(const Rect& r) {
    std::vector<uint32_t> out(static_cast<size_t>(r.Width()) * r.Height(), 0);
    XImage* image = XGetImage(dpy_, root_, r.left, r.top, static_cast<unsigned>(r.Width()),
                              static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int32_t y = 0; y < r.Height(); ++y)
      for (int32_t x = 0; x < r.Width(); ++x)
        out[static_cast<size_t>(y) * r.Width() + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFF;
    XDestroyImage(image);
    return out;
  }

  // Holds painting (the model waits while this runs) and compares the screen over each
  // window with what the model composed there: key pixels must show the desktop as it was
  // before the program started, every other pixel the composed one. The compositor draws in
  // its own time, so the screen is read again until it agrees or 3 s have passed.
  void Readback() {
    std::FILE* f = std::fopen(readbackFile_.c_str(), "a");
    if (!f) return;
    const int32_t sw = DisplayWidth(dpy_, screen_), sh = DisplayHeight(dpy_, screen_);
    if (desktop_.size() != static_cast<size_t>(sw) * sh) {
      // The desktop as it was at the start no longer fits the screen.
      std::fprintf(f, "skipped: the screen changed size since the start\n");
      std::fclose(f);
      return;
    }
    for (auto& [h, op] : overlays_) {
      Overlay& o = *op;
      const Rect area{std::max(0, o.rect.left), std::max(0, o.rect.top), std::min(sw, o.rect.right),
                      std::min(sh, o.rect.bottom)};
      if (area.Empty() || o.handed.empty()) continue;
      size_t keys = 0, drawn = 0, wrong = 0;
      std::vector<uint32_t> expected(static_cast<size_t>(area.Width()) * area.Height());
      for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
          const uint32_t c =
              o.handed[static_cast<size_t>(y - o.rect.top) * o.rect.Width() + (x - o.rect.left)] &
              0x00FFFFFF;
          const bool key = o.keyed && c == o.keyPixel;
          (key ? keys : drawn) += 1;
          expected[static_cast<size_t>(y - area.top) * area.Width() + (x - area.left)] =
              key ? desktop_[static_cast<size_t>(y) * sw + x] : c;
        }
      std::vector<uint32_t> seen;
      const uint64_t start = MonotonicUs();
      for (;;) {
        XSync(dpy_, False);
        seen = ReadScreen(area);
        wrong = 0;
        for (size_t i = 0; i < seen.size(); ++i) wrong += seen[i] != expected[i];
        if (wrong == 0 || MonotonicUs() - start > 3000000) break;
        usleep(50000);  // the compositor's next frame
      }
      std::fprintf(f,
                   "mode=%s window=0x%lx area=%dx%d+%d+%d drawn=%zu key=%zu mismatched=%zu "
                   "waited_ms=%llu presents=%llu uploads=%llu exposed_uploads=%llu shapes=%llu "
                   "input_shapes=%llu\n",
                   o.argb ? "argb" : "shape", o.window, area.Width(), area.Height(), area.left,
                   area.top, drawn, keys, wrong,
                   static_cast<unsigned long long>((MonotonicUs() - start) / 1000),
                   static_cast<unsigned long long>(stats_.presents),
                   static_cast<unsigned long long>(stats_.uploads),
                   static_cast<unsigned long long>(stats_.exposedUploads),
                   static_cast<unsigned long long>(stats_.shapes),
                   static_cast<unsigned long long>(stats_.inputShapes));
      if (wrong) {
        WritePpm(readbackFile_ + ".expected.ppm", expected, area);
        WritePpm(readbackFile_ + ".seen.ppm", seen, area);
      }
    }
    std::fclose(f);
  }

  static void WritePpm(const std::string& path, const std::vector<uint32_t>& px, const Rect& r) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", r.Width(), r.Height());
    for (uint32_t c : px) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                    static_cast<unsigned char>(c >> 8),
                                    static_cast<unsigned char>(c)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  // A window the window manager maps or restacks may come over an overlay it does not
  // manage: such overlays are raised again (the manager's own override-redirect pop-ups,
  // menus for instance, stay above them, as menus come above topmost windows on Windows).
  void KeepAbove(Window changed) {
    if (byWindow_.count(changed)) return;
    for (auto& [h, o] : overlays_)
      if (o->window && !o->managed) XRaiseWindow(dpy_, o->window);
  }

  // ---- input

  // Handles every queued event; true when the model got input.
  bool Events() {
    bool gave = false;
    // Desktop changes come in bursts (a resize brings several RandR events): each kind is
    // followed once, after the burst.
    bool layoutDue = false, managerDue = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (hasFixes_ && e.type == fixesEvent_ + XFixesSelectionNotify) {
        FollowCompositor();
        continue;
      }
      if (e.xany.window == root_ && (e.type == ConfigureNotify || e.type == MapNotify)) {
        if ((e.type == ConfigureNotify && !e.xconfigure.override_redirect) ||
            (e.type == MapNotify && !e.xmap.override_redirect))
          KeepAbove(e.type == MapNotify ? e.xmap.window : e.xconfigure.window);
        continue;
      }
      if (const Desk::Change c = desk_.Handle(e); c != Desk::Change::kNothing) {
        (c == Desk::Change::kLayout ? layoutDue : managerDue) = true;
        continue;
      }
      if (wmCheck_ && e.xany.window == wmCheck_ &&
          (e.type == DestroyNotify || e.type == PropertyNotify)) {
        managerDue = true;
        continue;
      }
      auto it = byWindow_.find(e.xany.window);
      Overlay* o = it == byWindow_.end() ? nullptr : it->second;
      if (!o) continue;
      switch (e.type) {
        case Expose:
          o->exposed.push_back({e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                e.xexpose.y + e.xexpose.height});
          break;
        case ReparentNotify:
          if (e.xreparent.window == o->window) FindFrames(*o);
          break;
        case MapNotify:
          o->mapped = true;
          // Shown windows take the focus, as a shown window is activated on Windows.
          if (!o->focusGiven) {
            o->focusGiven = true;
            Trap trap(dpy_);
            XSetInputFocus(dpy_, o->window, RevertToPointerRoot, CurrentTime);
            trap.Failed();
          }
          break;
        case ButtonPress:
        case ButtonRelease: {
          const unsigned b = e.xbutton.button;
          if (b < 1 || b > 3) break;  // the wheel's steps come as buttons 4 to 7
          const model::MouseButton button = b == 1   ? model::MouseButton::Left
                                            : b == 3 ? model::MouseButton::Right
                                                     : model::MouseButton::Middle;
          if (e.type == ButtonRelease) {
            model_->ButtonUp(e.xbutton.x_root, e.xbutton.y_root, button);
          } else {
            // A press on a drawn pixel activates the overlay (how Esc reaches it).
            Trap trap(dpy_);
            XSetInputFocus(dpy_, o->window, RevertToPointerRoot, e.xbutton.time);
            trap.Failed();
            model_->ButtonDown(e.xbutton.x_root, e.xbutton.y_root, button);
          }
          gave = true;
          break;
        }
        case MotionNotify:
          model_->MoveMouse(e.xmotion.x_root, e.xmotion.y_root);
          gave = true;
          break;
        case KeyPress:
        case KeyRelease: {
          const int32_t vk = VirtualKey(XLookupKeysym(&e.xkey, 0));
          if (vk == 0) break;
          if (e.type == KeyPress)
            model_->KeyDown(vk);
          else
            model_->KeyUp(vk);
          gave = true;
          break;
        }
        case FocusOut:
          // The focus went to another program: the model's active window is deactivated,
          // as when the user clicks elsewhere.
          if (!BetweenPrograms(e.xfocus)) break;
          if (!FocusIsOurs()) {
            model_->ActivationLost();
            gave = true;
          }
          break;
        case FocusIn:
          // Given back (the user switched to it): activated as on Windows.
          if (!BetweenPrograms(e.xfocus)) break;
          if (const auto info = model_->Info(o->hwnd);
              info && info->enabled && model_->GetActiveWindow() != o->hwnd) {
            model_->SetForegroundWindow(o->hwnd);
            gave = true;
          }
          break;
        default: break;
      }
    }
    if (managerDue) FollowWindowManager();
    if (layoutDue && FollowDesk()) gave = true;
    return gave;
  }

  // A change of focus from one program to another, not a grab's (a menu of the system)
  // nor one within the window or under the pointer.
  static bool BetweenPrograms(const XFocusChangeEvent& e) {
    return e.mode != NotifyGrab && e.mode != NotifyUngrab && e.detail != NotifyInferior &&
           e.detail != NotifyPointer;
  }

  bool FocusIsOurs() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return byWindow_.count(focus) > 0;
  }

  Display* dpy_ = nullptr;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  bool shm_ = false;
  bool wm_ = false;
  Window wmCheck_ = 0;  // the window manager's check window, watched for changes and its end
  Desk desk_;
  uint64_t mono0_ = 0, startUs_ = 0;
  model::ModelConfig config_;
  model::WindowModel* model_ = nullptr;
  std::unique_ptr<Shell> shell_;  // the tray and the boxes; null without a toolkit
  std::vector<pollfd> fds_;
  std::map<Hwnd, std::unique_ptr<Overlay>> overlays_;
  std::map<Window, Overlay*> byWindow_;
  std::vector<ShapeRect> rects_;
  std::vector<XRectangle> xrects_;
  std::vector<Run> band_, clipped_;
  // The compositing manager and the 32-bit visual its mode needs.
  Atom cmAtom_ = 0;
  bool hasFixes_ = false;
  int fixesEvent_ = 0;
  bool composited_ = false;
  Visual* argbVisual_ = nullptr;
  Colormap argbColormap_ = 0;
  GC argbGc_ = nullptr;
  // The input shapes of 32-bit windows: looked at every kInputPeriodUs at most, made of the
  // drawn pixels within kInputReach of the pointer.
  static constexpr uint64_t kInputPeriodUs = 50000;
  static constexpr uint64_t kMapAgainUs = 500000;
  // Shaped windows are sent on every this many ticks of the timers (see Present): 21
  // frames a second. Held pixels with no paint after them go out kHeldSlackUs after the
  // tick they waited for.
  static constexpr uint64_t kShapedFrameTicks = 3;
  static constexpr uint64_t kHeldSlackUs = 4000;
  static constexpr int32_t kInputReach = 48;
  uint64_t lastInputUs_ = 0;
  int pointerX_ = -1, pointerY_ = -1;
  bool inputDue_ = false;
  // Requests sent, for the readback check's report.
  struct {
    uint64_t presents = 0, uploads = 0, exposedUploads = 0, shapes = 0, inputShapes = 0;
  } stats_;
  std::string readbackFile_;
  std::vector<uint32_t> desktop_;  // the screen before any window of ours was shown
  std::pair<const char*, Atom> atoms_[10] = {{"_NET_SUPPORTING_WM_CHECK", 0},
                                             {"_NET_WORKAREA", 0},
                                             {"_NET_CURRENT_DESKTOP", 0},
                                             {"_NET_WM_NAME", 0},
                                             {"UTF8_STRING", 0},
                                             {"_NET_WM_WINDOW_TYPE", 0},
                                             {"_NET_WM_WINDOW_TYPE_DOCK", 0},
                                             {"_NET_WM_STATE", 0},
                                             {"_NET_WM_STATE_ABOVE", 0},
                                             {"_MOTIF_WM_HINTS", 0}};
};

}  // namespace

std::unique_ptr<X11Host> X11Host::Open(std::string& error) {
  auto host = std::make_unique<Host>();
  if (!host->Connect(error)) return nullptr;
  return host;
}

std::string X11Host::Utf8(const std::string& gbk) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');  // a byte that is no GBK
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace wintrel::x11
