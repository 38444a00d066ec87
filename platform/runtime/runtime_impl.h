// The runtime's implementation of its commands, its window and timer unit types and
// its side of the library-unit interface.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/definition.h"
#include "platform/runtime/runtime.h"

namespace wintrel::runtime {

// Declared ahead because LiveUnit and LiveWindow hold raw pointers back to the runtime that owns
// them.
class RuntimeImpl;
// LiveUnit points to its window before LiveWindow is defined, so only a pointer to it can be used
// there.
struct LiveWindow;

// One unit of an open window, joining its stored definition to its handle. All its pointers are
// non-owning; the unit itself is owned by its window's units vector.
struct LiveUnit {
  RuntimeImpl* runtime = nullptr;
  LiveWindow* window = nullptr;
  // Read-only view of the unit's definition in the program; the unit never frees it.
  const StoredUnit* stored = nullptr;
  ws::Hwnd hwnd = 0;
  LibraryUnit* library = nullptr;
  int32_t period = 0;      // timer units
  uint32_t commandId = 0;  // menu units
};

// The live state of one window and its units. It is owned through a unique_ptr in the runtime's
// windows_ list, so its address stays fixed when that vector grows and the window pointers held by
// its units stay valid.
struct LiveWindow {
  RuntimeImpl* runtime = nullptr;
  const StoredWindow* stored = nullptr;
  WindowSettings settings;
  ws::Hwnd hwnd = 0;
  bool open = false;
  bool closing = false;    // a deferred destroy request is pending
  bool destroyed = false;  // its destroyed event has been raised: no event comes after it
  ws::Hmenu menuBar = 0;
  // Units are held by unique_ptr, so a LiveUnit pointer handed out stays valid when the vector
  // reallocates, for as long as the entry remains.
  std::vector<std::unique_ptr<LiveUnit>> units;  // stored order; [0] is the window itself
  // The notification-area icon.
  ws::Hicon trayIcon = 0;
  // Records whether the icon is currently in the notification area, separately from whether an
  // icon handle is held.
  bool trayShown = false;
  ws::NotifyIconData trayData;

  LiveUnit* Unit(uint32_t unitId);
};

// Implements both the runtime's interface and the host interface that library units call back
// into; marked final so nothing derives from it.
class RuntimeImpl final : public Runtime, public UnitHost {
 public:
  // Both arguments are kept as references, not copies, so the window system and the program image
  // must outlive this object.
  RuntimeImpl(ws::WindowSystem& windows, const ProgramImage& program);
  ~RuntimeImpl() override;

  // The end of the process after the entry routine has returned; the exit code.
  uint32_t FinishProcess();

  // Runtime
  void StartRuntime() override;
  void AddExitRoutine(ExitRoutine routine) override;
  void LoadStartupWindow(uint32_t windowId) override;
  void RunMessageLoop() override;
  void* Allocate(std::size_t bytes) override;
  void Free(void* block) override;
  void RaiseRuntimeError(int32_t code) override;
  bool Ended() const override { return ended_; }
  int32_t* ArrayElement(ArrayBlock* block, int32_t index) override;
  ws::Hwnd GetWindowHandle(uint32_t windowId, uint32_t unitId) override;
  int32_t BitwiseOr(int32_t a, int32_t b) override { return a | b; }
  std::intptr_t CallExternalRoutine(int32_t number, std::span<const std::intptr_t> args) override;
  PropertyValue ReadUnitProperty(uint32_t windowId, uint32_t unitId, int32_t property) override;
  void WriteUnitProperty(uint32_t windowId, uint32_t unitId, int32_t property,
                         const PropertyValue& value) override;
  void MoveControl(uint32_t windowId, uint32_t unitId, std::optional<int32_t> left,
                   std::optional<int32_t> top, std::optional<int32_t> width,
                   std::optional<int32_t> height) override;
  LibraryUnit* FindLibraryUnit(uint32_t windowId, uint32_t unitId) override;
  void SetRandomSeed(std::optional<uint32_t> seed) override;
  int32_t RandomNumber(int32_t lo, int32_t hi) override;
  int32_t ScreenWidth() override;
  int32_t ScreenHeight() override;
  void SetTrayIcon(uint32_t windowId, std::span<const uint8_t> icon,
                   const ws::GbkText& tooltip) override;
  void PopupTrayMenu(uint32_t windowId, uint32_t menuUnitId) override;
  int32_t ShowMessageBox(const ws::GbkText& text, uint32_t flags, const ws::GbkText& title,
                         std::optional<uint32_t> ownerWindowId) override;
  void RequestDestroy(uint32_t windowId, bool immediately) override;
  ws::WindowSystem& Windows() override { return ws_; }

  // UnitHost
  UnitRoles Roles() override { return UnitRoles{ws_, ws_, ws_, ws_}; }
  EventOutcome RaiseUnitEvent(uint32_t windowId, uint32_t unitId, int32_t eventNumber,
                              std::span<const int32_t> args) override;
  void PlaySound(std::span<const uint8_t> bytes) override;
  void UnitGone(uint32_t windowId, uint32_t unitId) override;

  // Read-only view of the suppression counter, which lives in the private suppression_ field.
  int32_t SuppressionCount() const { return suppression_; }

  // Window procedures.
  static std::intptr_t WindowUnitProc(void* context, ws::Hwnd hwnd, uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam);
  static std::intptr_t OwnerProc(void* context, ws::Hwnd hwnd, uint32_t message,
                                 std::uintptr_t wParam, std::intptr_t lParam);
  static std::intptr_t TimerUnitProc(void* context, ws::Hwnd hwnd, uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);

 private:
  void Fatal(int32_t code);
  void ExitProcessing();
  void Deliver(const ws::Message& m);
  void DispatchPending();
  void FollowUserBusy();
  bool PreTranslate(const ws::Message& msg);
  bool BuildWindow(LiveWindow& w);
  bool CreateWindowUnit(LiveWindow& w);
  bool CreateControl(LiveWindow& w, LiveUnit& u);
  void BuildMenuBar(LiveWindow& w);
  ws::Hmenu BuildPopup(LiveWindow& w, std::size_t index);
  void ShowInStartState(LiveWindow& w);
  void FollowWorkArea(LiveWindow& w);
  void SetTimerPeriod(LiveUnit& timer, int32_t period);
  EventOutcome RaiseEvent(LiveWindow& w, const LiveUnit& u, int32_t eventNumber,
                          std::span<const int32_t> args);
  void RaiseMenuSelected(LiveWindow& w, const LiveUnit& menu);
  void RemoveTrayIcon(LiveWindow& w);
  void MoveFocus(LiveWindow& w);
  bool AnyWindowOpen() const;
  LiveWindow* FindWindow(uint32_t windowId);
  LiveUnit* FindUnitOrFail(uint32_t windowId, uint32_t unitId);
  uint32_t BackgroundColor(const LiveWindow& w);
  std::intptr_t HandleWindowMessage(LiveWindow& w, ws::Hwnd hwnd, uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam);

  ws::WindowSystem& ws_;
  const ProgramImage& program_;
  std::optional<WindowDefinitions> defs_;
  // Event handlers looked up by a signed 32-bit key.
  std::unordered_map<int32_t, Handler> handlers_;
  // Owns every live window; other structures refer to these windows only through raw pointers.
  std::vector<std::unique_ptr<LiveWindow>> windows_;
  std::vector<ExitRoutine> exitRoutines_;
  std::vector<std::uintptr_t> externals_;  // resolved routines, 0 = not yet
  // Handle of the owner window used by OwnerProc; 0 means none has been made.
  ws::Hwnd owner_ = 0;
  uint32_t taskbarCreated_ = 0;
  int32_t suppression_ = 0;
  bool loopRunning_ = false;
  // Paired with hiddenForBusy_, which lists the windows hidden while this flag is set.
  bool heldForBusy_ = false;  // the clock held, the windows below hidden
  // Handles saved so the same windows can be shown again once the hold ends.
  std::vector<ws::Hwnd> hiddenForBusy_;
  bool ended_ = false;
  bool failed_ = false;
  // Kept apart from exitCode_; FinishProcess returns a uint32_t exit code.
  uint32_t quitCode_ = 0;
  uint32_t exitCode_ = 0;
  // Random number state; seedCounter_ is a second counter next to it.
  uint32_t randomState_ = 0;
  uint32_t seedCounter_ = 0;
};

// Shortcut names of menu entries, 1 to 77; empty for others.
std::string ShortcutName(int32_t shortcut);

}  // namespace wintrel::runtime
