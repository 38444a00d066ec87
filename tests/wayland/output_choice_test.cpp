// The overlay's output: the one it is on while it lasts, else the compositor's primary (its
// output order), else the first announced; and an output's logical size.
#include "platform/wayland/output_choice.h"

#include <gtest/gtest.h>

namespace wintrel::wayland {
namespace {

// The chosen value is an index into the outputs, not a registry name. With registry names 7, 3 and
// 9, index 1 holds 3, the lowest, and is taken when there is no order. An order gives its first
// named output that is present and described, and a current output still in the list beats the
// order.
TEST(OutputChoice, CurrentThenPrimaryThenFirstAnnounced) {
  // Each entry gives the registry name, the output's name and whether it has been described yet.
  const std::vector<OutputFacts> three = {
      {7, "HDMI-A-1", true}, {3, "DP-1", true}, {9, "eDP-1", true}};
  struct Case {
    const char* what;
    std::vector<OutputFacts> outputs;
    std::vector<std::string> order;
    std::optional<uint32_t> current;
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"no order: the first announced (lowest registry name), not the first listed",
       three,
       {},
       std::nullopt,
       1},
      {"the primary of the output order", three, {"eDP-1", "DP-1"}, std::nullopt, 2},
      {"an order naming unknown outputs first", three, {"VGA-1", "HDMI-A-1"}, std::nullopt, 0},
      {"an order naming none of them", three, {"VGA-1"}, std::nullopt, 1},
      {"the current output stays, though another is primary", three, {"eDP-1"}, 7u, 0},
      {"the current output gone: the primary", three, {"eDP-1"}, 4u, 2},
      {"an output not yet described is never chosen",
       {{1, "DP-1", false}, {2, "DP-2", true}},
       {"DP-1"},
       1u,
       1},
      {"none described yet", {{1, "DP-1", false}}, {}, std::nullopt, std::nullopt},
      {"no outputs", {}, {"DP-1"}, 1u, std::nullopt},
      {"outputs without names", {{5, "", true}, {4, "", true}}, {""}, std::nullopt, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseOutput(c.outputs, c.order, c.current), c.chosen) << c.what;
}

// Transforms 1 and 7 swap width and height, and 0 and 2 do not. The mode is divided by the scale,
// so 3840 x 2160 at 2 gives 1920 x 1080, and a scale of 0 counts as 1. A non-empty xdg-output size
// is taken as given: 1280 x 720, where the mode over 2 would be 960 x 540.
TEST(OutputChoice, LogicalSizes) {
  struct Case {
    std::optional<Size> xdg;
    Size mode;
    int32_t transform, scale;
    Size logical;
  };
  const Case cases[] = {
      {std::nullopt, {1920, 1080}, 0, 1, {1920, 1080}},
      {std::nullopt, {3840, 2160}, 0, 2, {1920, 1080}},
      {std::nullopt, {1920, 1080}, 1, 1, {1080, 1920}},    // turned 90 degrees
      {std::nullopt, {1920, 1080}, 2, 1, {1920, 1080}},    // 180 degrees
      {std::nullopt, {1920, 1080}, 7, 1, {1080, 1920}},    // flipped and turned 270
      {std::nullopt, {1920, 1080}, 0, 0, {1920, 1080}},    // no scale said: 1
      {Size{1280, 720}, {1920, 1080}, 0, 2, {1280, 720}},  // xdg-output's (fractional 1.5)
      {Size{0, 0}, {1920, 1080}, 0, 1, {1920, 1080}},      // an empty one is not an answer
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogicalOutputSize(c.xdg, c.mode, c.transform, c.scale), c.logical)
        << c.mode.width << "x" << c.mode.height << " transform " << c.transform << " scale "
        << c.scale;
}

}  // namespace
}  // namespace wintrel::wayland
