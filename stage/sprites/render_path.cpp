#include "stage/sprites/render_path.h"

namespace wintrel::stage {
namespace {
// Constant-initialised, so that a build that starts on the literal paths can set it from
// a static initialiser of its own.
RenderPath g_defaultPath = RenderPath::kProduction;
}  // namespace

void SetDefaultRenderPath(RenderPath path) { g_defaultPath = path; }
RenderPath DefaultRenderPath() { return g_defaultPath; }

}  // namespace wintrel::stage
