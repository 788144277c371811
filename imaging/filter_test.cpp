#include "imaging/filter.h"

#include <gtest/gtest.h>

#include "imaging/test_pictures.h"

namespace orv::imaging {
namespace {

using test::makePicture;
using test::sample;

TEST(Filter, FlatAreas) {
    for (int type : {kGrey8, kRgb32}) {
        MemoryImage sharp = makePicture(9, 8, type, [](int, int, int) { return 100; });
        MemoryImage trace = sharp;
        filterRect(sharp, sharp.fullRect(), FilterKind::Sharpen, nullptr);
        filterRect(trace, trace.fullRect(), FilterKind::TraceEdges, nullptr);
        const int first = type == kRgb32 ? 1 : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = first; c < bytesPerPixel(type); ++c) {
                    ASSERT_EQ(sample(sharp, x, y, c), 100);
                    ASSERT_EQ(sample(trace, x, y, c), 0);
                }
    }
}

TEST(Filter, SingleWhitePixelUnderTrace) {
    MemoryImage img = makePicture(8, 8, kGrey8, [](int x, int y, int) { return x == 4 && y == 3 ? 255 : 0; });
    filterRect(img, img.fullRect(), FilterKind::TraceEdges, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(sample(img, x, y), x == 4 && y == 3 ? 255 : 0);
}

// A 3 x 3 picture
//   10 20 30
//   40 50 60
//   70 80 90
// filtered whole: the image's own edge rows and the rectangle's edge
// columns stand in for the missing neighbours.
TEST(Filter, HandComputedThreeByThreeAtTheEdges) {
    const int v[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    MemoryImage base = makePicture(3, 3, kGrey8, [&](int x, int y, int) { return v[y][x]; });
    MemoryImage sharp = base, trace = base;
    filterRect(sharp, sharp.fullRect(), FilterKind::Sharpen, nullptr);
    filterRect(trace, trace.fullRect(), FilterKind::TraceEdges, nullptr);
    // Top-left 10: neighbours 10 10 20 / 10 . 20 / 40 40 50, N = 200.
    //   trace 80 - 200 < 0 -> 0; sharpen (240 - 200) >> 4 = 2.
    // Centre 50: N = 400. trace 0; sharpen (1200 - 400) >> 4 = 50.
    // Bottom-right 90: neighbours 50 60 60 / 80 . 90 / 80 90 90, N = 600.
    //   trace 720 - 600 = 120; sharpen (2160 - 600) >> 4 = 97.
    // Top-right 30: neighbours 20 30 30 / 20 . 30 / 50 60 60, N = 300.
    //   trace 240 - 300 -> 0; sharpen (720 - 300) >> 4 = 26.
    // Bottom-left 70: neighbours 40 40 50 / 70 . 80 / 70 70 80, N = 500.
    //   trace 560 - 500 = 60; sharpen (1680 - 500) >> 4 = 73.
    EXPECT_EQ(sample(trace, 0, 0), 0);
    EXPECT_EQ(sample(sharp, 0, 0), 2);
    EXPECT_EQ(sample(trace, 1, 1), 0);
    EXPECT_EQ(sample(sharp, 1, 1), 50);
    EXPECT_EQ(sample(trace, 2, 2), 120);
    EXPECT_EQ(sample(sharp, 2, 2), 97);
    EXPECT_EQ(sample(trace, 2, 0), 0);
    EXPECT_EQ(sample(sharp, 2, 0), 26);
    EXPECT_EQ(sample(trace, 0, 2), 60);
    EXPECT_EQ(sample(sharp, 0, 2), 73);
}

TEST(Filter, NegativeSharpenResultRoundsDownAndClamps) {
    // Centre 0 among 255s: (0 - 8 * 255) >> 4 is negative, clamps to 0;
    // centre 255 among 0s: 24 * 255 >> 4 = 382, clamps to 255.
    MemoryImage dark = makePicture(8, 8, kGrey8, [](int x, int y, int) { return x == 3 && y == 3 ? 0 : 255; });
    MemoryImage bright = makePicture(8, 8, kGrey8, [](int x, int y, int) { return x == 3 && y == 3 ? 255 : 0; });
    filterRect(dark, dark.fullRect(), FilterKind::Sharpen, nullptr);
    filterRect(bright, bright.fullRect(), FilterKind::Sharpen, nullptr);
    EXPECT_EQ(sample(dark, 3, 3), 0);
    EXPECT_EQ(sample(bright, 3, 3), 255);
    // A neighbour of the bright pixel: (0 - 255) >> 4 = -16 -> 0.
    EXPECT_EQ(sample(bright, 4, 3), 0);
    // A neighbour of the dark pixel: (24*255 - 7*255) >> 4 = 270 -> 255.
    EXPECT_EQ(sample(dark, 4, 3), 255);
}

TEST(Filter, SelectionUsesRealRowsAboveAndBelowButOwnEdgeColumns) {
    // 100 inside rows 2..5 from column 2 on, 0 elsewhere; the selection is
    // rows 2..5, columns 2..7.
    MemoryImage img = makePicture(10, 10, kGrey8, [](int x, int y, int) { return x < 2 || y < 2 || y >= 6 ? 0 : 100; });
    const MemoryImage before = img;
    filterRect(img, {2, 2, 8, 6}, FilterKind::TraceEdges, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (!(x >= 2 && x < 8 && y >= 2 && y < 6)) {
                ASSERT_EQ(sample(img, x, y), sample(before, x, y)) << x << "," << y;
            }
    EXPECT_EQ(sample(img, 4, 2), 255);  // real row 1 above: 800 - 500
    EXPECT_EQ(sample(img, 4, 5), 255);  // real row 6 below
    EXPECT_EQ(sample(img, 4, 3), 0);
    EXPECT_EQ(sample(img, 2, 3), 0);    // column 1 is outside: own column instead
    EXPECT_EQ(sample(img, 2, 2), 255);

    // At the top and bottom of the image the edge row stands in for itself.
    MemoryImage flat = makePicture(8, 8, kGrey8, [](int, int, int) { return 100; });
    filterRect(flat, {0, 0, 8, 8}, FilterKind::TraceEdges, nullptr);
    EXPECT_EQ(sample(flat, 4, 0), 0);
    EXPECT_EQ(sample(flat, 4, 7), 0);
}

TEST(Filter, ColourChannelsAreIndependentAndByteZeroUntouched) {
    MemoryImage img = makePicture(8, 8, kRgb32, [](int x, int y, int c) { return c == 1 ? 100 : (x == 2 && y == 2 && c == 3) ? 255 : 0; });
    img.row(5)[4 * 5] = 7;  // byte 0 carries a marker that must survive
    filterRect(img, img.fullRect(), FilterKind::TraceEdges, nullptr);
    EXPECT_EQ(sample(img, 2, 2, 1), 0);
    EXPECT_EQ(sample(img, 2, 2, 2), 0);
    EXPECT_EQ(sample(img, 2, 2, 3), 255);
    EXPECT_EQ(sample(img, 3, 2, 3), 0);
    EXPECT_EQ(img.row(5)[4 * 5], 7);
}

}  // namespace
}  // namespace orv::imaging
