// The clock, the message queue in the window system's order, timers, the loops that
// drive them (idle waits go to the host), keyboard and mouse input, and the end of the
// process.
#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/window_model/model_internal.h"

namespace wintrel::model {
namespace {

using namespace ws;

constexpr uint64_t kMinTimerUs = 10000;  // USER_TIMER_MINIMUM
// The longest elapse, 0x7FFFFFFF milliseconds expressed in microseconds; SetTimer clamps every
// elapse into the range kMinTimerUs..kMaxTimerUs.
constexpr uint64_t kMaxTimerUs = 0x7FFFFFFFull * 1000;

// Gives the scan code that QueueKey puts into a key message's lParam from bit 16 upward. Keys that
// are not listed, not a capital letter of the three rows and not a digit give 0.
uint32_t ScanCode(int32_t vk) {
  switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case 0x20: return 0x39;
    case VK_F1: return 0x3B;
    case VK_F4: return 0x3E;
    default: break;
  }
  // A letter's code follows from its place in its row: 'W' is offset 1 in the first row, giving
  // 0x10 + 1 = 0x11. Lowercase characters match no row and give 0.
  static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const uint32_t starts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (const char* p = rows[r]; *p; ++p)
      if (*p == vk) return starts[r] + static_cast<uint32_t>(p - rows[r]);
  // '1' to '9' run from 0x02 to 0x0A, and '0' comes right after them at 0x0B.
  if (vk >= '1' && vk <= '9') return 0x02 + static_cast<uint32_t>(vk - '1');
  if (vk == '0') return 0x0B;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- the clock

uint32_t WindowModel::TickCount() { return static_cast<uint32_t>(impl_->procUs / 1000); }
uint64_t WindowModel::NowUs() const { return impl_->nowUs; }
// Measured on the host clock from startUs, so it keeps counting while the process clock is held.
uint64_t WindowModel::ElapsedUs() const { return impl_->nowUs - impl_->startUs; }
uint32_t WindowModel::ElapsedMs() const {
  return static_cast<uint32_t>((impl_->nowUs - impl_->startUs) / 1000);
}
void WindowModel::AdvanceTo(uint64_t us) { impl_->AdvanceTo(us); }
// Makes the next NextMessage pass count as having run an action, so a loop that asked for
// returnAfterActions returns Step::Actions once.
void WindowModel::Wake() { impl_->woken = true; }

// Rounds t up to the next multiple of the timer granularity. With a granularity of 15600 µs, 20000
// becomes 31200, and 31200 stays as it is.
uint64_t WindowModel::Impl::Boundary(uint64_t t) const {
  const uint64_t g = config.timerGranularityUs;
  return (t + g - 1) / g * g;
}

// Moves the host clock forward to t and, unless the clock is held, moves the process clock by the
// same amount. It then marks each timer whose expiry has passed as pending. Times at or before
// nowUs are ignored, so neither clock ever goes back.
void WindowModel::Impl::AdvanceTo(uint64_t t) {
  if (t <= nowUs) return;
  // The process's clock goes on with the host's, unless it is held.
  if (!held) procUs += t - nowUs;
  nowUs = t;
  // While the clock is held, procUs stays put and no timer is examined; NextDue reports nothing
  // either.
  if (held) return;
  for (auto& [key, tm] : timers) {
    if (tm.fireUs > procUs) continue;
    // pendingSince keeps the first missed expiry, so a timer that is already pending keeps its
    // older place in the order NextMessage picks from.
    if (!tm.pending) {
      tm.pending = true;
      tm.pendingSince = tm.fireUs;
    }
    // Re-armed from its expiry; expiries while a message waits are merged into it.
    int guard = 0;
    // Steps fireUs past procUs one period at a time. With a 10000 µs elapse, granularity 1, fireUs
    // 10000 and procUs 35000, it goes 20000, 30000, 40000, and the three expiries become one
    // pending message.
    while (tm.fireUs <= procUs) {
      tm.fireUs = Boundary(tm.fireUs + tm.elapseUs);
      // After 4096 steps (a long jump over a short period) it re-arms from procUs instead of
      // continuing the walk.
      if (++guard > 4096) {
        tm.fireUs = Boundary(procUs + tm.elapseUs);
        break;
      }
    }
  }
}

// Converts each timer's remaining process time into a host time: a timer due in 5000 µs of process
// time when nowUs is 100000 gives 105000, and an overdue timer gives nowUs itself. The earliest
// time wins; with no timers the result is empty and the host may wait without a limit.
std::optional<uint64_t> WindowModel::Impl::NextDue() const {
  // Timers run on the process's clock; the host waits on its own.
  if (held) return std::nullopt;
  std::optional<uint64_t> due;
  auto take = [&](uint64_t t) {
    if (!due || t < *due) due = t;
  };
  for (auto& [key, tm] : timers) take(nowUs + (tm.fireUs > procUs ? tm.fireUs - procUs : 0));
  return due;
}

// ---------------------------------------------------------------- stops

bool WindowModel::LoopsStopped() const { return impl_->stopped; }

// ---------------------------------------------------------------- the user busy elsewhere

bool WindowModel::UserBusy() { return impl_->userBusy; }

// Posts kUserBusyChangedMessage only when the value actually changes, so repeated calls with the
// same value add nothing. After the process has ended, nothing changes.
void WindowModel::SetUserBusy(bool busy) {
  Impl& I = *impl_;
  if (I.userBusy == busy || I.ended) return;
  I.userBusy = busy;
  // Dispatch drops messages whose hwnd is 0, so the loop that receives this one has to handle it
  // itself.
  I.posted.push_back({0, kUserBusyChangedMessage, 0, 0, TickCount()});
}

// Holding stops procUs in AdvanceTo, hides timers from NextDue and keeps NextMessage from
// delivering WM_TIMER, even for timers already pending.
void WindowModel::HoldClock(bool hold) { impl_->held = hold; }
bool WindowModel::ClockHeld() const { return impl_->held; }
// GetMessage and NestedLoop return at once while stopped is set, until this clears it.
void WindowModel::ClearStop() { impl_->stopped = false; }

// ---------------------------------------------------------------- the queue

void WindowModel::Impl::RunSent() {
  // Each call is popped before it runs, so calls it queues are run in the same pass. The loop
  // stops as soon as one of them ends the process.
  while (!ended && !sentFromOutside.empty()) {
    auto fn = std::move(sentFromOutside.front());
    sentFromOutside.pop_front();
    if (fn) fn();
  }
}

// Depth first: a hidden or minimised window hides its whole subtree, and a window's own update
// region is checked before its children, in child order.
Window* WindowModel::Impl::FindPaintIn(Window* w) {
  if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) return nullptr;
  if (!w->update.Empty()) return w;
  for (Hwnd k : w->children)
    if (Window* found = FindPaintIn(Find(k))) return found;
  return nullptr;
}

Window* WindowModel::Impl::FindPaintWindow() {
  for (Hwnd h : topLevel)
    if (Window* found = FindPaintIn(Find(h))) return found;
  return nullptr;
}

// Returns true to swallow keyboard input while a menu is tracking; mouse events, and all input
// when no menu tracks, pass through.
bool WindowModel::Impl::FilterInput(const InputEvent& ev) {
  if (trackStack.empty() || !ev.key) return false;
  // The open menu takes the keyboard: Esc closes it, other keys are swallowed.
  if ((ev.msg.message == WM_KEYDOWN || ev.msg.message == WM_SYSKEYDOWN) &&
      static_cast<int32_t>(ev.msg.wParam) == VK_ESCAPE)
    CloseMenu(false, 0);
  return true;
}

// Looks for the next message in a fixed order. Host actions and calls sent from outside run first,
// then come posted messages, input, WM_QUIT, WM_PAINT and last the pending timer that fell due
// first. Only when nothing is found and wait is set does it let the host idle, and then it looks
// again. With remove false the message stays queued, except undeliverable input, which is dropped
// either way.
Step WindowModel::Impl::NextMessage(Message& msg, bool remove, bool wait,
                                    std::optional<uint64_t> deadline, bool returnAfterActions,
                                    bool honourStop) {
  for (;;) {
    if (ended) return Step::Ended;
    // honourStop lets GetMessage and modal loops end once stopped is set; the test pumps pass
    // false.
    if (honourStop && stopped) return Step::Stopped;
    // Only a waiting caller asks the host whether to stop, so PeekMessage never does.
    if (wait && host.StopNow()) {
      stopped = true;
      return Step::Stopped;
    }
    // Clears woken on every pass, so one Wake gives at most one Actions result.
    const bool woke = std::exchange(woken, false);
    // Host actions run even when the caller does not want Actions returned; they can end the
    // process, hence the check right after.
    const bool ran = host.RunDue() || woke;
    if (ended) return Step::Ended;
    if (ran && returnAfterActions) return Step::Actions;
    RunSent();
    if (ended) return Step::Ended;
    const uint32_t tick = static_cast<uint32_t>(procUs / 1000);

    // Posted messages come before input.
    if (!posted.empty()) {
      msg = posted.front();
      if (remove) posted.pop_front();
      return Step::Message;
    }
    if (!input.empty()) {
      InputEvent ev = input.front();
      if (remove) input.pop_front();
      // keyState follows the input as it is read, on a peek too, so GetKeyState and
      // TranslateMessage see the keys as of this event.
      keyState = ev.keyState;
      if (ev.key) {
        Hwnd target = focus;
        // With no focus, keys go to the active window as system key messages.
        if (!target && active) {
          target = active;
          if (ev.msg.message == WM_KEYDOWN) ev.msg.message = WM_SYSKEYDOWN;
          if (ev.msg.message == WM_KEYUP) ev.msg.message = WM_SYSKEYUP;
        }
        ev.msg.hwnd = target;
      }
      // Only removed events pass through FilterInput, so a peek can show a key that the later
      // removal will swallow.
      if (remove && FilterInput(ev)) continue;
      // Input whose window is gone, or that had none, is thrown away and the search goes on.
      if (ev.msg.hwnd == 0 || !Find(ev.msg.hwnd)) {
        if (!remove) input.pop_front();  // undeliverable: drop it
        continue;
      }
      // A press that activates brings its top-level window forward first. Activation may destroy
      // the target, and then the already-removed event is dropped.
      if (remove && ev.activates) {
        Window* t = TopLevelOf(Find(ev.msg.hwnd));
        if (t && t->hwnd != active && !(t->style & WS_DISABLED)) Activate(t->hwnd, WA_CLICKACTIVE);
        if (!Find(ev.msg.hwnd)) continue;
      }
      msg = ev.msg;
      // Input is stamped with the time it is read, not the time it was queued; QueueMouse leaves
      // the time at 0.
      msg.time = tick;
      return Step::Message;
    }
    // WM_QUIT is built from a flag after posted messages and input. Only its removal clears the
    // flag and keeps the code for QuitCode.
    if (quitPending) {
      // The exit code is passed on as an unsigned 32-bit value: -1 gives 0xFFFFFFFF.
      msg = {0, WM_QUIT, static_cast<std::uintptr_t>(static_cast<uint32_t>(quitCode)), 0, tick};
      if (remove) {
        quitPending = false;
        lastQuitCode = quitCode;
      }
      return Step::Message;
    }
    // WM_PAINT is never removed here; it goes away only when the update region is emptied, either
    // by painting or by DispatchPaint's own validation.
    if (Window* p = FindPaintWindow()) {
      msg = {p->hwnd, WM_PAINT, 0, 0, tick};
      return Step::Message;
    }
    if (!held) {  // a held clock holds the timers that fell due before, too
      // Picks the pending timer that fell due first, and on equal times the one set first (lower
      // seq). Removal clears pending but leaves the timer armed.
      Timer* best = nullptr;
      for (auto& [key, tm] : timers)
        if (tm.pending && (!best || tm.pendingSince < best->pendingSince ||
                           (tm.pendingSince == best->pendingSince && tm.seq < best->seq)))
          best = &tm;
      if (best) {
        msg = {best->hwnd, WM_TIMER, best->id, 0, tick};
        if (remove) best->pending = false;
        return Step::Message;
      }
    }
    if (!wait) return Step::None;

    // Idle: the host lets time pass up to the next timer (or the deadline), taking the
    // user's input meanwhile.
    const ModelHost::IdleResult wake = host.Idle(NextDue(), deadline);
    // Checked first because the host's idle work may have ended the process; any other wake result
    // loops back to look again.
    if (ended) return Step::Ended;
    if (wake == ModelHost::IdleResult::kDeadline) return Step::Deadline;
    if (wake == ModelHost::IdleResult::kStop) {
      stopped = true;
      return Step::Stopped;
    }
  }
}

// Calls the window procedure and returns its result. A message with hwnd 0, or for a window that
// no longer exists, returns 0 without a call, and WM_PAINT goes through DispatchPaint.
std::intptr_t WindowModel::Impl::Dispatch(const Message& msg) {
  if (ended || msg.hwnd == 0) return 0;
  Window* w = Find(msg.hwnd);
  if (!w) return 0;
  if (msg.message == WM_PAINT) {
    DispatchPaint(w);
    return 0;
  }
  Record(msg.hwnd, msg.message, msg.wParam, msg.lParam, false);
  return CallProc(w, msg.message, msg.wParam, msg.lParam);
}

// Comparing paintCount before and after the call tells whether the procedure painted. The window
// is looked up again because the procedure may have destroyed it.
void WindowModel::Impl::DispatchPaint(Window* w) {
  const Hwnd h = w->hwnd;
  const int32_t before = w->paintCount;
  Record(h, WM_PAINT, 0, 0, false);
  CallProc(w, WM_PAINT, 0, 0);
  Window* again = Find(h);
  if (again && again->paintCount == before && !again->update.Empty()) {
    // The procedure neither painted nor validated: the real system would send WM_PAINT
    // again and again; count it and validate so that the loop goes on.
    ++unvalidatedPaints;
    again->update.Clear();
    again->erasePending = false;
  }
}

// Runs a modal loop until closed() is true and then returns true; it returns false on a stop, the
// end of the process or WM_QUIT. closed() is checked again after each message and after host
// actions, which is why returnAfterActions is set.
bool WindowModel::Impl::NestedLoop(const std::function<bool()>& closed) {
  Message m;
  while (!closed()) {
    const Step s = NextMessage(m, true, true, std::nullopt, true, true);
    if (s == Step::Actions) continue;
    if (s != Step::Message) return false;
    if (!Deliver(m)) return false;  // a modal loop ends at the quit message
  }
  return true;
}

// WM_QUIT is never dispatched: it sets quitPending again with the same code, so an outer loop
// still sees the quit after a modal loop gives up.
bool WindowModel::Impl::Deliver(const Message& m) {
  if (m.message == WM_QUIT) {
    quitPending = true;
    quitCode = static_cast<int32_t>(m.wParam);
    return false;
  }
  // Translating first puts the WM_CHAR at the front of posted, so it comes out right after this
  // key is dispatched.
  self.TranslateMessage(m);
  Dispatch(m);
  return true;
}

// Calls the window at once through Send, bypassing the queue; WM_PAINT gets the same validation as
// a dispatched one.
std::intptr_t WindowModel::SendMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  Impl& I = *impl_;
  if (I.ended) return 0;
  Window* w = I.Find(hwnd);
  if (!w) {
    I.Misused(Misuse::kSendToNoWindow, hwnd, "SendMessage to a window that does not exist");
    return 0;
  }
  if (message == WM_PAINT) {
    I.DispatchPaint(w);
    return 0;
  }
  return I.Send(hwnd, message, wParam, lParam);
}

// Fails for a window that does not exist; hwnd 0 is accepted and queued like any other.
bool WindowModel::PostMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) {
  Impl& I = *impl_;
  if (I.ended) return false;
  const uint32_t tick = TickCount();
  // One copy goes to each top-level window, in topLevel order; child windows get none.
  if (hwnd == 0xFFFF) {  // HWND_BROADCAST
    for (Hwnd h : I.topLevel) I.posted.push_back({h, message, wParam, lParam, tick});
    return true;
  }
  if (hwnd != 0 && !I.Find(hwnd)) return false;
  I.posted.push_back({hwnd, message, wParam, lParam, tick});
  return true;
}

// Only sets a flag, so the quit comes out after the posted messages and input already queued; a
// second call replaces the code.
void WindowModel::PostQuitMessage(int32_t exitCode) {
  if (impl_->ended) return;
  impl_->quitPending = true;
  impl_->quitCode = exitCode;
}

// Waits for the next message and removes it. It returns false on WM_QUIT, leaving that message in
// msg, and also on a stop or the end of the process, where msg is cleared.
bool WindowModel::GetMessage(Message& msg) {
  Impl& I = *impl_;
  if (I.ended || I.stopped) {
    msg = {};
    return false;
  }
  const Step s = I.NextMessage(msg, true, true, std::nullopt, false, true);
  if (s == Step::Message) return msg.message != WM_QUIT;
  msg = {};
  return false;
}

// Never waits and ignores the stop flag, though host actions and calls sent from outside still run
// before the look.
bool WindowModel::PeekMessage(Message& msg, bool remove) {
  Impl& I = *impl_;
  if (I.ended) return false;
  return I.NextMessage(msg, remove, false, std::nullopt, false, false) == Step::Message;
}

// Turns a key press into a character message at the front of posted, using the shift and control
// state kept when the key was read. Only letters, digits, space, Return, Escape, Tab and 0x08 give
// characters.
void WindowModel::TranslateMessage(const Message& msg) {
  Impl& I = *impl_;
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
  const int32_t vk = static_cast<int32_t>(msg.wParam);
  const bool shift = (I.keyState[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (I.keyState[VK_CONTROL] & 0x80) != 0;
  int32_t ch = -1;
  if (vk >= 'A' && vk <= 'Z') {
    // Control wins over Shift: Ctrl+A gives 1 and Ctrl+Z gives 26; otherwise Shift gives 'A' and
    // no modifier gives 'a'.
    ch = ctrl ? vk - 'A' + 1 : (shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    static const char shifted[] = ")!@#$%^&*(";
    // The digit indexes the table, so Shift with '1' gives shifted[1], which is '!'.
    ch = shift ? shifted[vk - '0'] : vk;
  } else if (vk == 0x20 || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == 0x08) {
    // Return becomes '\r'; the other keys keep their key code as the character.
    ch = vk == VK_RETURN ? '\r' : vk;
  }
  if (ch < 0) return;
  const uint32_t m = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  I.posted.push_front({msg.hwnd, m, static_cast<std::uintptr_t>(ch), msg.lParam, msg.time});
}

std::intptr_t WindowModel::DispatchMessage(const Message& msg) { return impl_->Dispatch(msg); }

// A key that is down gives the negative value 0xFF80, and the toggle bit 0 is copied to the
// result's low bit. A key that is down and toggled gives 0xFF81, which is -127. Key numbers are
// masked to 0..255.
int16_t WindowModel::GetKeyState(int32_t virtualKey) {
  const uint8_t s = impl_->keyState[static_cast<size_t>(virtualKey) & 0xFF];
  int16_t r = (s & 0x80) ? static_cast<int16_t>(0xFF80) : 0;
  if (s & 1) r = static_cast<int16_t>(r | 1);
  return r;
}

// Names compare without regard to case. The first new name gets 0xC000 and the next 0xC001; a name
// seen before gets its old number, and an empty name gets 0.
uint32_t WindowModel::RegisterWindowMessage(std::string_view name) {
  Impl& I = *impl_;
  if (name.empty()) return 0;
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = I.registeredMessages.find(key);
  if (it != I.registeredMessages.end()) return it->second;
  const uint32_t id = 0xC000 + static_cast<uint32_t>(I.registeredMessages.size());
  I.registeredMessages[key] = id;
  return id;
}

// ---------------------------------------------------------------- timers

bool WindowModel::SetTimer(Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) {
  Impl& I = *impl_;
  if (I.ended) return false;
  // hwnd 0 makes a timer that is not tied to a window.
  if (hwnd != 0 && !I.Find(hwnd)) {
    I.Misused(Misuse::kTimerOnNoWindow, hwnd, "SetTimer on a window that does not exist");
    return false;
  }
  uint64_t elapse = uint64_t{milliseconds} * 1000;
  // 0 ms becomes 10000 µs.
  elapse = std::clamp(elapse, kMinTimerUs, kMaxTimerUs);
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapseUs = elapse;
  // The first expiry lies on the granularity boundary at or after one elapse from now, on the
  // process clock.
  t.fireUs = I.Boundary(I.procUs + elapse);
  t.seq = ++I.timerSeq;
  // The new entry also drops any pending expiry and takes a fresh seq.
  I.timers[{hwnd, id}] = t;  // setting it again restarts it
  return true;
}

bool WindowModel::KillTimer(Hwnd hwnd, std::uintptr_t id) {
  // Erasing the timer also drops its pending WM_TIMER, since only the map holds it.
  return impl_->timers.erase({hwnd, id}) > 0;
}

bool WindowModel::HasTimer(Hwnd hwnd, std::uintptr_t id) const {
  return impl_->timers.count({hwnd, id}) > 0;
}
size_t WindowModel::TimerCount() const { return impl_->timers.size(); }
size_t WindowModel::PostedCount() const { return impl_->posted.size(); }

// ---------------------------------------------------------------- loops for tests

void WindowModel::PumpFor(uint32_t ms) {
  Impl& I = *impl_;
  // The deadline is on the host clock. The pump stops at it, on a stop or the end of the process,
  // or when it meets WM_QUIT.
  const uint64_t deadline = I.nowUs + uint64_t{ms} * 1000;
  Message m;
  for (;;) {
    const Step s = I.NextMessage(m, true, true, deadline, false, false);
    if (s != Step::Message) break;
    // Deliver refuses WM_QUIT but sets quitPending again, so the quit stays for a later
    // GetMessage.
    if (!I.Deliver(m)) break;
  }
}

// done() is checked before each wait and after host actions, and once more on every exit, in case
// the last message made it true.
bool WindowModel::PumpUntil(const std::function<bool()>& done, uint32_t deadlineMs) {
  Impl& I = *impl_;
  const uint64_t deadline = I.nowUs + uint64_t{deadlineMs} * 1000;
  Message m;
  for (;;) {
    if (done()) return true;
    const Step s = I.NextMessage(m, true, true, deadline, true, false);
    if (s == Step::Actions) continue;
    if (s != Step::Message) return done();
    if (!I.Deliver(m)) return done();
  }
}

// Delivers only what is already due, never letting time pass; the guard caps one call at a million
// messages.
void WindowModel::PumpPending() {
  Impl& I = *impl_;
  Message m;
  for (int guard = 0; guard < 1000000; ++guard) {
    const Step s = I.NextMessage(m, true, false, std::nullopt, false, false);
    if (s != Step::Message) break;
    if (!I.Deliver(m)) break;
  }
}

// ---------------------------------------------------------------- keyboard

void WindowModel::Impl::QueueKey(int32_t vk, bool down) {
  // Keys index a 256-entry state table.
  const size_t k = static_cast<size_t>(vk) & 0xFF;
  const bool wasDown = (asyncKeys[k] & 0x80) != 0;
  if (down) {
    // A press flips the toggle bit 0 and sets 0x80, and a release keeps only the toggle; a press
    // while the key is already down flips the toggle again.
    asyncKeys[k] = static_cast<uint8_t>((asyncKeys[k] & 1) ^ 1) | 0x80;
  } else {
    asyncKeys[k] &= 1;
  }
  // Alt counts as held during its own release too, so releasing Alt gives WM_SYSKEYUP.
  const bool alt = (asyncKeys[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && !down);
  const bool ctrl = (asyncKeys[VK_CONTROL] & 0x80) != 0;
  // Alt together with Ctrl gives ordinary key messages.
  const bool sys = alt && !ctrl;
  InputEvent ev;
  ev.key = true;
  ev.msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  ev.msg.wParam = static_cast<std::uintptr_t>(vk);
  // Repeat count 1 in the low word and the scan code from bit 16. Releasing 'A' without Alt gives
  // 0x001E0001 | 1<<30 | 1<<31 = 0xC01E0001.
  uint32_t lp = 1 | (ScanCode(vk) << 16);
  if (alt && vk != VK_MENU) lp |= 1u << 29;
  if (!down || wasDown) lp |= 1u << 30;
  if (!down) lp |= 1u << 31;
  ev.msg.lParam = static_cast<std::intptr_t>(lp);
  // Each event carries a copy of the table as it was after this key.
  ev.keyState = asyncKeys;
  input.push_back(std::move(ev));
}

void WindowModel::KeyDown(int32_t virtualKey) {
  if (!impl_->ended) impl_->QueueKey(virtualKey, true);
}
void WindowModel::KeyUp(int32_t virtualKey) {
  if (!impl_->ended) impl_->QueueKey(virtualKey, false);
}

// Modifiers go down in the order Ctrl, Shift, Alt and come up in reverse.
void WindowModel::PressKey(int32_t virtualKey, uint32_t modifiers) {
  Impl& I = *impl_;
  if (I.ended) return;
  std::vector<int32_t> mods;
  if (modifiers & kCtrl) mods.push_back(VK_CONTROL);
  if (modifiers & kShift) mods.push_back(VK_SHIFT);
  if (modifiers & kAlt) mods.push_back(VK_MENU);
  for (int32_t m : mods) I.QueueKey(m, true);
  I.QueueKey(virtualKey, true);
  I.QueueKey(virtualKey, false);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) I.QueueKey(*it, false);
}

// ---------------------------------------------------------------- mouse

void WindowModel::Impl::QueueMouse(Hwnd target, uint32_t message, int32_t sx, int32_t sy,
                                   bool activates) {
  Window* w = Find(target);
  // A target that no longer exists drops the event.
  if (!w) return;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: asyncKeys[VK_LBUTTON] |= 0x80; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: asyncKeys[VK_RBUTTON] |= 0x80; break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: asyncKeys[VK_MBUTTON] |= 0x80; break;
    case WM_LBUTTONUP: asyncKeys[VK_LBUTTON] &= 1; break;
    case WM_RBUTTONUP: asyncKeys[VK_RBUTTON] &= 1; break;
    case WM_MBUTTONUP: asyncKeys[VK_MBUTTON] &= 1; break;
    default: break;
  }
  // wParam carries the MK_ flags after this event's button change, so a button-up no longer lists
  // its own button.
  uint32_t mk = 0;
  if (asyncKeys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (asyncKeys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (asyncKeys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (asyncKeys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (asyncKeys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  const Rect cs = ClientScreenRect(w);
  InputEvent ev;
  // Coordinates become client-relative: a point at screen (110, 220) on a client area at (100,
  // 200) gives (10, 20).
  ev.msg = {target, message, mk, static_cast<std::intptr_t>(PackLParam(sx - cs.left, sy - cs.top)),
            0};
  ev.keyState = asyncKeys;
  ev.activates = activates;
  input.push_back(std::move(ev));
}

// Moves the cursor without queueing any WM_MOUSEMOVE.
void WindowModel::SetCursorPos(int32_t x, int32_t y) { impl_->cursor = {x, y}; }
Point WindowModel::GetCursorPos() { return impl_->cursor; }

// Queues WM_MOUSEMOVE only for a real move over an enabled window, and not while a menu tracks;
// the cursor is updated either way.
void WindowModel::MoveMouse(int32_t x, int32_t y) {
  Impl& I = *impl_;
  if (I.ended) return;
  if (I.cursor == Point{x, y}) return;
  I.cursor = {x, y};
  if (!I.trackStack.empty()) return;
  const auto hit = I.HitTest(x, y);
  if (hit.hwnd && !hit.disabled) I.QueueMouse(hit.hwnd, WM_MOUSEMOVE, x, y, false);
}

namespace {
struct ButtonMessages {
  uint32_t down, up, dbl;
};
ButtonMessages MessagesFor(MouseButton b) {
  switch (b) {
    case MouseButton::Right: return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case MouseButton::Middle: return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    case MouseButton::Left:
    default: return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
  }
}
}  // namespace

// Gives the first tray icon whose rectangle contains the point.
std::optional<size_t> WindowModel::Impl::TrayIconAt(int32_t x, int32_t y) const {
  for (size_t i = 0; i < tray.size(); ++i)
    if (Contains(TrayIconRect(i), x, y)) return i;
  return std::nullopt;
}

// A press on a disabled window is refused; the window that keeps it disabled (an owned
// pop-up of it) comes forward.
void WindowModel::Impl::RefusedByDisabled(Hwnd topLevel) {
  // Activates the first visible, enabled top-level window owned by it, in topLevel order; if there
  // is none, nothing happens.
  for (Hwnd h : this->topLevel)
    if (Window* o = Find(h);
        o && o->owner == topLevel && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) {
      Activate(h, WA_ACTIVE);
      break;
    }
}

// A tracking menu takes the whole click, then a tray icon does. Otherwise the window hit gets
// WM_MOUSEMOVE (if the cursor moved), then the down message, which activates, and the up message,
// all queued for the loop.
void WindowModel::Click(int32_t x, int32_t y, MouseButton button) {
  Impl& I = *impl_;
  if (I.ended) return;
  if (!I.trackStack.empty()) {
    I.cursor = {x, y};
    I.MenuClick(x, y);
    return;
  }
  if (const auto icon = I.TrayIconAt(x, y)) {
    const TrayClick kind = button == MouseButton::Left    ? TrayClick::Left
                           : button == MouseButton::Right ? TrayClick::Right
                                                          : TrayClick::Middle;
    I.ClickTray(*icon, {x, y}, kind);
    return;
  }
  const bool moved = !(I.cursor == Point{x, y});
  I.cursor = {x, y};
  const auto hit = I.HitTest(x, y);
  if (!hit.hwnd) {
    I.Activate(0, WA_ACTIVE);  // the desktop takes the activation
    return;
  }
  if (hit.disabled) {
    I.RefusedByDisabled(hit.topLevel);
    return;
  }
  const ButtonMessages m = MessagesFor(button);
  if (moved) I.QueueMouse(hit.hwnd, WM_MOUSEMOVE, x, y, false);
  I.QueueMouse(hit.hwnd, m.down, x, y, true);
  I.QueueMouse(hit.hwnd, m.up, x, y, false);
}

// A full click and then a second press, which is the double-click message only for classes with
// CS_DBLCLKS and otherwise another plain down, followed by its up.
void WindowModel::DoubleClick(int32_t x, int32_t y, MouseButton button) {
  Impl& I = *impl_;
  if (I.ended) return;
  if (!I.trackStack.empty()) {
    Click(x, y, button);
    return;
  }
  if (const auto icon = I.TrayIconAt(x, y)) {
    I.ClickTray(*icon, {x, y}, TrayClick::Double);
    return;
  }
  Click(x, y, button);
  const auto hit = I.HitTest(x, y);
  // Nothing more is queued when the point hits no window or a disabled one.
  if (!hit.hwnd || hit.disabled) return;
  Window* w = I.Find(hit.hwnd);
  const ButtonMessages m = MessagesFor(button);
  I.QueueMouse(hit.hwnd, (w->classStyle & CS_DBLCLKS) ? m.dbl : m.down, x, y, true);
  I.QueueMouse(hit.hwnd, m.up, x, y, false);
}

void WindowModel::ButtonDown(int32_t x, int32_t y, MouseButton button, Hwnd on) {
  impl_->PressOrRelease(x, y, button, on, true);
}

void WindowModel::ButtonUp(int32_t x, int32_t y, MouseButton button, Hwnd on) {
  impl_->PressOrRelease(x, y, button, on, false);
}

// A button pressed (`down`) or released at (x, y), on the window `on` when the system said
// which: a press brings the taskbar or the desktop forward, and a press on a disabled window
// is refused.
void WindowModel::Impl::PressOrRelease(int32_t x, int32_t y, MouseButton button, Hwnd on,
                                       bool down) {
  if (ended) return;
  const bool moved = !(cursor == Point{x, y});
  cursor = {x, y};
  if (!trackStack.empty()) {
    // Outside the menu the press dismisses it; on an item the release chooses.
    if (Contains(trackStack.back()->rect, x, y) != down) MenuClick(x, y);
    return;
  }
  const ButtonMessages m = MessagesFor(button);
  const uint32_t message = down ? m.down : m.up;
  // With on set, the hit test is asked about that window.
  const auto hit = HitTest(x, y, on);
  if (!hit.hwnd && on) return;  // that window is no longer shown there
  if (!hit.hwnd) {
    if (const auto at = TrayIconAt(x, y)) {
      // Taken as a copy, so SendTray works on it even if the tray changes during the calls.
      const TrayIcon icon = tray[*at];
      if (down) Activate(0, WA_ACTIVE);  // the taskbar comes to the foreground
      if (moved) SendTray(icon, WM_MOUSEMOVE);
      SendTray(icon, message);
      return;
    }
    if (down) Activate(0, WA_ACTIVE);  // the desktop takes the activation
    return;
  }
  if (hit.disabled) {
    if (down) RefusedByDisabled(hit.topLevel);
    return;
  }
  if (moved) QueueMouse(hit.hwnd, WM_MOUSEMOVE, x, y, false);
  // Only a press asks to activate its top-level window.
  QueueMouse(hit.hwnd, message, x, y, down);
}

// Gives the activation to the desktop, except while a menu is tracking.
void WindowModel::ActivationLost() {
  Impl& I = *impl_;
  if (I.ended || !I.trackStack.empty()) return;
  I.Activate(0, WA_ACTIVE);
}

// ---------------------------------------------------------------- the end of the process

void WindowModel::ExitProcess(uint32_t code) {
  Impl& I = *impl_;
  // Runs at most once; later calls keep the first exit code.
  if (I.ended) return;
  I.ended = true;
  I.exitCode = code;
  // Every open menu and box state is marked closed.
  for (TrackState* t : I.trackStack) t->closed = true;
  for (BoxState* b : I.boxStack) b->closed = true;
  // The process's windows vanish without further messages; its tray icons stay
  // behind until the shell notices (as ghosts).
  for (auto& [h, w] : I.windows) {
    w->alive = false;
    w->surface.clear();
  }
  I.windows.clear();
  I.topLevel.clear();
  I.timers.clear();
  I.posted.clear();
  I.input.clear();
  I.sentFromOutside.clear();
  I.paints.clear();
  // Cleared, so GetMessage returns false through ended instead of handing out WM_QUIT.
  I.quitPending = false;
  I.active = I.focus = I.foreground = 0;
}

bool WindowModel::ProcessEnded() const { return impl_->ended; }
// Empty until ExitProcess; QuitCode is set only when a WM_QUIT was removed from the queue.
std::optional<uint32_t> WindowModel::ExitCode() const { return impl_->exitCode; }
std::optional<int32_t> WindowModel::QuitCode() const { return impl_->lastQuitCode; }

}  // namespace wintrel::model
