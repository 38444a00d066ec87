// The other programs' windows: the foreign-toplevel manager's handles, their descriptions
// gathered and applied at `done`.
#include "platform/wayland/wl_toplevels.h"

#include <algorithm>

namespace wintrel::wayland {

// Gathers both listener tables as static members of a type that Toplevels befriends, so the
// callbacks can reach the private Handle, handles_, manager_ and Closed.
struct ToplevelListeners {
  static const zwlr_foreign_toplevel_manager_v1_listener manager;
  static const zwlr_foreign_toplevel_handle_v1_listener handle;
};

// The entries follow the protocol's event order (title, app_id, output enter, output leave, state,
// done, closed, parent); the events before `done` write only the pending fields, and `done` copies
// them into the ones States reads.
const zwlr_foreign_toplevel_handle_v1_listener ToplevelListeners::handle = {
    // title, app_id: not needed
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
      auto& o = static_cast<Toplevels::Handle*>(data)->pendingOutputs;
      // An output entered twice is kept once, so a single leave removes it fully.
      if (std::find(o.begin(), o.end(), output) == o.end()) o.push_back(output);
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
      auto& o = static_cast<Toplevels::Handle*>(data)->pendingOutputs;
      o.erase(std::remove(o.begin(), o.end(), output), o.end());
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
      ToplevelState& s = static_cast<Toplevels::Handle*>(data)->pending;
      // A state event carries the whole set, so the flags start cleared and any state missing from
      // the array ends false; e.g. {activated} after {activated, minimized} leaves minimized
      // false.
      s.activated = s.fullScreen = s.minimized = false;
      const auto* v = static_cast<const uint32_t*>(states->data);
      // The array's byte size divided by four gives the entry count; a trailing partial entry is
      // not read.
      for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        s.activated |= v[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        s.fullScreen |= v[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
        s.minimized |= v[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
      }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
      auto* h = static_cast<Toplevels::Handle*>(data);
      // Only here does a description become visible, so States never sees one half applied.
      h->state = h->pending;
      h->outputs = h->pendingOutputs;
      if (h->owner->changed) h->owner->changed();
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
      auto* h = static_cast<Toplevels::Handle*>(data);
      // Closed destroys the proxy and frees this Handle; `h` must not be touched afterwards.
      h->owner->Closed(h);
    },
    // parent (version 3): a dialog's window; its own state counts as any other's
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}};

const zwlr_foreign_toplevel_manager_v1_listener ToplevelListeners::manager = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
      auto* t = static_cast<Toplevels*>(data);
      // Owned by handles_; the raw pointer passed as listener data stays valid until Closed or the
      // destructor removes it.
      auto h = std::make_unique<Toplevels::Handle>();
      h->owner = t;
      h->handle = handle;
      zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ToplevelListeners::handle, h.get());
      t->handles_.push_back(std::move(h));
    },
    [](void* data, zwlr_foreign_toplevel_manager_v1* manager) {
      // The compositor destroyed the manager: the windows known stay until they close.
      auto* t = static_cast<Toplevels*>(data);
      zwlr_foreign_toplevel_manager_v1_destroy(manager);
      // Null here keeps the destructor from destroying the manager a second time.
      t->manager_ = nullptr;
    }};

Toplevels::Toplevels(zwlr_foreign_toplevel_manager_v1* manager) : manager_(manager) {
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &ToplevelListeners::manager, this);
}

Toplevels::~Toplevels() {
  // Each handle proxy is destroyed before its Handle is freed by clear(), so no listener runs with
  // freed data.
  for (auto& h : handles_) zwlr_foreign_toplevel_handle_v1_destroy(h->handle);
  handles_.clear();
  // Destroying the proxy without `stop` is what a client going away does; the compositor
  // takes no more notice of it.
  if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
}

std::vector<ToplevelState> Toplevels::States(
    const std::function<uint32_t(const wl_output*)>& idOf) const {
  std::vector<ToplevelState> out;
  out.reserve(handles_.size());
  for (const auto& h : handles_) {
    ToplevelState s = h->state;
    // The copied state's outputs are rebuilt from the proxies through idOf, dropping any that map
    // to 0.
    s.outputs.clear();
    for (const wl_output* o : h->outputs)
      if (const uint32_t id = idOf(o)) s.outputs.push_back(id);
    out.push_back(std::move(s));
  }
  return out;
}

void Toplevels::OutputGone(const wl_output* output) {
  for (auto& h : handles_) {
    // Both lists are cleaned, so a description still pending cannot bring the gone output back at
    // its `done`.
    for (auto* list : {&h->outputs, &h->pendingOutputs})
      list->erase(std::remove(list->begin(), list->end(), output), list->end());
  }
}

void Toplevels::Closed(Handle* h) {
  zwlr_foreign_toplevel_handle_v1_destroy(h->handle);
  // Erasing the unique_ptr frees the Handle; `changed` runs after the removal, so a host reading
  // States then no longer sees the window.
  handles_.erase(
      std::find_if(handles_.begin(), handles_.end(), [&](const auto& p) { return p.get() == h; }));
  if (changed) changed();
}

}  // namespace wintrel::wayland
