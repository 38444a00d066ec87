/*
 * Tests the binary window-definition format and the blocks nested in it. A Sample of two windows
 * must read back equal, and re-writing what was read must give the same bytes. Every truncated
 * prefix must be rejected, as must counts, lengths and offsets patched past their block. Window
 * settings read at versions 0 to 6 and fail at 7, with the version-6 layout 100 bytes long, and
 * timer settings accept an empty block and versions 0 and 1. PickIcoImage is fed icon files built
 * byte by byte by Ico.
 */
#include "platform/runtime/definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "platform/runtime/ico.h"

namespace wintrel::runtime {
namespace {

// Fills most stored fields with fixed values (position, size, contained units, tag, flags,
// events), so a round trip that lost any of them would no longer compare equal. data becomes
// unitData untouched.
StoredUnit Unit(uint32_t id, uint32_t type, std::vector<uint8_t> data = {}) {
  StoredUnit u;
  u.id = id;
  u.unit.unitType = type;
  u.unit.name = "name";
  u.unit.left = 1;
  u.unit.top = 2;
  u.unit.width = 30;
  u.unit.height = 40;
  u.unit.parent = 0;
  u.unit.containedUnits = {7, 8};
  u.unit.cursor = {0, 0, 0, 0};
  u.unit.tag = "t";
  u.unit.flags = kUnitVisible | kUnitTabStop;
  u.unit.events = {{0, 0x10}, {4, 0x20}};
  u.unit.unitData = std::move(data);
  return u;
}

// Gives the reader a control record and a menu record in one table, and a second window that
// differs only by its id, so both per-unit and per-window framing are exercised.
WindowDefinitions Sample() {
  StoredWindow w;
  w.id = 0x52010001;
  w.header1 = 11;
  w.header2 = 0x19010005;
  w.string1 = "a";
  WindowSettings s;
  s.escCloses = 1;
  s.title = "T";
  // The window unit's data is itself a written settings block, so the round trip also covers a
  // block nested inside a record.
  w.units.push_back(Unit(0x06010000, 0x00010001, WriteWindowSettings(s)));
  StoredUnit m;
  m.id = 0x260100E6;
  m.isMenu = true;
  m.menu.text = "\xB2\xCB\xB5\xA5";
  m.menu.flags = kMenuHidden;
  w.units.push_back(m);
  w.units.push_back(Unit(0x16010025, 0x00010020));
  WindowDefinitions d;
  d.windows.push_back(w);
  // The copy shares every unit with the first window, so only the window list must keep the two
  // apart.
  StoredWindow second = w;
  second.id = 0x52010002;
  d.windows.push_back(second);
  return d;
}

TEST(WindowDefinitions, RoundTrips) {
  const WindowDefinitions d = Sample();
  const std::vector<uint8_t> bytes = WriteWindowDefinitions(d);
  auto back = ReadWindowDefinitions(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
  // Writing the read result again must give the same bytes, not just an equal structure. A field
  // the reader fills in or drops differently would show up here even if operator== missed it.
  EXPECT_EQ(WriteWindowDefinitions(*back), bytes);
}

// Fixes the size of one menu record. Everything else in the sum is the fixed framing of a window
// with one unit and empty strings, so a change in the record's layout shows up as a different
// total.
TEST(WindowDefinitions, MenuRecordOfFourByteTextIs63Bytes) {
  ByteWriter w;
  StoredWindow win;
  win.id = 1;
  StoredUnit m;
  m.id = 0x260100E7;
  m.isMenu = true;
  m.menu.text = "\xB9\xD8\xD3\xDA";
  win.units.push_back(m);
  WindowDefinitions d;
  d.windows.push_back(win);
  const auto bytes = WriteWindowDefinitions(d);
  // list (4 + 8) + headers (8) + two empty strings (8) + count (4) + table length (4)
  // + id + offset (8) + record length (4) + record.
  EXPECT_EQ(bytes.size(), 4u + 8 + 8 + 8 + 4 + 4 + 8 + 4 + 63);
}

// Tries every prefix from 0 bytes up to one byte short. The full length is left to RoundTrips, so
// each cut here must fail, at whatever field it falls.
TEST(WindowDefinitions, EveryTruncationIsRejected) {
  const std::vector<uint8_t> bytes = WriteWindowDefinitions(Sample());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ReadWindowDefinitions(cut).has_value()) << "accepted " << n << " bytes";
  }
}

TEST(WindowDefinitions, OffsetsAndLengthsPastTheirBlockAreRejected) {
  // The patches below overwrite fields at offsets worked out from the writer's layout. table = 4 +
  // 16 + 8 + 5 + 4 + 4 + 4 = 45, so the unit count sits at 37 and the table length at 41.
  const std::vector<uint8_t> good = WriteWindowDefinitions(Sample());
  // The first window's table starts after: list length, 2 ids, 2 slots, 2 headers,
  // 2 empty-ish strings ("a" = 5 bytes, "" = 4), unit count, table length.
  const std::size_t table = 4 + 16 + 8 + 5 + 4 + 4 + 4;
  // These checks pin the computed offsets to the bytes actually written. If the layout moves, the
  // test stops here instead of patching the wrong field and passing for the wrong reason. Sample
  // stores 3 units, and 0x06010000 written low byte first begins 00 and ends 06 at table + 3.
  ASSERT_EQ(good[table - 8], 3);  // the unit count
  ASSERT_EQ(good[table], 0x00);   // the first unit id, 0x06010000
  ASSERT_EQ(good[table + 3], 0x06);
  ASSERT_EQ(good[table + 12], 0);  // the first record's offset
  struct Case {
    const char* what;
    std::size_t at;
    uint32_t value;
  };
  // Each case overwrites four bytes at `at`. 0xFFFFFFFF read as a signed count is -1, and
  // 0xFFFFFFF0 plus any length above 15 passes 2^32, so a bound worked out in 32 bits would wrap
  // round.
  const Case cases[] = {
      {"window list longer than the data", 0, 0x7FFFFFF8},
      {"window list not a multiple of 8", 0, 12},
      {"negative unit count", table - 8, 0xFFFFFFFF},
      {"unit count beyond the table", table - 8, 1000},
      {"table longer than the data", table - 4, 0x7FFFFFFF},
      {"record offset past the table", table + 12, 100000},
      {"record offset near 4 GiB", table + 12, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // Least significant byte first, the same order the assertions above found in the written id.
    for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_FALSE(ReadWindowDefinitions(bad).has_value()) << c.what;
  }
}

TEST(WindowSettings, VersionsZeroToSixReadAndAboveFail) {
  WindowSettings s;
  s.borderStyle = 0;
  s.backgroundColor = 0x00F0F0F0;
  s.startState = 3;
  s.escCloses = 1;
  s.showInTaskbar = 0;
  s.alwaysOnTop = 1;
  s.className = "C";
  s.icon = {1, 2, 3};
  s.title = "x";
  // Each version is written and read back. Before the comparison, sv is trimmed to what that
  // version can carry.
  for (int32_t v = 0; v <= 6; ++v) {
    WindowSettings sv = s;
    sv.version = v;
    const WindowSettings defaults;
    // Fields from later versions keep their defaults when written at an earlier one.
    if (v < 2) sv.showInTaskbar = defaults.showInTaskbar;
    if (v < 4) sv.alwaysOnTop = defaults.alwaysOnTop;
    if (v < 6) sv.className.clear();
    auto back = ReadWindowSettings(WriteWindowSettings(sv));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(*back, sv) << v;
  }
  // The writer is willing to produce version 7, so the rejection must come from the reader's
  // version check.
  WindowSettings seven = s;
  seven.version = 7;
  EXPECT_FALSE(ReadWindowSettings(WriteWindowSettings(seven)).has_value());
}

TEST(WindowSettings, ProgramLayoutIs100BytesAndShortBlocksFail) {
  WindowSettings s;
  s.version = 6;
  const auto bytes = WriteWindowSettings(s);
  EXPECT_EQ(bytes.size(), 100u);
  // Every prefix shorter than the 100 bytes fails, the empty one included. Timer settings below
  // treat an empty block the other way.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ReadWindowSettings(std::span(bytes).first(n)).has_value()) << n;
}

TEST(TimerSettings, EmptyKeepsDefaultsAndVersionsAreChecked) {
  // An empty timer block is not an error: every field keeps its default, and the period stays 0.
  auto empty = ReadTimerSettings({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->period, 0);
  for (int32_t v : {0, 1}) {
    auto back = ReadTimerSettings(WriteTimerSettings({v, 250}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->period, 250);
  }
  // Version 2 is one past what the reader accepts.
  EXPECT_FALSE(ReadTimerSettings(WriteTimerSettings({2, 250})).has_value());
  // A complete version field (1) followed by one byte of the period, so a field cut short must
  // fail even when the version is valid.
  const uint8_t shortBlock[] = {1, 0, 0, 0, 200};
  EXPECT_FALSE(ReadTimerSettings(shortBlock).has_value());
}

// Lays out an icon file: a 6-byte header, one 16-byte directory entry per image, then the images
// one after another. With 4 entries the first image starts at 6 + 64 = 70, and image i at 70 + 40
// * i.
std::vector<uint8_t> Ico(std::vector<std::pair<int, int>> entries) {
  // entries: (width byte, colour count byte); each image is a 40-byte header only.
  ByteWriter w;
  // The header's reserved word 0 and type 1. The image count follows as two bytes, low byte first.
  w.I32(0x00010000);  // reserved 0, type 1
  w.Data().resize(4);
  w.Data()[2] = 1;
  w.Data().push_back(static_cast<uint8_t>(entries.size()));
  w.Data().push_back(0);
  // Images follow the directory directly, so each entry's offset is this base plus 40 bytes for
  // every image before it.
  const uint32_t first = 6 + 16 * static_cast<uint32_t>(entries.size());
  // Each entry holds width, height (equal to it), colour count, a reserved byte, one plane, 32
  // bits per pixel, the image size 40 and its offset.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    w.Data().push_back(static_cast<uint8_t>(entries[i].first));
    w.Data().push_back(static_cast<uint8_t>(entries[i].first));
    w.Data().push_back(static_cast<uint8_t>(entries[i].second));
    w.Data().push_back(0);
    w.Data().push_back(1);
    w.Data().push_back(0);
    w.Data().push_back(32);
    w.Data().push_back(0);
    w.U32(40);
    w.U32(first + 40 * static_cast<uint32_t>(i));
  }
  for (auto [width, colours] : entries) {
    (void)colours;
    w.U32(40);
    w.I32(width);
    // The height is written as twice the width, as icon images count the mask rows in their
    // height. PickIcoImage is expected to report the halved value, e.g. 16 for the 16-wide image.
    w.I32(width * 2);
    w.Zeros(28);
  }
  return std::move(w.Data());
}

// Two images are 16 wide. The one with a colour count of 16 wins over the one with 2, and with no
// image of the asked width the last in the directory is taken.
TEST(IcoPicking, ChoosesByWidthAndColoursOrTheLastImage) {
  const auto ico = Ico({{32, 0}, {16, 2}, {16, 16}, {48, 0}});
  auto sixteen = PickIcoImage(ico, 16);
  ASSERT_TRUE(sixteen.has_value());
  EXPECT_EQ(sixteen->width, 16);
  EXPECT_EQ(sixteen->height, 16);
  // The picked image's bytes point into the input itself. 6 + 64 + 80 skips the header, four
  // directory entries and two 40-byte images.
  EXPECT_EQ(sixteen->bytes.data(), ico.data() + 6 + 64 + 80);  // the third image
  auto thirtyTwo = PickIcoImage(ico, 32);
  ASSERT_TRUE(thirtyTwo.has_value());
  EXPECT_EQ(thirtyTwo->width, 32);
  auto none = PickIcoImage(Ico({{32, 0}, {48, 0}}), 16);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->width, 48);  // no 16-wide image: the last one
}

// good is 62 bytes: a 6-byte header, one 16-byte entry at 6 and one 40-byte image at 22. Each bad
// file is good with one part cut off or overwritten.
TEST(IcoPicking, RejectsMalformedFiles) {
  auto good = Ico({{32, 0}});
  EXPECT_TRUE(PickIcoImage(good, 32).has_value());
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 5));
  // The directory needs 22 bytes, so 21 leaves its last byte missing.
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 21));  // directory cut
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));     // image cut
  // The same file with bytes from `at` on replaced.
  const auto patched = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    auto copy = good;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + at);
    return copy;
  };
  // Byte 4 is the low byte of the image count, and the count's high byte is already 0.
  bad.push_back(patched(4, {0}));                        // no image in the directory
  // The entry's image offset is at 6 + 12 = 18, and 0xFFFFFFFF points far beyond the file.
  bad.push_back(patched(18, {0xFF, 0xFF, 0xFF, 0xFF}));  // image offset far out
  // The entry's image size is at 6 + 8 = 14. 0xFFFFFFF0 is a size no file of this length can hold.
  bad.push_back(patched(14, {0xF0, 0xFF, 0xFF, 0xFF}));  // image size huge
  // The image's width field starts at 22 + 4. Its top byte at 29 set to 0x80 makes the signed
  // width negative.
  bad.push_back(patched(22 + 4 + 3, {0x80}));            // negative width
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_FALSE(PickIcoImage(bad[i], 32).has_value()) << i;
}

}  // namespace
}  // namespace wintrel::runtime
