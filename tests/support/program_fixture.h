// The snowfall program on a fresh simulated desktop, with the runtime it runs on kept
// for the test (captured when the window has been created).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/handlers.h"
#include "app/ids.h"
#include "app/program.h"
#include "platform/sim/sim_desktop.h"
#include "stage/cartoon_box.h"
#include "stage/sprites/cartoon_object.h"
#include "tests/support/checked_desktop.h"

namespace wintrel::app {

inline runtime::Runtime* gRt = nullptr;

inline int32_t CreatedThenCapture(runtime::Runtime& rt, std::span<const int32_t> args) {
  gRt = &rt;
  return OnWindowCreated(rt, args);
}

class ProgramOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    gRt = nullptr;
    image = WintrelProgram();
    for (auto& b : image.handlers)
      if (b.offset == kOnWindowCreated) b.handler = &CreatedThenCapture;
    desk.SetTimeLimit(120000);
  }

  // The program runs over the checking layer: whatever the scenario, it uses the window
  // system as a strict one allows and ends every paint it begins.
  uint32_t Run() {
    const uint32_t code = runtime::RunProcess(checked, image);
    EXPECT_EQ(checked.Misuse(), std::vector<std::string>{});
    EXPECT_EQ(checked.OpenPaints(), 0u);
    return code;
  }

  stage::CartoonBox* Box() { return stage::AsCartoonBox(gRt->FindLibraryUnit(kWindowId, kStage)); }
  stage::CartoonObject* Template() {
    return stage::AsCartoonObject(gRt->FindLibraryUnit(kWindowId, kFlakeTemplate));
  }
  ws::Hwnd Window() { return gRt->GetWindowHandle(kWindowId, kWindowUnit); }
  void Close() { desk.PostMessage(Window(), ws::WM_CLOSE, 0, 0); }
  // The user right-clicks the tray icon at `ms` and chooses Exit from its menu 100 ms later.
  void ExitFromTheTrayAt(uint32_t ms) {
    desk.At(ms, [this] { desk.ClickTrayIcon(sim::TrayClick::Right); });
    desk.At(ms + 100, [this] { desk.ChooseMenuItemByText(kTextExit); });
  }

  // The box open at `openMs` is read into `box` and closed at `closeMs`; the stage's next
  // sprite id is written down at both (`idsAtOpen`, `idsAtClose`: equal when no flake was
  // spawned meanwhile). `alsoAtOpen` runs at `openMs` too, after the box is read.
  void WatchTheBox(
      uint32_t openMs, uint32_t closeMs, std::optional<sim::MessageBoxInfo>& box,
      int32_t& idsAtOpen, int32_t& idsAtClose, std::function<void()> alsoAtOpen = [] {}) {
    desk.At(openMs, [this, &box, &idsAtOpen, alsoAtOpen] {
      box = desk.OpenMessageBox();
      alsoAtOpen();
      idsAtOpen = Box()->NextId();
    });
    desk.At(closeMs, [this, &idsAtClose] {
      idsAtClose = Box()->NextId();
      desk.CloseMessageBox();
    });
  }

  sim::SimDesktop desk;
  test_support::CheckedDesktop checked{desk};
  runtime::ProgramImage image;
};

}  // namespace wintrel::app
