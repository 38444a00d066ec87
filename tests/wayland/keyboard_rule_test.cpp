// When the overlay claims the keyboard and gives it up: never when it appears; on a press
// on a drawn pixel (on_demand from layer shell 4, exclusive before); given up when the
// keyboard leaves, or after the hold with the pointer off the drawn pixels and no key.
#include "platform/wayland/keyboard_rule.h"

#include <gtest/gtest.h>

namespace wintrel::wayland {
namespace {

constexpr uint64_t kHold = 5000000;
constexpr uint64_t S = 1000000;

TEST(KeyboardRule, NothingClaimsTheKeyboardButAPressOnADrawnPixel) {
  KeyboardRule rule(4, kHold);
  EXPECT_EQ(rule.Mode(), Interactivity::kNone);
  EXPECT_FALSE(rule.PointerOnDrawn(true, 1 * S));
  EXPECT_FALSE(rule.PointerOnDrawn(false, 2 * S));
  EXPECT_FALSE(rule.KeyPressed(3 * S));
  EXPECT_FALSE(rule.KeyboardEntered(4 * S));  // a compositor that gives it anyway
  EXPECT_FALSE(rule.Tick(60 * S));
  EXPECT_EQ(rule.Mode(), Interactivity::kNone);
  EXPECT_FALSE(rule.DueUs());
}

TEST(KeyboardRule, ThePressClaimsOnDemandFromVersionFourAndExclusiveBefore) {
  for (const auto& [version, mode] :
       {std::pair{4u, Interactivity::kOnDemand}, std::pair{5u, Interactivity::kOnDemand},
        std::pair{3u, Interactivity::kExclusive}, std::pair{1u, Interactivity::kExclusive}}) {
    KeyboardRule rule(version, kHold);
    EXPECT_TRUE(rule.Pressed(1 * S)) << version;
    EXPECT_EQ(rule.Mode(), mode) << version;
    EXPECT_FALSE(rule.Pressed(2 * S)) << "a second press changes nothing";
  }
}

TEST(KeyboardRule, TheKeyboardLeavingGivesTheClaimUpAtOnce) {
  KeyboardRule rule(3, kHold);
  rule.Pressed(1 * S);
  rule.KeyboardEntered(1 * S);
  EXPECT_TRUE(rule.KeyboardLeft(2 * S));
  EXPECT_EQ(rule.Mode(), Interactivity::kNone);
  EXPECT_FALSE(rule.DueUs());
  EXPECT_FALSE(rule.KeyboardLeft(3 * S));
}

TEST(KeyboardRule, TheHoldRunsWhileThePointerIsOffTheDrawnPixelsAndKeysRestartIt) {
  KeyboardRule rule(3, kHold);
  rule.Pressed(10 * S);
  rule.KeyboardEntered(10 * S);
  // While the pointer is on a flake, the claim lasts.
  EXPECT_FALSE(rule.DueUs());
  EXPECT_FALSE(rule.Tick(100 * S));
  EXPECT_TRUE(rule.Claimed());
  // Off it at 101 s: due at 106 s; a key at 104 s moves that to 109 s.
  rule.PointerOnDrawn(false, 101 * S);
  EXPECT_EQ(rule.DueUs(), 106 * S);
  EXPECT_FALSE(rule.Tick(105 * S));
  rule.KeyPressed(104 * S);
  EXPECT_EQ(rule.DueUs(), 109 * S);
  EXPECT_FALSE(rule.Tick(108 * S));
  // Back on a drawn pixel: no hold; off again: a new one.
  rule.PointerOnDrawn(true, 108 * S + 1);
  EXPECT_FALSE(rule.Tick(200 * S));
  rule.PointerOnDrawn(false, 200 * S);
  EXPECT_FALSE(rule.Tick(205 * S - 1));
  EXPECT_TRUE(rule.Tick(205 * S));
  EXPECT_EQ(rule.Mode(), Interactivity::kNone);
  EXPECT_FALSE(rule.DueUs());
}

TEST(KeyboardRule, APressAfterTheClaimWasGivenUpClaimsAgain) {
  KeyboardRule rule(4, kHold);
  rule.Pressed(1 * S);
  rule.KeyboardLeft(2 * S);
  rule.PointerOnDrawn(false, 2 * S);
  EXPECT_TRUE(rule.Pressed(3 * S));
  EXPECT_EQ(rule.Mode(), Interactivity::kOnDemand);
  EXPECT_FALSE(rule.DueUs()) << "the press put the pointer on a drawn pixel";
}

}  // namespace
}  // namespace wintrel::wayland
