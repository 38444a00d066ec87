// Role of the window-system seam: services of the process: sounds played from memory,
// routines of the system's own libraries called by name, and the end of the process.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace wintrel::ws {

// The result of calling an external routine: its 32-bit result and how many
// 32-bit argument slots it consumed (for the argument check of the runtime).
struct ExternalCallResult {
  std::intptr_t result = 0;
  int32_t consumed = 0;
};

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // --- sounds
  virtual void PlaySoundFromMemory(std::span<const uint8_t> bytes) = 0;

  // --- external routines, looked up by name among the system's own libraries
  // Returns an opaque non-zero routine reference, or 0 when no library provides it.
  virtual std::uintptr_t ResolveExternalRoutine(std::string_view name) = 0;
  virtual ExternalCallResult CallExternalRoutine(std::uintptr_t routine,
                                                 std::span<const std::intptr_t> args) = 0;
  virtual void FreeExternalLibraries() = 0;

  // --- the process
  // Ends the process with `code`. On Win32 it does not return. The simulated desktop
  // records the code, stops delivering messages (GetMessage returns false) and returns.
  virtual void ExitProcess(uint32_t code) = 0;
};

}  // namespace wintrel::ws
