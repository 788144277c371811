/*
 * Checks the fill and the text tool by pixel values worked out by hand. Text passes through the
 * stages the tests take one by one: a mask is laid out from lines, its ink box is found, the box
 * is placed inside the picture, and the ink is painted and then smoothed. The block font makes
 * each glyph's pixels predictable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/fake_font.h"
#include "imaging/fill.h"
#include "imaging/test_pictures.h"
#include "imaging/text.h"

namespace orv::imaging {
namespace {

using ::testing::ElementsAre;
using test::makePicture;
using test::sample;

TEST(Fill, GradientRamps) {
    EXPECT_THAT(gradientRamp(0, 255, 4), ElementsAre(0, 63, 127, 191));
    EXPECT_THAT(gradientRamp(255, 0, 4), ElementsAre(255, 192, 128, 64));
    EXPECT_THAT(gradientRamp(9, 9, 3), ElementsAre(9, 9, 9));
    EXPECT_THAT(gradientRamp(10, 13, 2), ElementsAre(10, 11));  // step 1, remainder 1 never exceeds 2
    EXPECT_THAT(gradientRamp(0, 2, 4), ElementsAre(0, 0, 0, 1));  // remainder 2 per row, spread out
}

// The right and bottom edges are exclusive, so columns 2 to 5 and rows 1 to 4 change and the 7s
// around them must survive. Blue has equal ends and stays 40.
TEST(Fill, ColourGradientPerComponentInsideTheRectangle) {
    MemoryImage img = makePicture(10, 8, kRgb32, [](int, int, int) { return 7; });
    fillRect(img, {2, 1, 6, 5}, {0, 255, 40}, {255, 0, 40}, nullptr);
    const int red[] = {0, 63, 127, 191}, green[] = {255, 192, 128, 64};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
            if (!inside) {
                ASSERT_EQ(sample(img, x, y, 1), 7);
                continue;
            }
            // The fill writes whole pixels, so the unused byte 0 loses its 7 as well.
            ASSERT_EQ(sample(img, x, y, 0), 0);
            ASSERT_EQ(sample(img, x, y, 1), red[y - 1]);
            ASSERT_EQ(sample(img, x, y, 2), green[y - 1]);
            ASSERT_EQ(sample(img, x, y, 3), 40);
        }
}

TEST(Fill, GreyUsesLuminanceOfBothColours) {
    MemoryImage img(8, 8, kGrey8);
    fillRect(img, img.fullRect(), {255, 0, 0}, {0, 0, 255}, nullptr);  // 76 down to 29
    EXPECT_THAT(gradientRamp(76, 29, 8), ::testing::Contains(sample(img, 0, 7)));
    EXPECT_EQ(sample(img, 3, 0), 76);
    // The ramp steps by -5 with a remainder of 7 and ends at 35, short of 29.
    EXPECT_EQ(sample(img, 3, 7), gradientRamp(76, 29, 8).back());
    fillRect(img, img.fullRect(), {0, 255, 0}, {0, 255, 0}, nullptr);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(sample(img, 5, y), 149);  // 149.685 truncated
}

TEST(Text, PointsToPixelsRoundsLikeMulDiv) {
    EXPECT_EQ(pointsToPixels(10, 96), 13);  // 13.33
    EXPECT_EQ(pointsToPixels(12, 96), 16);
    EXPECT_EQ(pointsToPixels(9, 100), 13);  // 12.5 rounds up
}

// "AB" is 6 wide and "C" is 3, which leaves 3 columns to share out: 0 before the line for left, 3
// for right, and 3 / 2 = 1 for centre.
TEST(Text, MaskLayoutAndAlignment) {
    test::BlockFonts fonts;
    const TextFont font{"Sans", 0, 400, false, false, false};
    for (auto [align, cx] : {std::pair{TextAlign::Left, 0}, {TextAlign::Right, 3}, {TextAlign::Centre, 1}}) {
        const auto mask = renderText(fonts, font, 12, align, "AB\rC\r");
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->width, 6);
        EXPECT_EQ(mask->height, 10);
        // Line 2's block starts at column cx, row 5 + 1.
        EXPECT_TRUE(mask->ink(cx, 6));
        EXPECT_TRUE(mask->ink(cx + 1, 9));
        EXPECT_FALSE(mask->ink(cx + 2, 6));
        // With left alignment this asks for column -1, which has to read as no ink.
        EXPECT_FALSE(mask->ink(cx - 1, 6));
        EXPECT_TRUE(mask->ink(3, 1));  // "B" of line 1
    }
    EXPECT_EQ(fonts.last.height, -16);  // 12 points at 96 dpi

    // A line without characters still gives a mask, at least one column wide, whose ink box is
    // empty. A null result is kept for a font that can't be made.
    const auto empty = renderText(fonts, font, 12, TextAlign::Left, "\r");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 1);
    EXPECT_TRUE(inkBox(*empty).empty());
    fonts.fail = true;
    EXPECT_FALSE(renderText(fonts, font, 12, TextAlign::Left, "A\r"));
}

TEST(Text, InkBox) {
    TextMask m(10, 6);
    m.setInk(2, 1);
    m.setInk(7, 4);
    // Right and bottom are one past the last ink, so ink at (7, 4) gives 8 and 5.
    EXPECT_EQ(inkBox(m), (Rect{2, 1, 8, 5}));
}

// Placed text keeps a border of one pixel, so in a 20 x 20 picture it lies within 1 to 19. It is
// moved inwards where it fits, and cut, with `clipped` set, only where it is larger than 18.
TEST(Text, Placement) {
    struct Case {
        Rect ink;
        int ax, ay;
        Rect want;
        bool clipped;
    } cases[] = {
        {{0, 0, 5, 4}, 10, 10, {10, 10, 15, 14}, false},
        {{2, 1, 7, 5}, 0, 0, {1, 1, 6, 5}, false},        // at column 0: moved to 1
        {{0, 0, 5, 4}, 18, 18, {14, 15, 19, 19}, false},  // right edge kept at width - 1
        {{0, 0, 30, 4}, 5, 5, {1, 5, 19, 9}, true},      // wider than 20 - 2: cut
        {{0, 0, 18, 18}, 3, 3, {1, 1, 19, 19}, false},   // exactly width - 2 fits
    };
    for (const auto& c : cases) {
        const TextPlacement p = placeText(c.ink, c.ax, c.ay, 20, 20);
        EXPECT_EQ(p.rect, c.want) << c.ax << "," << c.ay;
        EXPECT_EQ(p.clipped, c.clipped) << c.ax << "," << c.ay;
    }
    // 5 - 20 = -15 is held at column 1 and the size stays 5 x 5, while the row moves freely from 5
    // to 8.
    EXPECT_EQ(moveText({5, 5, 10, 10}, -20, 3, 20, 20), (Rect{1, 8, 6, 13}));
}

TEST(Text, PaintAndAntiAlias) {
    // One vertical bar of ink, two pixels wide, on black.
    TextMask mask(4, 4);
    for (int y = 0; y < 4; ++y) {
        mask.setInk(1, y);
        mask.setInk(2, y);
    }
    const Rect ink = inkBox(mask);
    ASSERT_EQ(ink, (Rect{1, 0, 3, 4}));
    MemoryImage img(10, 10, kRgb32);
    // Holds a pointer to the mask, which has to outlive it. Mask column 1, the left edge of the
    // ink, lands on picture column 4.
    const PlacedText placed{&mask, ink, placeText(ink, 4, 3, 10, 10).rect};
    ASSERT_EQ(placed.rect, (Rect{4, 3, 6, 7}));
    paintText(img, placed, {200, 100, 40}, nullptr);
    EXPECT_EQ(sample(img, 4, 3, 1), 200);
    EXPECT_EQ(sample(img, 5, 6, 3), 40);
    EXPECT_EQ(sample(img, 6, 3, 1), 0);
    antiAliasText(img, placed, {200, 100, 40});
    // Right-hand neighbour of the bar: one side neighbour (w = 5 at the bar's
    // top and bottom rows would see a diagonal; the middle rows see two).
    // Row 4, column 6: side 1, diagonals 2 -> w = 7 -> 5/20.
    EXPECT_EQ(sample(img, 6, 4, 1), 200 * 5 / 20);
    // Row 3, column 6: side 1, diagonal 1 (row 4) -> w = 6 -> 4/20.
    EXPECT_EQ(sample(img, 6, 3, 1), 200 * 4 / 20);
    // Above the bar, column 4: side 1 (below), diagonal 1 -> 4/20 of green.
    EXPECT_EQ(sample(img, 4, 2, 2), 100 * 4 / 20);
    // Diagonal only: no change.
    EXPECT_EQ(sample(img, 3, 2, 1), 0);
    // Ink stays ink.
    EXPECT_EQ(sample(img, 4, 3, 1), 200);
}

// The smallest case: one ink pixel, whose side neighbour gets 255 * 3 / 20 = 38 and whose diagonal
// neighbour gets nothing.
TEST(Text, LoneSideNeighbourGetsThreeTwentieths) {
    TextMask mask(1, 1);
    mask.setInk(0, 0);
    MemoryImage img = makePicture(8, 8, kGrey8, [](int, int, int) { return 0; });
    const PlacedText placed{&mask, {0, 0, 1, 1}, {3, 3, 4, 4}};
    paintText(img, placed, {255, 255, 255}, nullptr);
    antiAliasText(img, placed, {255, 255, 255});
    EXPECT_EQ(sample(img, 3, 3), 255);
    EXPECT_EQ(sample(img, 4, 3), 255 * 3 / 20);
    EXPECT_EQ(sample(img, 4, 4), 0);
    EXPECT_EQ(antiAliasCoverage(1, 0), 3);
    EXPECT_EQ(antiAliasCoverage(4, 4), 20);
    EXPECT_EQ(antiAliasCoverage(2, 0), 10);
    EXPECT_EQ(antiAliasCoverage(2, 1), 11);
    // Diagonals count only beside at least one side neighbour, so even three of them alone give 0.
    EXPECT_EQ(antiAliasCoverage(0, 3), 0);
}

}  // namespace
}  // namespace orv::imaging
