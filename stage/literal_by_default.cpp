// Linked into a build of the program whose stages and templates run the literal paths from
// the start (wintrel-literal.exe): the program itself reads no command line and no
// environment, so the default is set when the executable is linked, before any unit is made.
#include "stage/sprites/render_path.h"

namespace {
[[maybe_unused]] const bool kLiteralPaths =
    (wintrel::stage::SetDefaultRenderPath(wintrel::stage::RenderPath::kLiteral), true);
}  // namespace
