// The X11 host: translation between the window model and the X server.
#include "platform/x11/x11_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/x11/key_shape.h"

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
    case XK_Return: case XK_KP_Enter: return ws::VK_RETURN;
    case XK_Tab: return ws::VK_TAB;
    case XK_space: return 0x20;
    case XK_BackSpace: return 0x08;
    case XK_Shift_L: case XK_Shift_R: return ws::VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return ws::VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return ws::VK_MENU;
    default: return 0;
  }
}

// One shown top-level window of the model.
struct Overlay {
  Hwnd hwnd = 0;
  Window window = 0;
  Rect rect;  // screen
  bool keyed = false;
  uint32_t keyPixel = 0;  // 0x00RRGGBB
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool usesShm = false;
  uint32_t* pixels = nullptr;  // the window's pixels as last composed, rect-sized
  KeyShape shape;
  bool shapeDirty = false;
  std::vector<Rect> dirty;    // to compose and send, window coordinates
  std::vector<Rect> exposed;  // to send again as they are
  bool focusGiven = false;
};

class Host final : public X11Host {
 public:
  ~Host() override {
    for (auto& [h, o] : overlays_) Drop(*o);
    if (gc_) XFreeGC(dpy_, gc_);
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
      error = "the X screen's default visual is not 24-bit true colour, which is all the "
              "overlay supports so far";
      return false;
    }
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(dpy_, &shapeEvent, &shapeError)) {
      error = "the X server has no SHAPE extension: the overlay could not let the desktop "
              "show through, so it is not shown";
      return false;
    }
    shm_ = XShmQueryExtension(dpy_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    for (auto& [name, atom] : atoms_) atom = XInternAtom(dpy_, name, False);
    wm_ = WindowManagerRuns();
    mono0_ = MonotonicUs();
    config_.screenWidth = DisplayWidth(dpy_, screen_);
    config_.screenHeight = DisplayHeight(dpy_, screen_);
    config_.workArea = WorkArea();
    // The tick count starts from the system's uptime, as on Windows; the program seeds
    // its random numbers from it.
    config_.startTick = static_cast<uint32_t>(mono0_ / 1000);
    startUs_ = uint64_t{config_.startTick} * 1000;
    return true;
  }

  sim::SimConfig ModelConfig() const override { return config_; }

  void Attach(sim::SimDesktop& model) override {
    model_ = &model;
    model.SetHost(this);
  }

  void Painted(Hwnd topLevel, const Rect& rect) override {
    auto it = overlays_.find(topLevel);
    if (it != overlays_.end()) it->second->dirty.push_back(rect);
  }

  uint64_t Idle(std::optional<uint64_t> dueUs) override {
    SyncWindows();
    Present();
    bool gave = Events();
    for (;;) {
      const uint64_t now = Now();
      if (gave || (dueUs && *dueUs <= now)) return now;
      timespec timeout{};
      timespec* wait = nullptr;
      if (dueUs) {
        const uint64_t us = *dueUs - now;
        timeout.tv_sec = static_cast<time_t>(us / 1000000u);
        timeout.tv_nsec = static_cast<long>(us % 1000000u) * 1000;
        wait = &timeout;
      }
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      const int r = ppoll(&fd, 1, wait, nullptr);
      if (r < 0 && errno != EINTR) {
        std::perror("wintrel: waiting on the X connection");
        _exit(1);
      }
      gave = Events();
      Present();  // exposures
    }
  }

 private:
  uint64_t Now() const {
    return std::max(model_ ? model_->NowUs() : 0, startUs_ + (MonotonicUs() - mono0_));
  }

  std::optional<std::vector<unsigned long>> Cardinals(Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Trap trap(dpy_);
    const int status = XGetWindowProperty(dpy_, w, property, 0, 1024, False, type, &actual,
                                          &format, &count, &after, &data);
    if (trap.Failed() || status != Success || actual != type || format != 32 || !data) {
      if (data) XFree(data);
      return std::nullopt;
    }
    // Format-32 data comes as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    std::vector<unsigned long> out(values, values + count);
    XFree(data);
    return out;
  }

  bool WindowManagerRuns() {
    const auto onRoot = Cardinals(root_, Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!onRoot || onRoot->empty()) return false;
    const auto onChild =
        Cardinals(static_cast<Window>((*onRoot)[0]), Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return onChild && !onChild->empty() && (*onChild)[0] == (*onRoot)[0];
  }

  // The window manager's work area on the current desktop, within the screen; the screen
  // when there is none.
  Rect WorkArea() {
    const Rect screen{0, 0, config_.screenWidth, config_.screenHeight};
    const auto area = Cardinals(root_, Atom_("_NET_WORKAREA"), XA_CARDINAL);
    if (!area || area->size() < 4) return screen;
    size_t desktop = 0;
    if (const auto current = Cardinals(root_, Atom_("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
        current && !current->empty() && ((*current)[0] + 1) * 4 <= area->size())
      desktop = (*current)[0];
    const auto& v = *area;
    const auto at = [&](size_t i) { return static_cast<int32_t>(v[desktop * 4 + i]); };
    const Rect r{std::max(0, at(0)), std::max(0, at(1)), std::min(screen.right, at(0) + at(2)),
                 std::min(screen.bottom, at(1) + at(3))};
    return r.Empty() ? screen : r;
  }

  Atom Atom_(const char* name) {
    for (auto& [n, a] : atoms_)
      if (std::strcmp(n, name) == 0) return a;
    return XInternAtom(dpy_, name, False);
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
      if (keyed != o.keyed || key != o.keyPixel) {
        o.keyed = keyed;
        o.keyPixel = key;
        o.shape.Reset(o.rect.Width(), o.rect.Height());
        o.shapeDirty = true;
        o.dirty.assign(1, Rect{0, 0, o.rect.Width(), o.rect.Height()});
        if (!keyed) XShapeCombineMask(dpy_, o.window, ShapeBounding, 0, 0, None, ShapeSet);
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
      XSetWindowAttributes a{};
      a.override_redirect = wm_ ? False : True;
      a.background_pixmap = None;
      a.border_pixel = 0;
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
      o.window = XCreateWindow(dpy_, root_, rect.left, rect.top, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, depth_, InputOutput, visual_,
                               CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
      byWindow_[o.window] = &o;
      Describe(o.window, rect, title);
      // Nothing shows until the first pixels are there.
      XShapeCombineRectangles(dpy_, o.window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    } else {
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
    if (fresh) XMapRaised(dpy_, o.window);
  }

  // Name, class and, under a window manager, what keeps the overlay undecorated, above
  // other windows, on every desktop and out of the taskbar and pager.
  void Describe(Window win, const Rect& rect, const std::string& title) {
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
    XSizeHints size{};
    size.flags = USPosition | USSize | PMinSize | PMaxSize;
    size.x = rect.left;
    size.y = rect.top;
    size.width = size.min_width = size.max_width = rect.Width();
    size.height = size.min_height = size.max_height = rect.Height();
    XSetWMNormalHints(dpy_, win, &size);
    if (!wm_) return;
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

  void MakeImage(Overlay& o, int32_t w, int32_t h) {
    if (shm_) {
      o.image = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                &o.shm, static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (o.image) {
        o.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(o.image->bytes_per_line) * h,
                             IPC_CREAT | 0600);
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
      o.image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                             static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
      o.usesShm = false;
    }
    o.pixels = reinterpret_cast<uint32_t*>(o.image->data);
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
    if (o.usesShm)
      XShmPutImage(dpy_, o.window, gc_, o.image, r.left, r.top, r.left, r.top,
                   static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), False);
    else
      XPutImage(dpy_, o.window, gc_, o.image, r.left, r.top, r.left, r.top,
                static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
  }

  // Composes what paints changed, sets the shape once if the key's runs changed, then
  // sends the changed pieces (the shape first, so that none of them is cut away).
  void Present() {
    bool sent = false;
    for (auto& [h, op] : overlays_) {
      Overlay& o = *op;
      if (o.dirty.empty() && o.exposed.empty() && !o.shapeDirty) continue;
      const Rect whole{0, 0, o.rect.Width(), o.rect.Height()};
      for (Rect& r : o.dirty) {
        r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
             std::min(r.bottom, whole.bottom)};
        if (r.Empty()) continue;
        scratch_.resize(static_cast<size_t>(r.Width()) * r.Height());
        if (!model_->ComposeTopLevel(h, r, scratch_.data())) continue;
        for (int32_t y = 0; y < r.Height(); ++y)
          std::memcpy(o.pixels + static_cast<size_t>(r.top + y) * whole.right + r.left,
                      scratch_.data() + static_cast<size_t>(y) * r.Width(),
                      static_cast<size_t>(r.Width()) * 4);
        if (o.keyed && o.shape.Update(o.pixels, whole.right, r, o.keyPixel)) o.shapeDirty = true;
      }
      if (o.shapeDirty) {
        if (o.keyed) {
          o.shape.Rectangles(rects_);
          xrects_.resize(rects_.size());
          for (size_t i = 0; i < rects_.size(); ++i)
            xrects_[i] = {static_cast<short>(rects_[i].x), static_cast<short>(rects_[i].y),
                          static_cast<unsigned short>(rects_[i].width),
                          static_cast<unsigned short>(rects_[i].height)};
          XShapeCombineRectangles(dpy_, o.window, ShapeBounding, 0, 0, xrects_.data(),
                                  static_cast<int>(xrects_.size()), ShapeSet, YXBanded);
        }
        o.shapeDirty = false;
      }
      for (const Rect& r : o.dirty)
        if (!r.Empty()) Put(o, r), sent = true;
      for (const Rect& r : o.exposed) {
        const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
                     std::min(r.bottom, whole.bottom)};
        if (!c.Empty()) Put(o, c), sent = true;
      }
      o.dirty.clear();
      o.exposed.clear();
    }
    // The server reads shared pixels when it gets to a request: wait for it before the
    // buffers change again.
    if (sent) XSync(dpy_, False);
  }

  // ---- input

  // Handles every queued event; true when the model got input.
  bool Events() {
    bool gave = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      auto it = byWindow_.find(e.xany.window);
      Overlay* o = it == byWindow_.end() ? nullptr : it->second;
      if (!o) continue;
      switch (e.type) {
        case Expose:
          o->exposed.push_back({e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                e.xexpose.y + e.xexpose.height});
          break;
        case MapNotify:
          // Shown windows take the focus, as a shown window is activated on Windows.
          if (!o->focusGiven) {
            o->focusGiven = true;
            Trap trap(dpy_);
            XSetInputFocus(dpy_, o->window, RevertToPointerRoot, CurrentTime);
            trap.Failed();
          }
          break;
        case ButtonPress: {
          const unsigned b = e.xbutton.button;
          if (b < 1 || b > 3) break;
          {
            // A click on a drawn pixel activates the overlay (how Esc reaches it).
            Trap trap(dpy_);
            XSetInputFocus(dpy_, o->window, RevertToPointerRoot, e.xbutton.time);
            trap.Failed();
          }
          model_->Click(e.xbutton.x_root, e.xbutton.y_root,
                        b == 1 ? sim::MouseButton::Left
                               : b == 3 ? sim::MouseButton::Right : sim::MouseButton::Middle);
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
        default: break;
      }
    }
    return gave;
  }

  Display* dpy_ = nullptr;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  bool shm_ = false;
  bool wm_ = false;
  uint64_t mono0_ = 0, startUs_ = 0;
  sim::SimConfig config_;
  sim::SimDesktop* model_ = nullptr;
  std::map<Hwnd, std::unique_ptr<Overlay>> overlays_;
  std::map<Window, Overlay*> byWindow_;
  std::vector<uint32_t> scratch_;
  std::vector<ShapeRect> rects_;
  std::vector<XRectangle> xrects_;
  std::pair<const char*, Atom> atoms_[10] = {
      {"_NET_SUPPORTING_WM_CHECK", 0}, {"_NET_WORKAREA", 0},
      {"_NET_CURRENT_DESKTOP", 0},     {"_NET_WM_NAME", 0},
      {"UTF8_STRING", 0},              {"_NET_WM_WINDOW_TYPE", 0},
      {"_NET_WM_WINDOW_TYPE_DOCK", 0}, {"_NET_WM_STATE", 0},
      {"_NET_WM_STATE_ABOVE", 0},      {"_MOTIF_WM_HINTS", 0}};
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
