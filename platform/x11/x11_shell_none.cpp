// The shell of a build without the toolkit's development files: boxes stay on standard
// error and there is no tray icon.
#include "platform/x11/x11_shell.h"

namespace wintrel::x11 {

void Shell::RemoveLeftovers() {}

std::unique_ptr<Shell> Shell::Start(std::string& why) {
  why = "this build has no GTK: no tray icon, and message boxes go to standard error";
  return nullptr;
}

}  // namespace wintrel::x11
