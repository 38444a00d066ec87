// The desktop refuses misuse as a strict system would: each kind is seen, said with the
// window concerned, and the desktop goes on as the system does. Only what a test allows
// stays out of the process's handler (which fails the test everywhere else).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sim/sim_test_util.h"

namespace wintrel::sim::test {
namespace {

using model::Misuse;

// Catches what reaches the process's handler while it lives, and puts the tests' own
// handler back afterwards.
struct HandlerSpy {
  std::vector<ContractFault> seen;
  std::function<void(const ContractFault&)> saved;
  explicit HandlerSpy(std::function<void(const ContractFault&)> previous)
      : saved(std::move(previous)) {
    SimDesktop::SetContractFaultHandler([this](const ContractFault& f) { seen.push_back(f); });
  }
  ~HandlerSpy() { SimDesktop::SetContractFaultHandler(saved); }
};

// The handler the test programs install (tests/support/contract_faults.cpp) fails the test.
void FailTheTest(const ContractFault& f) { ADD_FAILURE() << "contract fault: " << f.detail; }

std::vector<uint8_t> LogFont() {
  std::vector<uint8_t> lf(60, 0);
  lf[0] = 13;
  return lf;
}

// Makes the recorded window's procedure do `act` on `message` (and as before on the others).
void OnMessage(Recorder& r, uint32_t message, std::function<void(Hwnd)> act) {
  r.hook = [message, act](Hwnd w, uint32_t m, std::uintptr_t, std::intptr_t) {
    if (m == message) act(w);
    return std::optional<std::intptr_t>();
  };
}

// A misuse: `make` run in the window's procedure (on WM_USER), what it made never released,
// then the window destroyed.
std::function<Hwnd(SimDesktop&, Recorder&, Hwnd)> KeptPastTheWindow(
    std::function<void(SimDesktop&)> make) {
  return [make](SimDesktop& s, Recorder& r, Hwnd h) {
    OnMessage(r, WM_USER, [&s, make](Hwnd) { make(s); });
    s.SendMessage(h, WM_USER, 0, 0);
    s.DestroyWindow(h);
    return h;
  };
}

class SimContract : public ::testing::Test {
 protected:
  void SetUp() override { Register(sim); }
  SimDesktop sim;
  Recorder rec;
};

TEST_F(SimContract, EachMisuseIsSeenWithItsWindowAndTheDesktopGoesOn) {
  struct Case {
    const char* name;
    Misuse what;
    // Does the misuse with a fresh window `h` of `rec`; returns the window concerned.
    std::function<Hwnd(SimDesktop&, Recorder&, Hwnd)> act;
  } const cases[] = {
      {"a paint handler that never ends its paint", Misuse::kPaintNotEnded,
       [](SimDesktop& s, Recorder& r, Hwnd h) {
         r.hook = [&s](Hwnd w, uint32_t m, std::uintptr_t, std::intptr_t) {
           if (m == WM_PAINT) s.BeginPaint(w);
           return m == WM_PAINT ? std::optional<std::intptr_t>(0) : std::nullopt;
         };
         s.InvalidateRect(h, nullptr, false);
         s.PumpPending();
         return h;
       }},
      {"a timer handler that begins a paint and returns", Misuse::kPaintNotEnded,
       [](SimDesktop& s, Recorder& r, Hwnd h) {
         OnMessage(r, WM_TIMER, [&s](Hwnd w) { s.BeginPaint(w); });
         s.PostMessage(h, WM_TIMER, 1, 0);
         s.PumpPending();
         return h;
       }},
      {"a paint ended twice", Misuse::kEndPaintWithoutBegin,
       [](SimDesktop& s, Recorder& r, Hwnd h) {
         r.hook = [&s](Hwnd w, uint32_t m, std::uintptr_t, std::intptr_t) {
           if (m != WM_PAINT) return std::optional<std::intptr_t>();
           const PaintContext pc = s.BeginPaint(w);
           s.EndPaint(pc);
           s.EndPaint(pc);
           return std::optional<std::intptr_t>(0);
         };
         s.InvalidateRect(h, nullptr, false);
         s.PumpPending();
         return h;
       }},
      {"a surface made in a handler and kept past the window", Misuse::kObjectsOutliveWindow,
       KeptPastTheWindow([](SimDesktop& s) { s.CreateSurface(4, 4, nullptr); })},
      {"a font made in a handler and kept past the window", Misuse::kObjectsOutliveWindow,
       KeptPastTheWindow([](SimDesktop& s) { s.CreateFontFromLogFont(LogFont()); })},
      {"a pop-up menu made in a handler and kept past the window", Misuse::kObjectsOutliveWindow,
       KeptPastTheWindow([](SimDesktop& s) { s.CreatePopupMenu(); })},
      {"a timer set on a destroyed window", Misuse::kTimerOnNoWindow,
       [](SimDesktop& s, Recorder&, Hwnd h) {
         s.DestroyWindow(h);
         EXPECT_FALSE(s.SetTimer(h, 7, 100));
         EXPECT_FALSE(s.HasTimer(h, 7));
         return h;
       }},
      {"a message sent to a destroyed window", Misuse::kSendToNoWindow,
       [](SimDesktop& s, Recorder&, Hwnd h) {
         s.DestroyWindow(h);
         EXPECT_EQ(s.SendMessage(h, WM_USER, 0, 0), 0);
         return h;
       }},
      {"DestroyWindow from the window's own WM_NCDESTROY", Misuse::kDestroyInNcDestroy,
       [](SimDesktop& s, Recorder& r, Hwnd h) {
         OnMessage(r, WM_NCDESTROY, [&s](Hwnd w) { s.DestroyWindow(w); });
         s.DestroyWindow(h);
         EXPECT_FALSE(s.IsWindow(h));
         return h;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop s;
    Register(s);
    Recorder r;
    const Hwnd h = Make(s, r, {0, 0, 20, 20}, WS_POPUP | WS_VISIBLE);
    s.PumpPending();
    HandlerSpy spy(FailTheTest);
    const Hwnd concerned = c.act(s, r, h);
    ASSERT_EQ(s.ContractFaults().size(), 1u);
    EXPECT_EQ(s.ContractFaults()[0].what, c.what);
    EXPECT_EQ(s.ContractFaults()[0].hwnd, concerned);
    ASSERT_EQ(spy.seen.size(), 1u) << "a misuse not allowed goes to the handler";
    EXPECT_EQ(spy.seen[0].what, c.what);
  }
}

TEST_F(SimContract, AnAllowedMisuseIsRecordedButNotHandedOn) {
  const Hwnd h = Make(sim, rec, {0, 0, 20, 20});
  sim.DestroyWindow(h);
  HandlerSpy spy(FailTheTest);
  sim.AllowContractFault(Misuse::kSendToNoWindow);
  sim.SendMessage(h, WM_USER, 0, 0);
  EXPECT_TRUE(spy.seen.empty());
  sim.AllowContractFault(Misuse::kSendToNoWindow, false);
  sim.SendMessage(h, WM_USER, 0, 0);
  EXPECT_EQ(spy.seen.size(), 1u);
  EXPECT_EQ(sim.ContractFaults().size(), 2u);
}

TEST_F(SimContract, WhatIsUsedRightIsNoMisuse) {
  // A paint begun and ended, objects released in the window's own destruction, a timer
  // killed before the window goes: nothing to say.
  rec.color = 0x000000FF;
  Hsurface surface = 0;
  Hfont font = 0;
  Hmenu menu = 0;
  rec.hook = [&](Hwnd w, uint32_t m, std::uintptr_t, std::intptr_t) {
    if (m == WM_CREATE) {
      surface = sim.CreateSurface(4, 4, nullptr);
      font = sim.CreateFontFromLogFont(LogFont());
      menu = sim.CreatePopupMenu();
      sim.SetTimer(w, 1, 50);
    }
    if (m == WM_DESTROY) {
      sim.DestroySurface(surface);
      sim.DeleteFont(font);
      sim.DestroyMenu(menu);
      sim.KillTimer(w, 1);
    }
    return std::optional<std::intptr_t>();
  };
  HandlerSpy spy(FailTheTest);
  const Hwnd h = Make(sim, rec, {0, 0, 20, 20}, WS_POPUP | WS_VISIBLE);
  sim.PumpFor(200);
  sim.DestroyWindow(h);
  EXPECT_TRUE(spy.seen.empty());
  EXPECT_TRUE(sim.ContractFaults().empty());
}

}  // namespace
}  // namespace wintrel::sim::test
