/*
 * Checks the geometry functions on small pictures held in memory, with no window, file or undo
 * involved. Most tests build a source, run one function and compare every destination pixel with
 * the source pixel that a formula names; the plan functions are checked against tables of worked
 * sizes. Grey and colour go through the same checks where the pixel size could matter. Most calls
 * pass a null progress, and one test counts the steps.
 */
#include "imaging/geometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/test_pictures.h"

namespace orv::imaging {
namespace {

using test::makeNumbered;
using test::makePicture;
using test::sample;

// Returns the raw bytes of a pixel as one number, with the unused bytes of a grey one left at 0.
// The number depends on the machine's byte order, so it is only compared with other results of
// this function or with borderValue, which packs colour the same way.
uint32_t pixel(const MemoryImage& img, int x, int y) {
    const int bpp = bytesPerPixel(img.type());
    uint32_t v = 0;
    std::memcpy(&v, img.row(y) + x * bpp, static_cast<size_t>(bpp));
    return v;
}

class RotateTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The source has 20 rows, more than the 16 gathered at a time, so a second, shorter tile of 4 rows
// is covered as well.
TEST_P(RotateTest, EveryPixelFollowsTheRotationForAnyBandSize) {
    const auto [type, band] = GetParam();
    MemoryImage src = makeNumbered(10, 20, type);
    MemoryImage left(20, 10, type), right(20, 10, type);
    rotateImage(src, left, true, band, nullptr);
    rotateImage(src, right, false, band, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(pixel(left, x, y), pixel(src, 10 - 1 - y, x)) << x << "," << y;
            ASSERT_EQ(pixel(right, x, y), pixel(src, y, 20 - 1 - x)) << x << "," << y;
        }
    // Top-left pixel: old top-right after rotating left, old bottom-left after rotating right.
    EXPECT_EQ(pixel(left, 0, 0), pixel(src, 9, 0));
    EXPECT_EQ(pixel(right, 0, 0), pixel(src, 0, 19));

    // A right turn undoes a left one, so the round trip must restore every byte.
    MemoryImage back(10, 20, type);
    rotateImage(left, back, false, band, nullptr);
    EXPECT_EQ(back.bytes(), src.bytes());
}

// The new image has 10 rows: bands of 1 and 10 divide it evenly, 3 and 7 leave a short last band
// of 1 and 3 rows, and 64 has to be cut down to 10.
INSTANTIATE_TEST_SUITE_P(TypesAndBands, RotateTest,
                         ::testing::Combine(::testing::Values(kGrey8, kRgb32), ::testing::Values(1, 3, 7, 10, 64)));

// Counts the steps, standing in for the progress display.
struct CountingProgress : RowProgress {
    int steps = 0;
    void step() override { ++steps; }
};

TEST(Rotate, StepsOncePerSourceRowOfEveryBand) {
    MemoryImage src = makeNumbered(10, 20, kGrey8);
    MemoryImage dst(20, 10, kGrey8);
    CountingProgress p;
    rotateImage(src, dst, true, 4, &p);
    EXPECT_EQ(rotateBandCount(10, 4), 3);
    // Ten new rows in bands of 4 make bands of 4, 4 and 2, and each reads all 20 source rows: 60
    // steps. CRotateOperation::Do computes its progress total by the same product.
    EXPECT_EQ(p.steps, 3 * 20);
}

TEST(Mirror, ReversesOnlyTheRectangleAndTwiceRestores) {
    for (int type : {kGrey8, kRgb32}) {
        MemoryImage img = makeNumbered(12, 9, type);
        const MemoryImage before = img;
        const Rect r{2, 3, 9, 7};
        mirrorRect(img, r, nullptr);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                // Mirrored column inside the rectangle: x = 2 comes from 2 + 9 - 1 - 2 = 8. The
                // width of 7 is odd, so column 5 maps to itself.
                const int from = inside ? r.left + r.right - 1 - x : x;
                ASSERT_EQ(pixel(img, x, y), pixel(before, from, y)) << type << " " << x << "," << y;
            }
        mirrorRect(img, r, nullptr);
        EXPECT_EQ(img.bytes(), before.bytes());
    }
}

TEST(Crop, CopiesTheRectangle) {
    MemoryImage src = makeNumbered(20, 16, kRgb32);
    MemoryImage dst(8, 8, kRgb32);
    // The left and top offsets differ, so mixing up the two directions would show.
    copyRect(src, {5, 6, 13, 14}, dst, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(dst, x, y), pixel(src, x + 5, y + 6));
}

TEST(Place, PlansFollowTheDifferenceOfSizes) {
    struct Case {
        int ow, oh, nw, nh;
        bool centred;
        // The fields are srcX, dstX, copyWidth, then the same three for y. The last case shrinks
        // in x and grows in y, both by an odd amount: 51 / 2 gives srcX 25 and 7 / 2 gives dstY 3.
        PlacePlan want;
    } cases[] = {
        {200, 200, 100, 100, true, {50, 0, 100, 50, 0, 100}},
        {200, 200, 100, 100, false, {0, 0, 100, 0, 0, 100}},
        {100, 50, 121, 60, true, {0, 10, 100, 0, 5, 50}},
        {100, 50, 121, 60, false, {0, 0, 100, 0, 0, 50}},
        {101, 40, 50, 47, true, {25, 0, 50, 0, 3, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planPlace(c.ow, c.oh, c.nw, c.nh, c.centred), c.want) << c.ow << "x" << c.oh << "->" << c.nw;
}

TEST(Place, CentredOnSmallerCanvasCopiesTheMiddle) {
    MemoryImage src = makeNumbered(200, 200, kGrey8);
    MemoryImage dst(100, 100, kGrey8);
    placeImage(src, dst, true, {}, nullptr);
    // Half of the 100 surplus pixels is cut off on each side, hence the offset of 50.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(sample(dst, x, y), sample(src, x + 50, y + 50));
}

TEST(Place, LargerCanvasIsFramedWithTheBorderColour) {
    MemoryImage src = makeNumbered(8, 8, kRgb32);
    MemoryImage dst(12, 11, kRgb32);
    placeImage(src, dst, true, {10, 20, 30}, nullptr);
    const uint32_t border = borderValue(kRgb32, {10, 20, 30});
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 12; ++x) {
            // Four spare columns split into 2 and 2, but three spare rows into 1 above and 2
            // below, because the half is rounded down.
            const bool inside = x >= 2 && x < 10 && y >= 1 && y < 9;
            ASSERT_EQ(pixel(dst, x, y), inside ? pixel(src, x - 2, y - 1) : border) << x << "," << y;
        }
    // Grey canvases take the luminance of the border colour.
    MemoryImage g = makeNumbered(8, 8, kGrey8);
    MemoryImage gd(9, 9, kGrey8);
    // Not centred, so the picture sits at the top left and only the last row and column of the 9 x
    // 9 canvas are border.
    placeImage(g, gd, false, {255, 0, 0}, nullptr);
    EXPECT_EQ(sample(gd, 8, 8), 76);
    EXPECT_EQ(sample(gd, 0, 0), sample(g, 0, 0));
}

TEST(Resize, AxisPlans) {
    struct Case {
        int s, t;
        // The values are enlarge, factor, count, numerator and denominator. 100 to 30 leaves a
        // remainder of 10 after blocks of 3; equal sizes must be planned as averaging with factor
        // 1, not as enlarging.
        ResizeAxis want;
    } cases[] = {
        {100, 50, {false, 2, 50, 0, 50}},
        {100, 30, {false, 3, 30, 10, 30}},
        {100, 100, {false, 1, 100, 0, 100}},
        {50, 100, {true, 0, 100, 49, 99}},
        {8, 15, {true, 0, 15, 7, 14}},
    };
    for (const auto& c : cases) EXPECT_EQ(planAxis(c.s, c.t), c.want) << c.s << "->" << c.t;
}

TEST(Resize, AspectRatioPlans) {
    struct Case {
        int ws, hs, wd, hd;
        bool aspect;
        // Expected scaled width and height, then the top and left border. The first, second and
        // fifth cases fill the width; the third and fourth are too tall for that and fill the
        // height; the last ignores the proportions.
        int sw, sh, top, left;
    } cases[] = {
        {100, 50, 100, 100, true, 100, 50, 25, 0},
        {640, 480, 100, 100, true, 100, 75, 12, 0},  // 75 rows: 12 above, 13 below
        {10, 15, 8, 8, true, 5, 8, 0, 1},            // 10 x 8 / 15 = 5.33 rounds to 5
        {9, 12, 8, 8, true, 6, 8, 0, 1},             // 9 x 8 / 12 = 6
        {30, 20, 16, 21, true, 16, 11, 5, 0},        // 20 x 16 / 30 = 10.67 rounds to 11
        {100, 50, 100, 100, false, 100, 100, 0, 0},
    };
    for (const auto& c : cases) {
        const ResizePlan p = planResize(c.ws, c.hs, c.wd, c.hd, c.aspect);
        EXPECT_EQ(p.scaledWidth, c.sw) << c.ws << "x" << c.hs;
        EXPECT_EQ(p.scaledHeight, c.sh) << c.ws << "x" << c.hs;
        EXPECT_EQ(p.borderTop, c.top) << c.ws << "x" << c.hs;
        EXPECT_EQ(p.borderLeft, c.left) << c.ws << "x" << c.hs;
    }
}

TEST(Resize, HalvingAveragesTwoByTwoBlocks) {
    for (int type : {kGrey8, kRgb32}) {
        MemoryImage src = makeNumbered(100, 100, type);
        MemoryImage dst(50, 50, type);
        resizeImage(src, dst, planResize(100, 100, 50, 50, false), {}, nullptr);
        const int bpp = bytesPerPixel(type);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                for (int c = bpp == 4 ? 1 : 0; c < bpp; ++c) {
                    // The vertical stage divides first, then the horizontal one.
                    const int a = (sample(src, 2 * x, 2 * y, c) + sample(src, 2 * x, 2 * y + 1, c)) / 2;
                    const int b = (sample(src, 2 * x + 1, 2 * y, c) + sample(src, 2 * x + 1, 2 * y + 1, c)) / 2;
                    ASSERT_EQ(sample(dst, x, y, c), (a + b) / 2) << x << "," << y << " ch " << c;
                }
        if (type == kRgb32) {
            // Byte 0 is not averaged like the channels but always written as 0.
            EXPECT_EQ(sample(dst, 7, 7, 0), 0);
        }
    }
}

TEST(Resize, ThirtyOfHundredTakesOneBlockOfFourInEveryThree) {
    // Value = column, so each output sample is the mean of the columns it took.
    MemoryImage src = makePicture(100, 100, kGrey8, [](int x, int, int) { return x; });
    MemoryImage dst(30, 30, kGrey8);
    resizeImage(src, dst, planResize(100, 100, 30, 30, false), {}, nullptr);
    int start = 0;
    for (int j = 0; j < 30; ++j) {
        // The remainder 10 over 30 reaches the denominator at every third output, so the spans run
        // 3, 3, 4. The first three samples are 3 / 3 = 1, 12 / 3 = 4 and 30 / 4 = 7.
        const int span = (j % 3 == 2) ? 4 : 3;
        int sum = 0;
        for (int k = 0; k < span; ++k) sum += start + k;
        EXPECT_EQ(sample(dst, j, 0), sum / span) << j;
        EXPECT_EQ(sample(dst, j, 29), sum / span) << j;
        start += span;
    }
    // Ending at 100 means the expected blocks cover the source with no column left out or used
    // twice.
    EXPECT_EQ(start, 100);
}

TEST(Resize, EnlargingInterpolatesAndKeepsFirstAndLastSamples) {
    // The steps of 10 and 20 are even, so every halfway value is a whole number and truncation
    // cannot blur the comparison. The largest value, 70 + 140 = 210, still fits a byte.
    MemoryImage src = makePicture(8, 8, kGrey8, [](int x, int y, int) { return 10 * x + 20 * y; });
    MemoryImage dst(15, 15, kGrey8);
    resizeImage(src, dst, planResize(8, 8, 15, 15, false), {}, nullptr);
    // 8 -> 15 puts output j at source position j / 2.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) ASSERT_EQ(sample(dst, x, y), 5 * x + 10 * y) << x << "," << y;

    MemoryImage colour = makeNumbered(9, 8, kRgb32);
    MemoryImage big(23, 19, kRgb32);
    // Neither direction is a whole multiple here. The corners must still match exactly, since the
    // first output has weight 0 and the last has weight 256 on the final source sample.
    resizeImage(colour, big, planResize(9, 8, 23, 19, false), {}, nullptr);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(sample(big, 0, 0, c), sample(colour, 0, 0, c));
        EXPECT_EQ(sample(big, 22, 0, c), sample(colour, 8, 0, c));
        EXPECT_EQ(sample(big, 0, 18, c), sample(colour, 0, 7, c));
        EXPECT_EQ(sample(big, 22, 18, c), sample(colour, 8, 7, c));
    }
    EXPECT_EQ(sample(big, 11, 9, 0), 0);
}

TEST(Resize, AspectKeepsThePictureBetweenBorderRows) {
    MemoryImage src = makeNumbered(100, 50, kRgb32);
    MemoryImage dst(100, 100, kRgb32);
    resizeImage(src, dst, planResize(100, 50, 100, 100, true), {1, 2, 3}, nullptr);
    const uint32_t border = borderValue(kRgb32, {1, 2, 3});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // The width already fits, so the picture is scaled 1 to 1 and its 50 rows are copied
            // unchanged, with 25 border rows above and below.
            const bool picture = y >= 25 && y < 75;
            ASSERT_EQ(pixel(dst, x, y), picture ? pixel(src, x, y - 25) : border) << x << "," << y;
        }
}

TEST(Resize, NarrowPictureIsFramedLeftAndRight) {
    MemoryImage src = makePicture(10, 15, kGrey8, [](int, int, int) { return 200; });
    MemoryImage dst(8, 8, kGrey8);
    resizeImage(src, dst, planResize(10, 15, 8, 8, true), {0, 0, 255}, nullptr);
    // The picture becomes 5 columns wide with a left border of (8 - 5) / 2 = 1, leaving 2 columns
    // on the right. A constant 200 survives averaging unchanged, and 29 is the luminance of pure
    // blue.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(sample(dst, x, y), (x >= 1 && x < 6) ? 200 : 29) << x << "," << y;
}

}  // namespace
}  // namespace orv::imaging
