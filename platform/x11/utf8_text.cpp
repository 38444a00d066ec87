// GBK text as UTF-8, for the desktop shell's labels and for standard error. Kept apart from
// the X11 host so that the shell (x11_shell.*), which every Linux back end shows its tray
// and boxes through, needs nothing of X.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/x11/x11_host.h"

namespace wintrel::x11 {

std::string X11Host::Utf8(const std::string& gbk) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');  // a byte that is no GBK
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace wintrel::x11
