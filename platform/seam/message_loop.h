// Role of the window-system seam: the thread's message queue and loop, sent and posted
// messages, the keyboard state and registered message numbers.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/seam/types.h"
#include "platform/seam/win_constants.h"

namespace wintrel::ws {

struct Message {
  Hwnd hwnd = 0;
  uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  uint32_t time = 0;
};

class MessageLoop {
 public:
  virtual ~MessageLoop() = default;

  virtual std::intptr_t SendMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam) = 0;
  virtual bool PostMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;
  virtual void PostQuitMessage(int32_t exitCode) = 0;
  // Waits for the next message. False for WM_QUIT (msg.wParam holds the code) or when
  // the process has been ended (ExitProcess on the simulated desktop).
  virtual bool GetMessage(Message& msg) = 0;
  virtual bool PeekMessage(Message& msg, bool remove) = 0;
  virtual void TranslateMessage(const Message& msg) = 0;
  virtual std::intptr_t DispatchMessage(const Message& msg) = 0;
  virtual int16_t GetKeyState(int32_t virtualKey) = 0;  // high bit set while down
  virtual uint32_t RegisterWindowMessage(std::string_view name) = 0;
};

}  // namespace wintrel::ws
