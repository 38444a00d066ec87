// The tests' desktop: the window model (platform/window_model) run on a virtual clock,
// deterministic from start to end. Time passes only when the message loop is idle
// (GetMessage with nothing to deliver moves the clock to the next due thing: a timer, a
// scheduled action, a time limit) or when a test advances it explicitly; nothing here
// sleeps or uses threads. Tests drive it as a user would (clicks, keys, scheduled
// actions, the model's input entry points) and read what a user would see (the composed
// screen, the tray, the open menu or box), and what a program did: every output call,
// the sounds it played, the messages its windows got, the external routines it called.
// Fault switches make the system refuse a window class or the notification area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window_model/window_model.h"

namespace wintrel::sim {

// The model's types and the seam's it uses (Hwnd, Rect, WindowInfo, MouseButton, ...).
using namespace model;

struct SimConfig : ModelConfig {
  // After this much simulated time GetMessage returns false (StoppedByLimit()).
  std::optional<uint32_t> timeLimitMs;
};

// One SetDIBitsToDevice or FillRect call that reached a window.
struct OutputRecord {
  Hwnd hwnd = 0;
  Rect rect;  // client coordinates, as asked (before clipping)
  bool fill = false;
};

// A misuse of the system by the program, as the desktop saw it.
struct ContractFault {
  Misuse what = Misuse::kPaintNotEnded;
  Hwnd hwnd = 0;
  std::string detail;
};

// One message as it reached a window procedure.
struct TracedMessage {
  Hwnd hwnd = 0;
  uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  bool sent = false;  // SendMessage (or a system call sending it) rather than Dispatch
  uint32_t elapsedMs = 0;
};

class SimDesktop final : private model::ModelHost, public model::WindowModel {
 public:
  explicit SimDesktop(SimConfig config = {});
  ~SimDesktop() override;

  // ===== Calls the desktop records or may refuse =====
  Hwnd CreateWindow(const ws::CreateDesc& desc) override;
  void SetDIBitsToDevice(const ws::PaintContext& paint, int32_t x, int32_t y, int32_t width,
                         int32_t height, const uint32_t* pixels, int32_t stride) override;
  void FillRect(const ws::PaintContext& paint, const Rect& rect, uint32_t color) override;
  bool ShellNotifyIcon(uint32_t operation, const ws::NotifyIconData& data) override;
  void PlaySoundFromMemory(std::span<const uint8_t> bytes) override;
  ws::ExternalCallResult CallExternalRoutine(std::uintptr_t routine,
                                             std::span<const std::intptr_t> args) override;
  void FreeExternalLibraries() override;

  // ===== Test-facing API (besides the model's own) =====
  // --- the clock
  // Moves the clock forward; timers falling due are marked pending, scheduled actions
  // run at the next loop iteration (they run only inside loops).
  void AdvanceBy(uint32_t ms);
  void AdvanceByUs(uint64_t us);

  // --- scheduled actions: run when the clock reaches the time, inside any loop
  // (GetMessage/PeekMessage, PumpFor, the nested loops of menus and boxes).
  void At(uint32_t elapsedMs, std::function<void()> action);  // elapsed since start
  void AtTick(uint32_t tick, std::function<void()> action);   // when TickCount() reaches tick
  void After(uint32_t ms, std::function<void()> action);      // relative to now
  size_t PendingActions() const;

  // --- limits and guards
  void SetTimeLimit(std::optional<uint32_t> elapsedMs);  // GetMessage returns false from then on
  bool StoppedByLimit() const;
  // True when a loop found nothing queued, no timer and no scheduled action (it returned
  // rather than wait forever).
  bool Stalled() const;
  void ClearStop();  // forget a limit or stall stop, so that loops run again

  // --- the user busy elsewhere: the process is told while any of these holds
  // Another program's full-screen window comes in front (it takes the activation) or goes.
  void ShowFullScreenProgram(bool shown);
  void LockSession(bool locked);
  void SetDisplayOn(bool on);

  // --- the screen
  PixelBlock CaptureScreen();                  // 0x00RRGGBB words, top-down
  uint32_t ScreenPixel(int32_t x, int32_t y);  // 0x00RRGGBB
  bool SaveScreenPng(const std::string& path);
  static bool SavePng(const PixelBlock& block, const std::string& path);

  // --- records
  // Every output call, in order.
  const std::vector<OutputRecord>& OutputLog() const;
  void ClearOutputLog();
  // Every message reaching a window procedure (off by default).
  void SetTrace(bool on);
  const std::vector<TracedMessage>& Trace() const;
  void ClearTrace();
  const std::vector<std::vector<uint8_t>>& PlayedSounds() const;
  int32_t FreeExternalLibrariesCalls() const;
  const std::vector<std::pair<std::string, std::vector<std::intptr_t>>>& ExternalCalls() const;
  int32_t ShellNotifyIconCalls() const;

  // --- fault switches
  void FailCreateWindowForClass(std::string className, bool fail = true);
  void SetShellNotifyIconFails(bool fail);

  // --- the contract: misuse a strict system refuses
  // Every misuse is recorded; those not allowed also go to the process's handler, which
  // the tests set to fail the test that caused it (without one they are written to
  // standard error). A test that means to provoke a misuse allows its kind first.
  const std::vector<ContractFault>& ContractFaults() const;
  void AllowContractFault(Misuse what, bool allow = true);
  static void SetContractFaultHandler(std::function<void(const ContractFault&)> handler);

 private:
  // ===== The virtual clock, as the model's host =====
  IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t> deadlineUs) override;
  bool RunDue() override;
  bool StopNow() override;
  void Painted(Hwnd, const Rect&) override {}
  std::optional<int32_t> HostMessageBox(Hwnd, const GbkText&, const GbkText&, uint32_t) override {
    return std::nullopt;  // the model's own boxes, closed by the tests
  }
  void Delivered(Hwnd hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                 bool sent) override;
  void Misused(Misuse what, Hwnd hwnd, const std::string& detail) override;

  enum class StopReason { kNone, kLimit, kStall };

  uint64_t startUs_ = 0;
  std::optional<uint64_t> limitUs_;
  StopReason stop_ = StopReason::kNone;
  bool stalled_ = false;
  std::multimap<uint64_t, std::function<void()>> actions_;

  std::vector<OutputRecord> outputLog_;
  bool tracing_ = false;
  std::vector<TracedMessage> trace_;
  std::vector<std::vector<uint8_t>> sounds_;
  int32_t freeLibraryCalls_ = 0;
  std::vector<std::pair<std::string, std::vector<std::intptr_t>>> externalCalls_;
  std::map<std::string, bool> failCreate_;  // upper-cased class names
  bool trayFails_ = false;
  int32_t trayCalls_ = 0;
  bool fullScreenProgram_ = false, locked_ = false, displayOff_ = false;
  std::vector<ContractFault> faults_;
  std::set<Misuse> allowed_;
};

}  // namespace wintrel::sim
