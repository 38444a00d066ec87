// The X11 host of the window model: the X connection, one X window for each shown
// top-level window of the model, its pixels sent after paints and its colour key turned
// into a bounding shape; the user's input handed to the model; the loop's idle waits on
// the real clock, polling the connection. This header includes no X header.
#pragma once
#include <memory>
#include <string>

#include "platform/window_model/window_model.h"

namespace wintrel::x11 {

class X11Host : public model::ModelHost {
 public:
  // Null, with the reason in `error`, when the display cannot be used.
  static std::unique_ptr<X11Host> Open(std::string& error);
  // The model's configuration from the display: screen, work area, clock.
  virtual model::ModelConfig ModelConfig() const = 0;
  // Runs `model` from now on (sets itself as its host).
  virtual void Attach(model::WindowModel& model) = 0;
  // A GBK text as UTF-8 (bytes that do not convert become '?').
  static std::string Utf8(const std::string& gbk);
};

}  // namespace wintrel::x11
