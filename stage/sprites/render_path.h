// Which of the stage's two implementations a unit runs. The literal paths do the work exactly
// as the stage's rules state it (decode every picture written, turn the full-size picture and
// then scale it, compare pooled pictures pixel by pixel, compose the bounding box of each
// paint in one piece). The production paths give the same pixels, events, ids and random
// draws with less work. The literal paths stay as the reference the production ones are
// checked and measured against.
//
// The path is chosen once, when a unit is made: a stage or a template takes the process's
// default path at its creation and keeps it for its life (a stage hands it to its pool).
// Nothing else reads the default.
#pragma once

namespace wintrel::stage {

enum class RenderPath { kProduction, kLiteral };

constexpr bool IsLiteral(RenderPath path) { return path == RenderPath::kLiteral; }

// The path that stages and templates made from now on take; production unless set.
void SetDefaultRenderPath(RenderPath path);
RenderPath DefaultRenderPath();

// Sets the default path for the units made while the object lives, and puts the previous
// default back at its end.
class ScopedRenderPath {
 public:
  explicit ScopedRenderPath(RenderPath path) : previous_(DefaultRenderPath()) {
    SetDefaultRenderPath(path);
  }
  ~ScopedRenderPath() { SetDefaultRenderPath(previous_); }
  ScopedRenderPath(const ScopedRenderPath&) = delete;
  ScopedRenderPath& operator=(const ScopedRenderPath&) = delete;

 private:
  RenderPath previous_;
};

}  // namespace wintrel::stage
