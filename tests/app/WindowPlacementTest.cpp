/*
 * Tests how a stored window rectangle is fitted to the current screens and how a placement record
 * is encoded and validated.
 */
#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

using namespace vm;

namespace {
// Rectangles are left, top, right, bottom; the second screen starts where the first ends, at x =
// 1280.
const WindowRect kLeftScreen{0, 0, 1280, 800}, kRightScreen{1280, 0, 3200, 1080};
}

// A stored placement is brought onto the screens there are now: wholly onto the screen it
// overlaps most, shrunk where it is larger than that screen.
TEST(WindowPlacement, StoredRectangleLandsOnAScreen) {
    struct Case {
        const char* what;
        WindowRect stored;
        std::vector<WindowRect> screens;
        WindowRect expected;
    } cases[] = {
        {"on screen", {100, 100, 900, 700}, {kLeftScreen}, {100, 100, 900, 700}},
        {"off to the right", {5000, 100, 5800, 700}, {kLeftScreen}, {480, 100, 1280, 700}},
        {"above and left", {-2000, -900, -1200, -300}, {kLeftScreen}, {0, 0, 800, 600}},
        {"half off the bottom", {100, 500, 900, 1100}, {kLeftScreen}, {100, 200, 900, 800}},
        {"larger than the screen", {-10, -10, 3000, 2000}, {kLeftScreen}, {0, 0, 1280, 800}},
        {"mostly on the second screen", {1200, 100, 2000, 700}, {kLeftScreen, kRightScreen}, {1280, 100, 2080, 700}},
        {"where a screen was unplugged", {1400, 100, 2200, 700}, {kLeftScreen}, {480, 100, 1280, 700}},
        {"no screens known", {7, 8, 9, 10}, {}, {7, 8, 9, 10}},
    };
    // An 800-wide window off to the right lands flush with the right edge, at 1280 - 800 = 480.
    // One spanning x 1200 to 2000 overlaps the right screen by 720 against 80, so it moves there.
    for (const Case& c : cases) EXPECT_EQ(PlaceOnScreens(c.stored, c.screens), c.expected) << c.what;
}

TEST(WindowPlacement, RecordRoundTripsAndRefusesWhatNeverHeldOne) {
    WindowPlacement p;
    p.ShowCmd = 3;
    p.Normal = {-40, 20, 760, 620};
    const auto bytes = EncodePlacement(p);
    // The first byte holds the record length, 44; changing it to 40 makes decoding fail.
    EXPECT_EQ(bytes[0], 44);
    const auto back = DecodePlacement(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Normal, p.Normal);
    EXPECT_EQ(back->ShowCmd, 3u);

    EXPECT_FALSE(DecodePlacement({}));  // a block that never held a placement
    auto wrongLength = bytes;
    wrongLength[0] = 40;
    EXPECT_FALSE(DecodePlacement(wrongLength));
    WindowPlacement insideOut = p;
    insideOut.Normal = {500, 500, 100, 100};
    EXPECT_FALSE(DecodePlacement(EncodePlacement(insideOut)));
    WindowPlacement huge = p;
    huge.Normal = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(DecodePlacement(EncodePlacement(huge)));
    // Extreme but ordered coordinates decode, and placing them shrinks the window to the whole
    // screen.
    EXPECT_EQ(PlaceOnScreens(huge.Normal, {kLeftScreen}), kLeftScreen);
}
