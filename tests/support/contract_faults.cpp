// Every test program that can make a simulated desktop runs with its contract on: a misuse
// of the system that a test did not allow fails the test that caused it.
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace {

const char* Name(wintrel::model::Misuse what) {
  using wintrel::model::Misuse;
  switch (what) {
    case Misuse::kPaintNotEnded: return "paint not ended";
    case Misuse::kEndPaintWithoutBegin: return "EndPaint without BeginPaint";
    case Misuse::kObjectsOutliveWindow: return "objects outlive their window";
    case Misuse::kTimerOnNoWindow: return "timer on no window";
    case Misuse::kSendToNoWindow: return "message sent to no window";
    case Misuse::kDestroyInNcDestroy: return "DestroyWindow in WM_NCDESTROY";
  }
  return "?";
}

const bool kInstalled = [] {
  wintrel::sim::SimDesktop::SetContractFaultHandler([](const wintrel::sim::ContractFault& f) {
    ADD_FAILURE() << "contract fault (" << Name(f.what) << "), window 0x" << std::hex << f.hwnd
                  << ": " << f.detail;
  });
  return true;
}();

}  // namespace
