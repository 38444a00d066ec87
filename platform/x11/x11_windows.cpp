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
namespace {

// A window manager that is just starting may drop the request to show a window it
// manages: it is asked again after this long until the window is shown.
constexpr uint64_t kMapAgainUs = 500000;

}  // namespace

Presenter::~Presenter() {
  for (auto& [h, o] : overlays_) Drop(*o);
  if (gc_) XFreeGC(x_.dpy, gc_);
  if (argbGc_) XFreeGC(x_.dpy, argbGc_);
  if (argbColormap_) XFreeColormap(x_.dpy, argbColormap_);
}

void Presenter::Prepare(bool sharedMemory, uint64_t tickUs) {
  shm_ = sharedMemory;
  tickUs_ = std::max<uint64_t>(1, tickUs);
  gc_ = XCreateGC(x_.dpy, x_.root, 0, nullptr);
  XVisualInfo info{};
  if (XMatchVisualInfo(x_.dpy, x_.screen, 32, TrueColor, &info) && info.red_mask == 0xFF0000 &&
      info.green_mask == 0xFF00 && info.blue_mask == 0xFF) {
    argbVisual_ = info.visual;
    argbColormap_ = XCreateColormap(x_.dpy, x_.root, argbVisual_, AllocNone);
    const Pixmap probe = XCreatePixmap(x_.dpy, x_.root, 1, 1, 32);
    argbGc_ = XCreateGC(x_.dpy, probe, 0, nullptr);
    XFreePixmap(x_.dpy, probe);
  }
}

Overlay* Presenter::ByWindow(Window w) {
  auto it = byWindow_.find(w);
  return it == byWindow_.end() ? nullptr : it->second;
}

std::optional<Rect> Presenter::FirstRect() const {
  for (const auto& [h, o] : overlays_)
    if (o->window && !o->rect.Empty()) return o->rect;
  return std::nullopt;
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
    if (!o.window || !(o.rect == info->windowRect)) Place(o, info->windowRect, info->title);
    if (!o.mapped && MonotonicUs() - o.mapAskedUs > kMapAgainUs) {
      XMapRaised(x_.dpy, o.window);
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

void Presenter::Remake(bool all) {
  // Without a compositor an overlay is unmanaged either way (see Place): only windows
  // whose way of being shown changes are made again.
  for (auto it = overlays_.begin(); it != overlays_.end();) {
    if (!all && (wm_ && it->second->argb) == it->second->managed) {
      ++it;
      continue;
    }
    Drop(*it->second);
    it = overlays_.erase(it);
  }
}

// Makes (or moves and resizes) the X window of `o` and its pixel buffer.
void Presenter::Place(Overlay& o, const Rect& rect, const std::string& title) {
  Display* dpy = x_.dpy;
  const bool fresh = o.window == 0;
  const int32_t w = rect.Width(), h = rect.Height();
  if (fresh) {
    o.argb = composited_;
    // Without a compositor the window is not handed to the window manager: a managed
    // window is put in a frame that copies its bounding shape, a second re-clip of the
    // screen on every paint (it doubled the X server's work in a measured run). It is
    // kept above other windows by the stacking rules instead.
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
    o.window = XCreateWindow(dpy, x_.root, rect.left, rect.top, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 0, o.argb ? 32 : x_.depth, InputOutput,
                             o.argb ? argbVisual_ : x_.visual, mask, &a);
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
  MakeImage(o, w, h);
  o.shape.Reset(w, h);
  o.shapeDirty = true;
  o.dirty.assign(1, Rect{0, 0, w, h});
  o.exposed.clear();
  if (fresh) {
    XMapRaised(dpy, o.window);
    o.mapAskedUs = MonotonicUs();
  }
}

// Name, class and, under a window manager, what keeps the overlay undecorated, above
// other windows, on every desktop and out of the taskbar and pager.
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
  if (!managed) return;
  const Atom type = x_.Intern("_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const Atom states[] = {x_.Intern("_NET_WM_STATE_ABOVE"), x_.Intern("_NET_WM_STATE_SKIP_TASKBAR"),
                         x_.Intern("_NET_WM_STATE_SKIP_PAGER"), x_.Intern("_NET_WM_STATE_STICKY")};
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), 4);
  const long desktop = 0xFFFFFFFF;
  XChangeProperty(dpy, win, x_.Intern("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&desktop), 1);
  const long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(dpy, win, x_.Intern("_MOTIF_WM_HINTS"), x_.Intern("_MOTIF_WM_HINTS"), 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
}

// The place and the one size the window takes: a window manager holds a managed window
// to them, so they change before the window moves.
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
  Visual* visual = o.argb ? argbVisual_ : x_.visual;
  const unsigned depth = o.argb ? 32u : static_cast<unsigned>(x_.depth);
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

}  // namespace wintrel::x11
