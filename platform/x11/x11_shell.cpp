// The shell on GTK 3 and libayatana-appindicator3: each tray icon of the model is an
// application indicator (a StatusNotifierItem where a watcher runs, an XEmbed status icon
// where none does; the library chooses and switches by itself), each message box a
// GtkMessageDialog.
//
// The menu bridge. An indicator's menu is a GtkMenu the panel shows by itself: it must exist
// before the user opens it, and on most panels a click on the icon never reaches the
// program. The program, though, only makes its menu when it gets a right-button-up on its
// icon (then TrackPopupMenu runs a nested loop in the model). So the menu is learned by the
// program's own path and replayed the same way:
//   - learn: when an icon appears, hand the model a right click on it; when the model's menu
//     opens, copy its items into the GtkMenu and dismiss it;
//   - replay: when the user activates a GtkMenu item, hand the model a right click again and,
//     when its menu opens, choose that item there (copying the items again if they changed).
// One such request runs at a time; a menu that does not open within a deadline ends it.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <locale.h>
#include <pthread.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/x11/shell_rules.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_shell.h"

namespace wintrel::x11 {
namespace {

using IconKey = std::pair<ws::Hwnd, uint32_t>;

constexpr int64_t kMenuDeadlineMs = 3000;
constexpr char kTipKey[] = "wintrel-tip";
constexpr char kStatusIconKey[] = "wintrel-status-icon";

int64_t NowMs() { return g_get_monotonic_time() / 1000; }

// ---- an indicator whose XEmbed status icon shows the tooltip (the library gives the status
// icon only its title): the fallback hooks of the library's class, extended.

GtkStatusIcon* (*gParentFallback)(AppIndicator*) = nullptr;
void (*gParentUnfallback)(AppIndicator*, GtkStatusIcon*) = nullptr;

// Said once, when the icon finds no tray to show it: no StatusNotifierItem host runs, and
// there is no system tray that embeds a status icon (Wayland has none).
void SayNoTray() {
  static bool said = false;
  if (std::exchange(said, true)) return;
  std::fprintf(stderr,
               "wintrel: no tray is available (no StatusNotifierItem host runs): click a "
               "snowflake and press Esc to end the program\n");
}

bool OnX11Display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

// A status icon no system tray embedded within this long: there is none.
constexpr guint kEmbedWaitS = 3;

struct EmbedCheck {
  AppIndicator* indicator;
  GtkStatusIcon* icon;
};

gboolean CheckEmbedded(gpointer data) {
  const auto* c = static_cast<EmbedCheck*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Only while it is still the indicator's icon (a host that came meanwhile replaces it).
  if (g_object_get_data(G_OBJECT(c->indicator), kStatusIconKey) == c->icon &&
      !gtk_status_icon_is_embedded(c->icon))
    SayNoTray();
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_SOURCE_REMOVE;
}

GtkStatusIcon* TipFallback(AppIndicator* self) {
  // Status icons exist on X11 only (GTK's on Wayland would just complain).
  if (!OnX11Display()) {
    SayNoTray();
    return nullptr;
  }
  GtkStatusIcon* icon = gParentFallback ? gParentFallback(self) : nullptr;
  if (icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the status icon is the library's, deprecated or not
        gtk_status_icon_set_tooltip_text(
            icon, static_cast<const char*>(g_object_get_data(G_OBJECT(self), kTipKey)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_set_data(G_OBJECT(self), kStatusIconKey, icon);
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kEmbedWaitS, CheckEmbedded,
        new EmbedCheck{APP_INDICATOR(g_object_ref(self)), GTK_STATUS_ICON(g_object_ref(icon))},
        [](gpointer data) {
          auto* c = static_cast<EmbedCheck*>(data);
          g_object_unref(c->icon);
          g_object_unref(c->indicator);
          delete c;
        });
  }
  return icon;
}

void TipUnfallback(AppIndicator* self, GtkStatusIcon* icon) {
  g_object_set_data(G_OBJECT(self), kStatusIconKey, nullptr);
  if (gParentUnfallback) gParentUnfallback(self, icon);
}

void TipClassInit(gpointer klass, gpointer) {
  auto* c = static_cast<AppIndicatorClass*>(klass);
  gParentFallback = c->fallback;
  gParentUnfallback = c->unfallback;
  c->fallback = TipFallback;
  c->unfallback = TipUnfallback;
}

GType TipIndicatorType() {
  static const GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "WintrelIndicator", sizeof(AppIndicatorClass), TipClassInit,
      sizeof(AppIndicator), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

void SetTip(AppIndicator* indicator, const std::string& tip) {
  g_object_set_data_full(G_OBJECT(indicator), kTipKey, g_strdup(tip.c_str()), g_free);
  app_indicator_set_title(indicator, tip.c_str());
  if (auto* status =
          static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kStatusIconKey))) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(status, tip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

bool SameItems(const std::vector<model::MenuItemInfo>& a,
               const std::vector<model::MenuItemInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].flags != b[i].flags || a[i].id != b[i].id || a[i].text != b[i].text ||
        !SameItems(a[i].subItems, b[i].subItems))
      return false;
  return true;
}

// A text with CR LF line ends as GTK shows it.
std::string Lines(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// ---- what a terminating signal must remove: the pictures and their directory. Kept in
// fixed buffers, changed with those signals blocked, so that the handler (which may run at
// any moment and may call only async-signal-safe functions) reads them whole.

constexpr int kTerminating[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct Leftovers {
  char dir[512];
  char files[16][600];
};
Leftovers gLeftovers{};

void OnTerminating(int sig) {
  Shell::RemoveLeftovers();
  raise(sig);  // SA_RESETHAND restored the default: the process ends by the signal as before
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kTerminating) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void WatchTerminatingSignals(const std::string& dir) {
  {
    SignalsBlocked blocked;
    std::snprintf(gLeftovers.dir, sizeof gLeftovers.dir, "%s", dir.c_str());
  }
  for (int sig : kTerminating) {
    struct sigaction now {};
    // A signal the user had ignored (a program started with nohup) stays ignored.
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction a {};
    a.sa_handler = OnTerminating;
    a.sa_flags = SA_RESETHAND;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
  }
}

// Records (or, with `keep` false, forgets) a picture the handler must remove.
void Leftover(const std::string& path, bool keep) {
  SignalsBlocked blocked;
  for (auto& f : gLeftovers.files) {
    if (keep ? f[0] == 0 : std::strcmp(f, path.c_str()) == 0) {
      if (keep)
        std::snprintf(f, sizeof f, "%s", path.c_str());
      else
        f[0] = 0;
      return;
    }
  }
}

void RemovePicture(const std::string& path) {
  unlink(path.c_str());
  Leftover(path, false);
}

class GtkShell;

struct Activation {
  GtkShell* shell;
  IconKey icon;
  uint32_t item;
};

struct BoxRef {
  GtkShell* shell;
  size_t index;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(std::string dir) : dir_(std::move(dir)) {
    ctx_ = g_main_context_default();
    g_main_context_acquire(ctx_);
    gfds_.resize(16);
    // The session bus, where a StatusNotifierItem host is found, connected to now and kept:
    // the indicator library then finds the connection made instead of racing its own.
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // GLib ends the process with SIGTERM when the session bus closes its connection. A bus
    // started for us on the X display (dbus-launch's autolaunch, where no session bus was
    // set) is ended by its launcher when that display goes, often before our own
    // connection's loss is seen: the program then ended by a signal with no word instead
    // of saying the display was lost and ending with 1. Without the bus the tray icon is
    // lost at worst; the program goes on.
    if (bus_) g_dbus_connection_set_exit_on_close(bus_, FALSE);
    if (!bus_) {
      std::fprintf(stderr,
                   "wintrel: no session bus (%s): the tray icon can only be docked in an "
                   "XEmbed tray\n",
                   error ? error->message : "no reason given");
      if (error) g_error_free(error);
    }
  }

  ~GtkShell() override {
    for (auto& [key, icon] : icons_) Drop(icon);
    icons_.clear();
    for (auto& [index, dialog] : dialogs_) gtk_widget_destroy(dialog);
    dialogs_.clear();
    // Let the library say goodbye on the bus and to the tray before the process ends.
    for (int i = 0; i < 20 && g_main_context_iteration(ctx_, FALSE); ++i) {
    }
    rmdir(dir_.c_str());
    {
      SignalsBlocked blocked;
      gLeftovers.dir[0] = 0;
    }
    if (bus_) g_object_unref(bus_);
    g_main_context_release(ctx_);
  }

  void Attach(model::WindowModel& model) override { model_ = &model; }

  bool Sync() override {
    bool handed = FollowMenu();
    FollowIcons();
    handed |= StartRequest();
    FollowBoxes();
    return handed;
  }

  int PrepareWait(std::vector<pollfd>& fds) override {
    gint priority = 0;
    const bool ready = g_main_context_prepare(ctx_, &priority);
    priority_ = priority;
    gint timeout = -1;
    gint n = 0;
    while ((n = g_main_context_query(ctx_, priority, &timeout, gfds_.data(),
                                     static_cast<gint>(gfds_.size()))) >
           static_cast<gint>(gfds_.size()))
      gfds_.resize(static_cast<size_t>(n));
    nfds_ = n;
    first_ = fds.size();
    for (gint i = 0; i < n; ++i)
      fds.push_back({gfds_[i].fd, static_cast<short>(gfds_[i].events), 0});
    return ready ? 0 : timeout;
  }

  bool AfterWait(const std::vector<pollfd>& fds) override {
    for (gint i = 0; i < nfds_; ++i)
      gfds_[i].revents =
          first_ + i < fds.size() ? static_cast<gushort>(fds[first_ + i].revents) : 0;
    if (g_main_context_check(ctx_, priority_, gfds_.data(), nfds_)) g_main_context_dispatch(ctx_);
    const bool handed = handed_;
    handed_ = false;
    return Sync() || handed;
  }

 private:
  struct Icon {
    AppIndicator* indicator = nullptr;  // made once the menu is known (or given up on)
    GtkWidget* menu = nullptr;          // our reference
    ws::Hicon handle = 0;
    ws::PixelBlock pixels;
    std::string file;    // the picture's name in dir_, without ".png"
    std::string tip;     // as shown (UTF-8)
    ws::GbkText tipGbk;  // as the model has it: converted again only when it changes
    std::vector<model::MenuItemInfo> items;
    bool asked = false;  // a request to learn its menu was queued
  };

  struct Request {
    IconKey icon;
    std::optional<uint32_t> choose;  // nothing: only learn the menu
    bool clicked = false;
    int64_t deadlineMs = 0;
  };

  // The model's loop checks what a host changed only after its next step: asked to wake,
  // it takes that step at once.
  void Wake() {
    model_->Wake();
    handed_ = true;
  }

  // ---- the menu bridge

  bool StartRequest() {
    while (!requests_.empty() && !requests_.front().clicked) {
      Request& r = requests_.front();
      if (icons_.count(r.icon) &&
          model_->ClickTrayIcon(r.icon.first, r.icon.second, model::TrayClick::Right)) {
        r.clicked = true;
        r.deadlineMs = NowMs() + kMenuDeadlineMs;
        return true;
      }
      requests_.pop_front();
    }
    return false;
  }

  bool FollowMenu() {
    if (requests_.empty() || !requests_.front().clicked) return false;
    const Request r = requests_.front();
    if (model_->MenuOpen()) {
      requests_.pop_front();
      const std::optional<model::OpenMenuInfo> open = model_->OpenMenu();
      if (auto it = icons_.find(r.icon); it != icons_.end() && open)
        Learned(it->second, open->items);
      if (!(r.choose && model_->ChooseMenuItem(*r.choose))) model_->DismissMenu();
      Wake();
      return true;
    }
    if (NowMs() < r.deadlineMs) return false;
    requests_.pop_front();
    std::fprintf(stderr, "wintrel: the tray icon's menu did not open within %lld ms\n",
                 static_cast<long long>(kMenuDeadlineMs));
    if (auto it = icons_.find(r.icon); it != icons_.end() && !it->second.indicator)
      Show(it->second);
    return false;
  }

  void Learned(Icon& icon, const std::vector<model::MenuItemInfo>& items) {
    if (!icon.indicator || !SameItems(items, icon.items)) {
      icon.items = items;
      GList* children = gtk_container_get_children(GTK_CONTAINER(icon.menu));
      for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
      g_list_free(children);
      Fill(GTK_MENU_SHELL(icon.menu), items, KeyOf(icon));
      // Set again, so that the exported menu is read afresh from the new items.
      if (icon.indicator) app_indicator_set_menu(icon.indicator, GTK_MENU(icon.menu));
    }
    if (!icon.indicator) Show(icon);
  }

  IconKey KeyOf(const Icon& icon) const {
    for (const auto& [key, i] : icons_)
      if (&i == &icon) return key;
    return {};
  }

  void Fill(GtkMenuShell* shell, const std::vector<model::MenuItemInfo>& items, IconKey key) {
    for (const model::MenuItemInfo& item : items) {
      GtkWidget* w = nullptr;
      if (item.flags & ws::MF_SEPARATOR) {
        w = gtk_separator_menu_item_new();
      } else {
        const std::string label = MenuLabel(X11Host::Utf8(item.text));
        if (item.flags & ws::MF_CHECKED) {
          w = gtk_check_menu_item_new_with_mnemonic(label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        } else {
          w = gtk_menu_item_new_with_mnemonic(label.c_str());
        }
        if (item.flags & (ws::MF_GRAYED | ws::MF_DISABLED)) gtk_widget_set_sensitive(w, FALSE);
        if (item.flags & ws::MF_POPUP) {
          GtkWidget* sub = gtk_menu_new();
          Fill(GTK_MENU_SHELL(sub), item.subItems, key);
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
        } else {
          g_signal_connect_data(
              w, "activate", G_CALLBACK(OnActivate), new Activation{this, key, item.id},
              [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
              static_cast<GConnectFlags>(0));
        }
      }
      gtk_widget_show(w);
      gtk_menu_shell_append(shell, w);
    }
  }

  static void OnActivate(GtkMenuItem*, gpointer data) {
    const auto* a = static_cast<Activation*>(data);
    a->shell->requests_.push_back({a->icon, a->item});
    a->shell->handed_ = true;
  }

  // ---- icons

  void FollowIcons() {
    std::set<IconKey> seen;
    for (const model::TrayIconInfo& t : model_->TrayIcons()) {
      if (!t.ownerAlive || !(t.flags & ws::NIF_ICON) || t.icon == 0) continue;
      const IconKey key{t.hwnd, t.id};
      seen.insert(key);
      Icon& icon = icons_[key];
      if (!icon.menu) {
        icon.menu = gtk_menu_new();
        g_object_ref_sink(icon.menu);
      }
      if (t.icon != icon.handle) {
        icon.handle = t.icon;
        std::optional<ws::PixelBlock> px = model_->IconPixels(t.icon);
        if (px && (px->width != icon.pixels.width || px->pixels != icon.pixels.pixels)) {
          icon.pixels = std::move(*px);
          Picture(icon);
        }
      }
      // Followed on every round of the loop: the text is converted only when it changed.
      static const ws::GbkText kNoTip;
      const ws::GbkText& tipGbk = (t.flags & ws::NIF_TIP) ? t.tip : kNoTip;
      if (tipGbk != icon.tipGbk) {
        icon.tipGbk = tipGbk;
        icon.tip = X11Host::Utf8(tipGbk);
        if (icon.indicator) SetTip(icon.indicator, icon.tip);
      }
      if (!icon.asked) {
        icon.asked = true;
        requests_.push_back({key, std::nullopt});
      }
    }
    for (auto it = icons_.begin(); it != icons_.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      Drop(it->second);
      it = icons_.erase(it);
    }
  }

  // Writes the icon's pixels as a new PNG (a new name, so that every host loads it again)
  // and points the indicator at it.
  void Picture(Icon& icon) {
    const ws::PixelBlock& px = icon.pixels;
    if (px.width <= 0 || px.height <= 0 ||
        px.pixels.size() < static_cast<size_t>(px.width) * px.height)
      return;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, px.width, px.height);
    if (!pb) return;
    guchar* rows = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < px.height; ++y)
      for (int32_t x = 0; x < px.width; ++x) {
        const uint32_t c = px.pixels[static_cast<size_t>(y) * px.width + x];  // 0xAARRGGBB
        guchar* p = rows + y * stride + x * 4;
        p[0] = static_cast<guchar>(c >> 16);
        p[1] = static_cast<guchar>(c >> 8);
        p[2] = static_cast<guchar>(c);
        p[3] = static_cast<guchar>(c >> 24);
      }
    const std::string name = "icon-" + std::to_string(++pictures_);
    const std::string path = dir_ + "/" + name + ".png";
    Leftover(path, true);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pb, path.c_str(), "png", &error, nullptr);
    g_object_unref(pb);
    if (!saved) {
      RemovePicture(path);
      std::fprintf(stderr, "wintrel: cannot write the tray icon's picture %s: %s\n", path.c_str(),
                   error ? error->message : "?");
      if (error) g_error_free(error);
      return;
    }
    const std::string old = icon.file;
    icon.file = name;
    gtk_icon_theme_rescan_if_needed(gtk_icon_theme_get_default());
    if (icon.indicator) app_indicator_set_icon_full(icon.indicator, name.c_str(), icon.tip.c_str());
    if (!old.empty()) RemovePicture(dir_ + "/" + old + ".png");
  }

  void Show(Icon& icon) {
    if (icon.indicator || icon.file.empty()) return;
    const std::string id = shown_ == 0 ? "wintrel" : "wintrel-" + std::to_string(shown_ + 1);
    ++shown_;
    icon.indicator = APP_INDICATOR(g_object_new(TipIndicatorType(), "id", id.c_str(), "category",
                                                "ApplicationStatus", "icon-name", icon.file.c_str(),
                                                "icon-theme-path", dir_.c_str(), nullptr));
    SetTip(icon.indicator, icon.tip);
    app_indicator_set_icon_full(icon.indicator, icon.file.c_str(), icon.tip.c_str());
    app_indicator_set_menu(icon.indicator, GTK_MENU(icon.menu));
    app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
  }

  void Drop(Icon& icon) {
    if (icon.indicator) {
      app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(icon.indicator);
      icon.indicator = nullptr;
    }
    if (icon.menu) {
      gtk_widget_destroy(icon.menu);
      g_object_unref(icon.menu);
      icon.menu = nullptr;
    }
    if (!icon.file.empty()) RemovePicture(dir_ + "/" + icon.file + ".png");
  }

  // ---- message boxes: every box of the model without a result yet is open (the innermost
  // last); each gets a dialog, and only the innermost one takes answers.

  void FollowBoxes() {
    const std::vector<model::MessageBoxInfo>& boxes = model_->MessageBoxes();
    while (firstOpen_ < boxes.size() && boxes[firstOpen_].result) ++firstOpen_;
    std::optional<size_t> innermost;
    for (size_t i = firstOpen_; i < boxes.size(); ++i) {
      if (boxes[i].result) {
        answered_.erase(i);
        continue;
      }
      if (answered_.count(i)) continue;
      innermost = i;
      if (!dialogs_.count(i)) dialogs_[i] = Dialog(i, boxes[i]);
    }
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
      if (it->first < boxes.size() && !boxes[it->first].result) {
        gtk_widget_set_sensitive(it->second, innermost && it->first == *innermost);
        ++it;
        continue;
      }
      gtk_widget_destroy(it->second);  // closed by the model itself
      it = dialogs_.erase(it);
    }
    innermost_ = innermost;
  }

  GtkWidget* Dialog(size_t index, const model::MessageBoxInfo& box) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    const char* iconName = nullptr;
    switch (BoxIconOf(box.flags)) {
      case BoxIcon::Error: type = GTK_MESSAGE_ERROR, iconName = "dialog-error"; break;
      case BoxIcon::Question: type = GTK_MESSAGE_QUESTION, iconName = "dialog-question"; break;
      case BoxIcon::Warning: type = GTK_MESSAGE_WARNING, iconName = "dialog-warning"; break;
      case BoxIcon::Information: type = GTK_MESSAGE_INFO, iconName = "dialog-information"; break;
      case BoxIcon::None: break;
    }
    const std::string text = Lines(X11Host::Utf8(box.text));
    GtkWidget* d = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), type,
                                          GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), X11Host::Utf8(box.title).c_str());
    if (iconName) {
      // GTK 3 no longer shows a message type's picture by itself.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
      gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(d), image);
      gtk_widget_show(image);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    for (const BoxButton& b : BoxButtons(box.flags)) {
      const std::string label(b.label);
      gtk_dialog_add_button(GTK_DIALOG(d), g_dgettext("gtk30", label.c_str()), b.id);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(d), BoxDefaultButton(box.flags));
    gtk_window_set_deletable(GTK_WINDOW(d), BoxCloseButton(box.flags).has_value());
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    g_signal_connect_data(
        d, "response", G_CALLBACK(OnResponse), new BoxRef{this, index},
        [](gpointer data, GClosure*) { delete static_cast<BoxRef*>(data); },
        static_cast<GConnectFlags>(0));
    // The window is ours to destroy: closing it is an answer like a button (or nothing).
    g_signal_connect(d, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    gtk_widget_show_all(d);
    gtk_window_present(GTK_WINDOW(d));
    return d;
  }

  static void OnResponse(GtkDialog*, gint response, gpointer data) {
    const auto* ref = static_cast<BoxRef*>(data);
    ref->shell->Answer(ref->index, response);
  }

  void Answer(size_t index, gint response) {
    if (!innermost_ || *innermost_ != index) return;
    const model::MessageBoxInfo& box = model_->MessageBoxes()[index];
    std::optional<int32_t> button = response;
    if (response == GTK_RESPONSE_DELETE_EVENT) button = BoxCloseButton(box.flags);
    if (!button || *button <= 0) return;
    if (!model_->CloseMessageBox(*button)) return;
    answered_.insert(index);
    innermost_.reset();
    if (auto it = dialogs_.find(index); it != dialogs_.end()) {
      gtk_widget_destroy(it->second);
      dialogs_.erase(it);
    }
    Wake();
  }

  std::string dir_;
  model::WindowModel* model_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GMainContext* ctx_ = nullptr;
  std::vector<GPollFD> gfds_;
  gint nfds_ = 0;
  gint priority_ = 0;
  size_t first_ = 0;
  bool handed_ = false;
  std::map<IconKey, Icon> icons_;
  std::deque<Request> requests_;
  int pictures_ = 0;
  int shown_ = 0;
  std::map<size_t, GtkWidget*> dialogs_;
  std::set<size_t> answered_;
  size_t firstOpen_ = 0;
  std::optional<size_t> innermost_;
};

// A private directory for the icons' pictures.
// Removes the picture directories that processes gone without a word (SIGKILL, a crash)
// left under `base`: only the user's own, and only their plain files.
void RemoveStaleDirectories(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const auto pid = PictureDirectoryOwner(entry->d_name);
    if (!pid || *pid == getpid() || kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH)
      continue;
    const std::string path = base + "/" + entry->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    if (DIR* inner = opendir(path.c_str())) {
      while (const dirent* f = readdir(inner)) {
        const std::string file = path + "/" + f->d_name;
        struct stat fs {};
        if (lstat(file.c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) unlink(file.c_str());
      }
      closedir(inner);
    }
    rmdir(path.c_str());
  }
  closedir(dir);
}

std::optional<std::string> PictureDirectory(std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime && access(runtime, W_OK) == 0 ? runtime : "/tmp";
  RemoveStaleDirectories(base);
  std::string path = base + "/wintrel-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(path.data())) {
    why = "cannot make a directory for the tray icon's picture under " + base;
    return std::nullopt;
  }
  return path;
}

}  // namespace

void Shell::RemoveLeftovers() {
  for (const auto& f : gLeftovers.files)
    if (f[0]) unlink(f);
  if (gLeftovers.dir[0]) rmdir(gLeftovers.dir);
}

std::unique_ptr<Shell> Shell::Start(std::string& why) {
  // GTK would take the whole locale from the environment. Only the character set (for the
  // window titles older window managers read) and the messages (button labels) follow it;
  // numbers and the rest keep the C locale the program was written for.
  gtk_disable_setlocale();
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  if (!gtk_init_check(nullptr, nullptr)) {
    why = "GTK cannot open the display: no tray icon, and message boxes go to standard error";
    return nullptr;
  }
  std::optional<std::string> dir = PictureDirectory(why);
  if (!dir) return nullptr;
  WatchTerminatingSignals(*dir);
  return std::make_unique<GtkShell>(std::move(*dir));
}

}  // namespace wintrel::x11
