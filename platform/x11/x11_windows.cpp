// The X windows of the model's shown top-level windows: made in the mode the desktop asks
// for, placed and sized, described to the window manager, given their pixel buffers
// (shared memory where the server reaches it), and dropped.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/x11/x11_present.h"

namespace wintrel::x11 {

Presenter::~Presenter() {
  for (auto& [h, o] : overlays_) Drop(*o);
  if (gc_) XFreeGC(x_.dpy, gc_);
  if (argbGc_) XFreeGC(x_.dpy, argbGc_);
  if (argbColormap_) XFreeColormap(x_.dpy, argbColormap_);
}

void Presenter::Prepare(bool sharedMemory, uint64_t tickUs) {
  shm_ = sharedMemory;
  tickUs_ = std::max<uint64_t>(1, tickUs);
  // A graphics context for drawables of a depth (one made on the root would not match
  // those of another depth).
  const auto gcOf = [this](unsigned depth) {
    const Pixmap probe = XCreatePixmap(x_.dpy, x_.root, 1, 1, depth);
    GC gc = XCreateGC(x_.dpy, probe, 0, nullptr);
    XFreePixmap(x_.dpy, probe);
    return gc;
  };
  argbVisual_ = x_.argbVisual;
  if (argbVisual_) {
    argbColormap_ = XCreateColormap(x_.dpy, x_.root, argbVisual_, AllocNone);
    argbGc_ = gcOf(32);
  }
  gc_ = x_.shapedDepth == x_.depth ? XCreateGC(x_.dpy, x_.root, 0, nullptr)
                                   : gcOf(static_cast<unsigned>(x_.shapedDepth));
}

Overlay* Presenter::ByWindow(Window w) {
  auto it = byWindow_.find(w);
  return it == byWindow_.end() ? nullptr : it->second;
}

void Presenter::Sync() {
  std::set<Hwnd> shown;
  for (Hwnd h : model_.TopLevelWindows(false)) {
    const auto info = model_.Info(h);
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
    const Rect& m = info->windowRect;
    const Rect onScreen{m.left * scale_ + origin_.x, m.top * scale_ + origin_.y,
                        m.right * scale_ + origin_.x, m.bottom * scale_ + origin_.y};
    if (!o.window || !(o.rect == onScreen)) Place(o, m, onScreen, info->title);
    if (keyed != o.keyed || key != o.keyPixel) {
      o.keyed = keyed;
      o.keyPixel = key;
      o.shape.Reset(o.rect.Width(), o.rect.Height());
      o.shapeDirty = true;
      o.dirty.assign(1, Rect{0, 0, o.modelSize.x, o.modelSize.y});
      if (!keyed) {
        if (o.argb)
          SetInputShape(o, nullptr, -1);
        else
          XShapeCombineMask(x_.dpy, o.window, ShapeBounding, 0, 0, None, ShapeSet);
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

void Presenter::Remake(Hwnd focused) {
  for (auto& [h, o] : overlays_) Drop(*o);
  overlays_.clear();
  focusFor_ = focused;
}

// Makes (or moves and resizes) the X window of `o` and its pixel buffer.
void Presenter::Place(Overlay& o, const Rect& modelRect, const Rect& rect,
                      const std::string& title) {
  Display* dpy = x_.dpy;
  const bool fresh = o.window == 0;
  const int32_t w = rect.Width(), h = rect.Height();
  if (fresh) {
    o.argb = composited_;
    o.keepFocus = o.hwnd == focusFor_;
    if (o.keepFocus) focusFor_ = 0;
    // Never handed to a window manager. Managers differ too much in what they make of a
    // dock covering the work area: i3 puts it in its bar's area and leaves its tiled
    // windows one pixel high, awesome moves it and gives it a border, others keep its
    // frame taking clicks; and without a compositor a frame copies the bounding shape, a
    // second re-clip of the screen on every paint (it doubled the X server's work in a
    // measured run). The stacking rules keep it in its place instead.
    // Under XWayland (drawn input) the window manager is the compositor's own, which shows
    // a managed dock above ordinary windows as the stacking rules would (o.managed).
    o.managed = drawnInput_ && o.argb;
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
      if (x_.shapedVisual == argbVisual_) {
        a.colormap = argbColormap_;
        mask |= CWColormap;
      }
    }
    o.window = XCreateWindow(dpy, x_.root, rect.left, rect.top, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 0, o.argb ? 32 : x_.shapedDepth, InputOutput,
                             o.argb ? argbVisual_ : x_.shapedVisual, mask, &a);
    byWindow_[o.window] = &o;
    Describe(o.window, rect, title, o.managed);
    // Nothing shows (or takes clicks) until the first pixels are there.
    XShapeCombineRectangles(dpy, o.window, o.argb ? ShapeInput : ShapeBounding, 0, 0, nullptr, 0,
                            ShapeSet, YXBanded);
    o.input.clear();
    o.inputSet = o.argb;
  } else {
    SizeHints(o.window, rect);
    XMoveResizeWindow(dpy, o.window, rect.left, rect.top, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
  }
  FreeImage(o);
  o.rect = rect;
  o.modelSize = {modelRect.Width(), modelRect.Height()};
  if (scale_ > 1)
    o.composed.assign(static_cast<size_t>(o.modelSize.x) * o.modelSize.y, 0);
  else
    o.composed.clear();
  MakeImage(o, w, h);
  o.shape.Reset(w, h);
  o.shapeDirty = true;
  o.dirty.assign(1, Rect{0, 0, o.modelSize.x, o.modelSize.y});
  o.exposed.clear();
  if (fresh) {
    if (beforeMap_ && !o.managed) beforeMap_(o);  // over no window it must stay under
    XMapWindow(dpy, o.window);
  }
}

// Name, class, process, and what compositing managers read: a dock's type (no shadow or
// fading under common rules), and that it must never be shown past the compositor (an
// opaque override-redirect window covering a monitor would be, by xfwm4).
void Presenter::Describe(Window win, const Rect& rect, const std::string& title, bool managed) {
  Display* dpy = x_.dpy;
  const std::string utf8 = X11Host::Utf8(title);
  XStoreName(dpy, win, utf8.c_str());
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_NAME"), x_.Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XClassHint cls{const_cast<char*>("wintrel"), const_cast<char*>("Wintrel")};
  XSetClassHint(dpy, win, &cls);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy, win, &hints);
  SizeHints(win, rect);
  const Atom type = x_.Intern("_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const long never = 2, pid = getpid();
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_BYPASS_COMPOSITOR"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (!managed) return;
  // Above other windows, on every desktop, out of the taskbar and pager, undecorated, and
  // not given the keyboard when it appears (a user time of 0).
  const Atom states[] = {x_.Intern("_NET_WM_STATE_ABOVE"), x_.Intern("_NET_WM_STATE_SKIP_TASKBAR"),
                         x_.Intern("_NET_WM_STATE_SKIP_PAGER"), x_.Intern("_NET_WM_STATE_STICKY")};
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), 4);
  const long desktop = 0xFFFFFFFF, userTime = 0;
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&desktop), 1);
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&userTime), 1);
  const long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(dpy, win, x_.Intern("_MOTIF_WM_HINTS"), x_.Intern("_MOTIF_WM_HINTS"), 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
}

// The windows between `o` and the root, after a window manager reparented it; they get
// its input shape at once.
void Presenter::FindFrames(Overlay& o) {
  o.frames.clear();
  if (!o.argb) return;
  Trap trap(x_.dpy);
  for (Window w = o.window;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_.dpy, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(x_.dpy, o.window, parent, 0, 0, &x, &y, &child);
    o.frames.push_back({parent, XPoint{static_cast<short>(x), static_cast<short>(y)}});
    w = parent;
  }
  if (trap.Failed()) o.frames.clear();
  if (!o.keyed)
    SetInputShape(o, nullptr, -1);
  else
    SetInputShape(o, o.input.data(), static_cast<int>(o.input.size()));
}

// The place and the one size the window takes (for tools that read them).
void Presenter::SizeHints(Window win, const Rect& rect) {
  XSizeHints size{};
  size.flags = USPosition | USSize | PMinSize | PMaxSize;
  size.x = rect.left;
  size.y = rect.top;
  size.width = size.min_width = size.max_width = rect.Width();
  size.height = size.min_height = size.max_height = rect.Height();
  XSetWMNormalHints(x_.dpy, win, &size);
}

void Presenter::MakeImage(Overlay& o, int32_t w, int32_t h) {
  Display* dpy = x_.dpy;
  Visual* visual = o.argb ? argbVisual_ : x_.shapedVisual;
  const unsigned depth = o.argb ? 32u : static_cast<unsigned>(x_.shapedDepth);
  if (shm_) {
    o.image = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &o.shm,
                              static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (o.image) {
      o.shm.shmid =
          shmget(IPC_PRIVATE, static_cast<size_t>(o.image->bytes_per_line) * h, IPC_CREAT | 0600);
      void* at = o.shm.shmid >= 0 ? shmat(o.shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      bool attached = false;
      if (at != reinterpret_cast<void*>(-1)) {
        o.shm.shmaddr = o.image->data = static_cast<char*>(at);
        o.shm.readOnly = False;
        Trap trap(dpy);
        XShmAttach(dpy, &o.shm);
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
    o.image = data ? XCreateImage(dpy, visual, depth, ZPixmap, 0, data, static_cast<unsigned>(w),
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
}

void Presenter::FreeImage(Overlay& o) {
  if (!o.image) return;
  if (o.usesShm) {
    XShmDetach(x_.dpy, &o.shm);
    XSync(x_.dpy, False);
    shmdt(o.shm.shmaddr);
    o.image->data = nullptr;
  }
  XDestroyImage(o.image);  // frees the data of a plain image
  o.image = nullptr;
  o.pixels = nullptr;
}

void Presenter::Drop(Overlay& o) {
  FreeImage(o);
  if (o.window) {
    byWindow_.erase(o.window);
    XDestroyWindow(x_.dpy, o.window);
    o.window = 0;
  }
}

}  // namespace wintrel::x11
