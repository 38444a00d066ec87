// The tests' desktop: the window model on a virtual clock, with scheduled actions, time
// limits, records of what the program did, fault switches and screenshots.
#include "platform/sim/sim_desktop.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>

namespace wintrel::sim {
namespace {

// Uppercases byte by byte so that class names differing only in ASCII case share one key in
// failCreate_, matching how lookups and stores both pass through here.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// The desktop is its own model host. The clock counts microseconds from the configured start tick:
// startTick 5000 gives startUs_ 5,000,000, and a time limit of 2000 ms then sets limitUs_ to
// 7,000,000.
SimDesktop::SimDesktop(SimConfig config)
    : model::WindowModel(config, static_cast<model::ModelHost&>(*this)),
      startUs_(uint64_t{config.startTick} * 1000) {
  if (config.timeLimitMs) limitUs_ = startUs_ + uint64_t{*config.timeLimitMs} * 1000;
}

SimDesktop::~SimDesktop() = default;

// ---------------------------------------------------------------- the virtual clock

void SimDesktop::AdvanceBy(uint32_t ms) { AdvanceTo(NowUs() + uint64_t{ms} * 1000); }
// Both forms move the clock forward from its current value through AdvanceTo.
void SimDesktop::AdvanceByUs(uint64_t us) { AdvanceTo(NowUs() + us); }

// Nothing to deliver: the clock jumps to the next thing due (a timer, an action, the
// limit), or to the loop's deadline if that comes first. What falls due exactly at a
// deadline still runs before the loop returns. With nothing due at all the loop stalls
// rather than wait forever.
model::ModelHost::IdleResult SimDesktop::Idle(std::optional<uint64_t> dueUs,
                                              std::optional<uint64_t> deadlineUs) {
  // due starts as the model's earliest timer and take keeps the earliest of it, the next action
  // and the limit.
  std::optional<uint64_t> due = dueUs;
  const auto take = [&](uint64_t t) {
    if (!due || t < *due) due = t;
  };
  // actions_ is ordered by time, so begin() holds the earliest scheduled action.
  if (!actions_.empty()) take(actions_.begin()->first);
  if (limitUs_) take(*limitUs_);
  // A deadline strictly before everything due wins: with due at 5,000,000 and deadline at
  // 3,000,000 the clock moves to 3,000,000 and the loop is told its deadline passed. At equal
  // times this branch is not taken, so what is due runs first.
  if (deadlineUs && (!due || *due > *deadlineUs)) {
    AdvanceTo(*deadlineUs);
    return IdleResult::kDeadline;
  }
  if (!due) {
    stalled_ = true;
    stop_ = StopReason::kStall;
    return IdleResult::kStop;
  }
  // Since the limit is itself taken into due, due never exceeds it; this fires when the limit is
  // the earliest thing or ties with it, so nothing scheduled at or after the limit runs.
  if (limitUs_ && *due >= *limitUs_) {
    AdvanceTo(*limitUs_);
    stop_ = StopReason::kLimit;
    return IdleResult::kStop;
  }
  // An overdue timer can have a due time in the past; the max keeps the clock from running
  // backwards.
  AdvanceTo(std::max(*due, NowUs()));
  return IdleResult::kReady;
}

// Checked by the model between deliveries, so the limit also stops a program that always has
// messages and never reaches Idle.
bool SimDesktop::StopNow() {
  if (!limitUs_ || NowUs() < *limitUs_) return false;
  stop_ = StopReason::kLimit;
  return true;
}

// ---------------------------------------------------------------- scheduled actions

void SimDesktop::At(uint32_t elapsedMs, std::function<void()> action) {
  // Relative to the start, not to now: with a start tick of 5000, At(100, …) is due at 5,100,000
  // us whenever it is called, and one already in the past runs at the next RunDue.
  actions_.emplace(startUs_ + uint64_t{elapsedMs} * 1000, std::move(action));
}

void SimDesktop::AtTick(uint32_t tick, std::function<void()> action) {
  const uint32_t now = TickCount();
  // The unsigned 32-bit difference counts forward across the tick count's wrap: now 0xFFFFFFF0 and
  // tick 0x10 give 0x20, an action 32 ms ahead. NowUs() / 1000 drops the sub-millisecond part, so
  // the max below brings a tick equal to now (for example at 5,000,000 while NowUs is 5,000,400)
  // up to the present.
  const uint64_t at = (NowUs() / 1000 + static_cast<uint32_t>(tick - now)) * 1000;
  actions_.emplace(std::max(at, NowUs()), std::move(action));
}

void SimDesktop::After(uint32_t ms, std::function<void()> action) {
  actions_.emplace(NowUs() + uint64_t{ms} * 1000, std::move(action));
}

size_t SimDesktop::PendingActions() const { return actions_.size(); }

bool SimDesktop::RunDue() {
  bool ran = false;
  // The action is moved out and erased before it is called, so an action that schedules others or
  // runs RunDue itself does not disturb this iteration; begin() is read again on every pass, so
  // actions it adds for the current time run in this same call. An action that ends the process
  // stops the rest.
  while (!ProcessEnded() && !actions_.empty() && actions_.begin()->first <= NowUs()) {
    auto fn = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    ran = true;
    if (fn) fn();
  }
  return ran;
}

// ---------------------------------------------------------------- limits

void SimDesktop::SetTimeLimit(std::optional<uint32_t> elapsedMs) {
  // The new limit also counts from the start; nullopt removes it.
  limitUs_ =
      elapsedMs ? std::optional<uint64_t>(startUs_ + uint64_t{*elapsedMs} * 1000) : std::nullopt;
  // A stop caused by the old limit is cleared so the loop can go on under the new one; a stall is
  // left recorded.
  if (stop_ == StopReason::kLimit) {
    stop_ = StopReason::kNone;
    WindowModel::ClearStop();
  }
}
bool SimDesktop::StoppedByLimit() const { return stop_ == StopReason::kLimit; }
bool SimDesktop::Stalled() const { return stalled_; }
void SimDesktop::ClearStop() {
  stop_ = StopReason::kNone;
  stalled_ = false;
  WindowModel::ClearStop();
}

// ---------------------------------------------------------------- records and refusals

Hwnd SimDesktop::CreateWindow(const ws::CreateDesc& desc) {
  // Lookup and storage both go through Upper, so the class name's case does not matter; an entry
  // set back to false stays in the map but refuses nothing.
  if (auto f = failCreate_.find(Upper(desc.className)); f != failCreate_.end() && f->second)
    return 0;
  return WindowModel::CreateWindow(desc);
}

void SimDesktop::FailCreateWindowForClass(std::string className, bool fail) {
  failCreate_[Upper(className)] = fail;
}

void SimDesktop::SetDIBitsToDevice(const ws::PaintContext& paint, int32_t x, int32_t y,
                                   int32_t width, int32_t height, const uint32_t* pixels,
                                   int32_t stride) {
  // Each output call is logged before the model handles it, with its destination in client
  // coordinates: x 10, y 20, width 30, height 40 give {10, 20, 40, 60}. The last field tells a
  // fill (true) from pixel output (false).
  outputLog_.push_back({paint.hwnd, {x, y, x + width, y + height}, false});
  WindowModel::SetDIBitsToDevice(paint, x, y, width, height, pixels, stride);
}

void SimDesktop::FillRect(const ws::PaintContext& paint, const Rect& rect, uint32_t color) {
  outputLog_.push_back({paint.hwnd, rect, true});
  WindowModel::FillRect(paint, rect, color);
}

const std::vector<OutputRecord>& SimDesktop::OutputLog() const { return outputLog_; }
void SimDesktop::ClearOutputLog() { outputLog_.clear(); }

// Called by the model for every delivered message; kept only while tracing is on, stamped with the
// elapsed milliseconds.
void SimDesktop::Delivered(Hwnd hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           bool sent) {
  if (tracing_) trace_.push_back({hwnd, message, wParam, lParam, sent, ElapsedMs()});
}
void SimDesktop::SetTrace(bool on) { tracing_ = on; }
const std::vector<TracedMessage>& SimDesktop::Trace() const { return trace_; }
void SimDesktop::ClearTrace() { trace_.clear(); }

bool SimDesktop::ShellNotifyIcon(uint32_t operation, const ws::NotifyIconData& data) {
  // Refused calls are counted too, so the count shows how often the program tried.
  ++trayCalls_;
  if (trayFails_) return false;
  return WindowModel::ShellNotifyIcon(operation, data);
}
void SimDesktop::SetShellNotifyIconFails(bool fail) { trayFails_ = fail; }
int32_t SimDesktop::ShellNotifyIconCalls() const { return trayCalls_; }

void SimDesktop::PlaySoundFromMemory(std::span<const uint8_t> bytes) {
  // The bytes are copied because the span only refers to the caller's memory.
  sounds_.emplace_back(bytes.begin(), bytes.end());
  WindowModel::PlaySoundFromMemory(bytes);
}
const std::vector<std::vector<uint8_t>>& SimDesktop::PlayedSounds() const { return sounds_; }

ws::ExternalCallResult SimDesktop::CallExternalRoutine(std::uintptr_t routine,
                                                       std::span<const std::intptr_t> args) {
  // Only routines the model can name are recorded, each with a copy of its arguments.
  if (const auto name = ExternalRoutineName(routine))
    externalCalls_.emplace_back(std::string(*name),
                                std::vector<std::intptr_t>(args.begin(), args.end()));
  return WindowModel::CallExternalRoutine(routine, args);
}

void SimDesktop::FreeExternalLibraries() {
  ++freeLibraryCalls_;
  WindowModel::FreeExternalLibraries();
}
int32_t SimDesktop::FreeExternalLibrariesCalls() const { return freeLibraryCalls_; }

const std::vector<std::pair<std::string, std::vector<std::intptr_t>>>& SimDesktop::ExternalCalls()
    const {
  return externalCalls_;
}

// ---------------------------------------------------------------- the contract

namespace {
// One handler for every SimDesktop in the process, held in a function-local static so it exists
// before any desktop needs it.
std::function<void(const ContractFault&)>& ContractFaultHandler() {
  static std::function<void(const ContractFault&)> handler;
  return handler;
}
}  // namespace

void SimDesktop::Misused(Misuse what, Hwnd hwnd, const std::string& detail) {
  // Every misuse is recorded, allowed or not; allowing one only silences the handler or the
  // message on stderr. The handler receives faults_.back(), a reference that a later push_back may
  // invalidate.
  faults_.push_back({what, hwnd, detail});
  if (allowed_.count(what)) return;
  if (const auto& handler = ContractFaultHandler())
    handler(faults_.back());
  else
    std::fprintf(stderr, "contract fault: window 0x%llx: %s\n",
                 static_cast<unsigned long long>(hwnd), detail.c_str());
}

const std::vector<ContractFault>& SimDesktop::ContractFaults() const { return faults_; }

void SimDesktop::AllowContractFault(Misuse what, bool allow) {
  if (allow)
    allowed_.insert(what);
  else
    allowed_.erase(what);
}

void SimDesktop::SetContractFaultHandler(std::function<void(const ContractFault&)> handler) {
  ContractFaultHandler() = std::move(handler);
}

// ---------------------------------------------------------------- the user busy elsewhere

void SimDesktop::ShowFullScreenProgram(bool shown) {
  // The user counts as busy while any of the three conditions holds: unlocking a session while a
  // full-screen program is still shown leaves UserBusy true. A full-screen program or a lock also
  // takes activation away; turning the display off does not.
  fullScreenProgram_ = shown;
  if (shown) ActivationLost();
  SetUserBusy(fullScreenProgram_ || locked_ || displayOff_);
}

void SimDesktop::LockSession(bool locked) {
  locked_ = locked;
  if (locked) ActivationLost();
  SetUserBusy(fullScreenProgram_ || locked_ || displayOff_);
}

void SimDesktop::SetDisplayOn(bool on) {
  displayOff_ = !on;
  SetUserBusy(fullScreenProgram_ || locked_ || displayOff_);
}

// ---------------------------------------------------------------- screenshots

PixelBlock SimDesktop::CaptureScreen() {
  // Composes the whole screen, its size from the screen metrics, into one block of w × h pixels.
  const int32_t w = GetSystemMetrics(ws::SM_CXSCREEN), h = GetSystemMetrics(ws::SM_CYSCREEN);
  PixelBlock b{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  ComposeScreen({0, 0, w, h}, b.pixels.data());
  return b;
}

uint32_t SimDesktop::ScreenPixel(int32_t x, int32_t y) {
  uint32_t px = 0;
  // A one-pixel rectangle composes only the pixel asked for.
  ComposeScreen({x, y, x + 1, y + 1}, &px);
  return px;
}

bool SimDesktop::SavePng(const PixelBlock& block, const std::string& path) {
  // An empty block, or one with fewer pixels than width × height, is refused before any file is
  // opened.
  if (block.width <= 0 || block.height <= 0 ||
      block.pixels.size() < static_cast<size_t>(block.width) * block.height)
    return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // png_destroy_write_struct accepts a null info pointer, which covers the case where only the
    // write structure was created.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(block.width) * 3);
  // libpng reports errors by longjmp to this point, which then frees its structures and closes the
  // file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(block.width),
               static_cast<png_uint_32>(block.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < block.height; ++y) {
    const uint32_t* s = block.pixels.data() + static_cast<size_t>(y) * block.width;
    for (int32_t x = 0; x < block.width; ++x) {
      // Pixels are B G R X bytes, so as a 32-bit value 0x00112233 is red 0x11, green 0x22 and blue
      // 0x33; the fourth byte is dropped because the image is RGB.
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(s[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(s[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(s[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // fclose flushes the last buffered bytes, so its result also reports a failed final write.
  return std::fclose(f) == 0;
}

bool SimDesktop::SaveScreenPng(const std::string& path) { return SavePng(CaptureScreen(), path); }

}  // namespace wintrel::sim
