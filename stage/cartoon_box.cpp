// The stage unit: creation from its stored settings, its window and its messages, its
// properties, and its end.
#include "stage/cartoon_box.h"

#include <algorithm>

#include "stage/stage_call.h"

namespace wintrel::stage {

// Members are made in their declaration order in the class; the settings are moved in, so the
// stage owns its own copy, and the pool is built for the same render path as the stage.
CartoonBox::CartoonBox(runtime::UnitHost& host, const runtime::UnitCreateParams& params,
                       StageSettings settings, RenderPath path)
    : host_(host),
      windowId_(params.windowId),
      unitId_(params.unitId),
      designer_(params.designer),
      path_(path),
      settings_(std::move(settings)),
      pool_(path) {
  // Starts from the state ResetStage leaves, so a new stage and a reset one begin alike.
  ResetStage();
}

// WM_NCDESTROY has normally released the background already by the time a deferred delete gets
// here; the sprites and pool go first, then whatever surface is left.
CartoonBox::~CartoonBox() {
  ResetStage();
  ReleaseBackground();
}

// Each stage call ends here. Example: a handler raised from a paint destroys the window, so two
// calls are on the stack. Leaving the inner one brings callDepth_ to 1 and nothing happens;
// leaving the outer one brings it to 0 and deletes the stage. After that deleting Leave, no member
// may be used.
void CartoonBox::Leave() {
  if (--callDepth_ == 0 && deletePending_) delete this;
}

// The stage's clock is the host system role's tick count.
uint32_t CartoonBox::Now() { return host_.Roles().system.TickCount(); }

bool CartoonBox::CreateOwnWindow(const runtime::UnitCreateParams& params) {
  ws::WindowServices& windows = host_.Roles().windows;
  ws::ClassDesc cls;
  cls.name = kCartoonBoxClassName;
  cls.style = ws::CS_DBLCLKS | ws::CS_HREDRAW | ws::CS_VREDRAW;
  cls.nullBrush = true;
  if (!windows.RegisterClass(cls)) return false;
  // `this` goes in as the window's context, so that WindowProc can route each message to this
  // stage, including those sent while CreateWindow is still running.
  hwnd_ = windows.CreateWindow(runtime::ControlWindowDesc(
      params, kCartoonBoxClassName, params.style | ws::WS_CHILD | ws::WS_CLIPSIBLINGS,
      &CartoonBox::WindowProc, this));
  // A window destroyed during its own creation (windowGone_ set by WM_DESTROY) counts as a
  // failure, even when a handle came back.
  return hwnd_ != 0 && !windowGone_;
}

void CartoonBox::ApplyBorderStyle() {
  if (hwnd_ == 0) return;
  ws::WindowServices& windows = host_.Roles().windows;
  uint32_t ex = static_cast<uint32_t>(windows.GetWindowLong(hwnd_, ws::GWL_EXSTYLE));
  uint32_t style = static_cast<uint32_t>(windows.GetWindowLong(hwnd_, ws::GWL_STYLE));
  // Every border bit is cleared first, so the new value replaces the old one; border 0, or any
  // value outside 1..5, leaves no border.
  ex &= ~(ws::WS_EX_CLIENTEDGE | ws::WS_EX_DLGMODALFRAME | ws::WS_EX_STATICEDGE);
  style &= ~ws::WS_BORDER;
  switch (settings_.border) {
    case 1: ex |= ws::WS_EX_CLIENTEDGE; break;
    case 2: ex |= ws::WS_EX_DLGMODALFRAME; break;
    case 3: ex |= ws::WS_EX_STATICEDGE; break;
    case 4: ex |= ws::WS_EX_CLIENTEDGE | ws::WS_EX_DLGMODALFRAME; break;
    case 5: style |= ws::WS_BORDER; break;
    default: break;
  }
  windows.SetWindowLong(hwnd_, ws::GWL_STYLE, static_cast<int32_t>(style));
  windows.SetWindowLong(hwnd_, ws::GWL_EXSTYLE, static_cast<int32_t>(ex));
  // SWP_FRAMECHANGED makes the changed styles take effect; the other flags keep the place, size,
  // z-order and activation as they were.
  windows.SetWindowPos(hwnd_, ws::HWND_TOP, 0, 0, 0, 0,
                       ws::SWP_NOMOVE | ws::SWP_NOSIZE | ws::SWP_NOZORDER | ws::SWP_NOACTIVATE |
                           ws::SWP_FRAMECHANGED);
}

std::intptr_t CartoonBox::WindowProc(void* context, ws::Hwnd hwnd, uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
  // The context is the CartoonBox given to CreateWindow in CreateOwnWindow.
  return static_cast<CartoonBox*>(context)->HandleMessage(hwnd, message, wParam, lParam);
}

std::intptr_t CartoonBox::HandleMessage(ws::Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  // Makes the message a stage call, so a delete set up while it runs waits until it returns.
  StageCall call(*this);
  ws::WindowServices& windows = host_.Roles().windows;
  // The windowGone_ test stops a message that arrives after WM_NCDESTROY from bringing hwnd_ back.
  if (hwnd_ == 0 && !windowGone_) hwnd_ = hwnd;  // messages sent during creation
  switch (message) {
    case ws::WM_PAINT: PaintStage(); return 0;
    case ws::WM_TIMER: {
      std::intptr_t r = windows.DefWindowProc(hwnd, message, wParam, lParam);
      // No tick runs before CreateUnit has handed the unit over (live_), or once the window is
      // going.
      if (live_ && !windowGone_) StageTick();
      return r;
    }
    case ws::WM_SIZE: {
      std::intptr_t r = windows.DefWindowProc(hwnd, message, wParam, lParam);
      // Keeps the background at the new client size.
      if (!windowGone_) EnsureBackgroundSize();
      return r;
    }
    case ws::WM_LBUTTONDOWN:
    case ws::WM_RBUTTONDOWN:
      windows.SetFocus(hwnd);
      return windows.DefWindowProc(hwnd, message, wParam, lParam);
    case ws::WM_DESTROY: {
      std::intptr_t r = windows.DefWindowProc(hwnd, message, wParam, lParam);
      // The timer is killed here, while the window still exists, and only if SetTimer succeeded.
      if (timerRunning_) {
        windows.KillTimer(hwnd, kStageTimerId);
        timerRunning_ = false;
      }
      windowGone_ = true;
      return r;
    }
    case ws::WM_NCDESTROY: {
      std::intptr_t r = windows.DefWindowProc(hwnd, message, wParam, lParam);
      windowGone_ = true;
      hwnd_ = 0;
      // Its surface goes with the window, even when the stage itself must wait for the
      // calls on the stack to return.
      ReleaseBackground();
      // When live_ is false, creation failed and CreateUnit's own unique_ptr ends the stage, so
      // neither the runtime nor deletePending_ is involved. Otherwise, the StageCall made for this
      // very message does the delete when it leaves.
      if (live_) {
        // The window's last message: tell the runtime, and go once no stage call is
        // left on the stack (this one included).
        host_.UnitGone(windowId_, unitId_);
        deletePending_ = true;
      }
      return r;
    }
    default: return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

bool CartoonBox::IsPropertyAvailable(int32_t ownIndex) {
  // The picture's draw mode is offered only while a picture is set.
  if (ownIndex == kStagePicDrawMode) return !settings_.pic.empty();
  return true;
}

int32_t CartoonBox::PropertyChanged(int32_t ownIndex, const runtime::PropertyValue& value) {
  StageCall call(*this);
  const bool isBlock = ownIndex == kStagePic || ownIndex == kStageFont;
  // Indexes outside 0..kStageFont are ignored, and so is a value of the wrong kind: kStagePic and
  // kStageFont need bytes, and the rest need an int. In every case the result is 0.
  if (ownIndex < 0 || ownIndex > kStageFont || isBlock != value.isBytes) return 0;
  const int32_t v = value.value;
  const uint32_t u = static_cast<uint32_t>(v);
  // Only the properties the background depends on rebuild it and repaint the window; the pen,
  // brush, text and font settings are only stored.
  auto redraw = [this] {
    RebuildBackground();
    if (hwnd_ != 0) host_.Roles().paint.InvalidateRect(hwnd_, nullptr, false);
  };
  switch (ownIndex) {
    case kStageBorder:
      // Out-of-range values are pulled into range, not refused. Example: 9 becomes 5 (a WS_BORDER
      // frame), and -1 becomes 0 (no border).
      settings_.border = std::clamp(v, 0, 5);
      ApplyBorderStyle();
      break;
    case kStageBackColor:
      settings_.backColor = u;
      redraw();
      break;
    case kStagePic:
      settings_.pic.assign(value.bytes.begin(), value.bytes.end());
      redraw();
      break;
    case kStagePicDrawMode:
      settings_.picDrawMode = std::clamp(v, 0, 3);
      redraw();
      break;
    case kStagePenStyle: settings_.penStyle = std::clamp(v, 0, 6); break;
    case kStageDrawRop2: settings_.drawRop2 = std::clamp(v, 0, 15); break;
    case kStagePenWidth: settings_.penWidth = std::clamp(v, 0, 32767); break;
    case kStagePenColor: settings_.penColor = u; break;
    case kStageBrushStyle: settings_.brushStyle = std::clamp(v, 0, 55); break;
    case kStageBrushColor: settings_.brushColor = u; break;
    case kStageTextColor: settings_.textColor = u; break;
    case kStageTextBackColor: settings_.textBackColor = u; break;
    case kStageFont: settings_.font.assign(value.bytes.begin(), value.bytes.end()); break;
    default: break;
  }
  return 0;
}

std::optional<std::vector<uint8_t>> CartoonBox::SaveUnitData() { return WriteStageData(settings_); }

int32_t CartoonBox::ReadProperty(int32_t ownIndex, runtime::PropertyValue& out) {
  // Colours are handed out as their bits in an int32_t. Example: 0xFFFFFFFF reads as -1.
  auto u32 = [&](uint32_t v) { out = runtime::PropertyValue::Int(static_cast<int32_t>(v)); };
  auto i32 = [&](int32_t v) { out = runtime::PropertyValue::Int(v); };
  switch (ownIndex) {
    case kStageBorder: i32(settings_.border); break;
    case kStageBackColor: u32(settings_.backColor); break;
    case kStagePic: out = runtime::PropertyValue::Bytes(settings_.pic); break;
    case kStagePicDrawMode: i32(settings_.picDrawMode); break;
    case kStagePenStyle: i32(settings_.penStyle); break;
    case kStageDrawRop2: i32(settings_.drawRop2); break;
    case kStagePenWidth: i32(settings_.penWidth); break;
    case kStagePenColor: u32(settings_.penColor); break;
    case kStageBrushStyle: i32(settings_.brushStyle); break;
    case kStageBrushColor: u32(settings_.brushColor); break;
    case kStageTextColor: u32(settings_.textColor); break;
    case kStageTextBackColor: u32(settings_.textBackColor); break;
    case kStageFont: out = runtime::PropertyValue::Bytes(settings_.font); break;
    default: break;  // unknown: `out` stays as it was
  }
  // 1 for every index, known or not.
  return 1;
}

runtime::LibraryUnit* CartoonBoxType::CreateUnit(runtime::UnitHost& host,
                                                 const runtime::UnitCreateParams& params) {
  std::optional<StageSettings> settings = ReadStageData(params.stored);
  // Stored settings that cannot be read mean no stage is made.
  if (!settings) return nullptr;
  std::unique_ptr<CartoonBox> box(
      new CartoonBox(host, params, std::move(*settings), DefaultRenderPath()));
  // From here on, a failure lets the unique_ptr delete the half-made stage.
  if (!box->CreateOwnWindow(params)) return nullptr;
  // In the designer no timer is set, so nothing moves there; timerRunning_ records whether
  // SetTimer succeeded.
  if (!params.designer)
    box->timerRunning_ =
        host.Roles().windows.SetTimer(box->hwnd_, kStageTimerId, kStageTimerPeriod);
  box->ApplyBorderStyle();
  box->EnsureBackgroundSize();
  // Set last, once the window, border and background are in place; from here on, the window's end
  // is reported to the runtime.
  box->live_ = true;
  // Ownership passes to the caller.
  return box.release();
}

CartoonBoxType& CartoonBoxUnitType() {
  // One instance for the process, made on first use.
  static CartoonBoxType type;
  return type;
}

CartoonBox* AsCartoonBox(runtime::LibraryUnit* unit) {
  return runtime::LibraryUnitAs<CartoonBox>(unit, runtime::kTypeCartoonBox);
}

}  // namespace wintrel::stage
