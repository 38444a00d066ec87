/*
 * Builds the program image that the runtime runs. The image holds the entry routine, a per-process
 * reset, the stored window definitions, a handler table keyed by the stored offsets, three Win32
 * routines and the two library unit types. The entry starts the runtime, allocates the flake slot
 * array and has it freed at exit, then loads the startup window and runs the message loop. The
 * spawner writes each new flake's id into those slots through FlakeSlots and FlakeCursor.
 */
#include "app/program.h"

#include <cstring>

#include "app/handlers.h"
#include "app/ids.h"
#include "app/window_definition.h"
#include "stage/cartoon_box.h"
#include "stage/sprites/cartoon_object.h"

namespace wintrel::app {

runtime::ArrayBlock* FlakeSlots = nullptr;
int32_t FlakeCursor = 0;

namespace {

// 408 = 100 four-byte slots plus 8 bytes for the block's dimensions and size fields.
constexpr std::size_t kFlakeSlotsBytes = 408;
constexpr int32_t kFlakeSlotCount = 100;

// Returns the globals and the forced-repaint tick to their starting values, so state left by an
// earlier run in the same process does not carry over.
void ProcessStart() {
  FlakeSlots = nullptr;
  FlakeCursor = 0;
  stage::ResetForcedRepaintTick();
}

}  // namespace

int32_t ProgramEntry(runtime::Runtime& rt) {
  rt.StartRuntime();
  InitGlobals(rt);
  // The slot block that InitGlobals allocated is released by FreeGlobals when the runtime exits.
  rt.AddExitRoutine(&FreeGlobals);
  rt.LoadStartupWindow(kWindowId);
  rt.RunMessageLoop();
  return 0;
}

void InitGlobals(runtime::Runtime& rt) {
  auto* block = static_cast<runtime::ArrayBlock*>(rt.Allocate(kFlakeSlotsBytes));
  // When allocation fails, FlakeSlots stays null and nothing else is reported.
  if (block == nullptr) return;
  block->dimensions = 1;
  block->size = kFlakeSlotCount;
  std::memset(block->Elements(), 0, kFlakeSlotCount * sizeof(int32_t));
  FlakeSlots = block;
}

void FreeGlobals(runtime::Runtime& rt) { rt.Free(FlakeSlots); }

const runtime::ProgramImage& WintrelProgram() {
  // Built once on the first call; every later call returns the same image.
  static const runtime::ProgramImage image = [] {
    runtime::ProgramImage p;
    p.entry = &ProgramEntry;
    p.processStart = &ProcessStart;
    p.windowDefinitions = WintrelDefinitionBytes();
    p.handlers = {
        {kOnWindowCreated, &OnWindowCreated}, {kOnWindowSizeChanged, &OnWindowSizeChanged},
        {kOnTrayEvent, &OnTrayEvent},         {kOnAboutSelected, &OnAboutSelected},
        {kOnExitSelected, &OnExitSelected},   {kOnSpawnTimer, &OnSpawnTimer},
    };
    // The overlay handler's external calls 0, 1 and 2 pass 2, 3 and 4 arguments, matching the
    // counts listed here in order.
    p.externals = {
        {"GetWindowLongA", "", 2},
        {"SetWindowLongA", "", 3},
        {"SetLayeredWindowAttributes", "", 4},
    };
    p.libraryTypes = {&stage::CartoonBoxUnitType(), &stage::CartoonObjectUnitType()};
    return p;
  }();
  return image;
}

}  // namespace wintrel::app
