#include "imagemem/pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::imagemem {
namespace {

TEST(Pixels, UnpackThenPackInPlaceGivesBackTheThreeByteRow)
{
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 40, 50, 60, 255, 0, 128};
    std::vector<std::uint8_t> row(12, 0xEE);
    std::copy(rgb.begin(), rgb.end(), row.begin());
    UnpackColourRow(row.data(), row.data(), 3);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 1, 2, 3, 0, 40, 50, 60, 0, 255, 0, 128}));
    row[4] = 0x77;  // the spare byte is dropped by packing
    PackColourRow(row.data(), row.data(), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 9), rgb);
}

TEST(Pixels, SwapRedBlueExchangesFirstAndThirdByte)
{
    std::vector<std::uint8_t> row = {1, 2, 3, 4, 5, 6};
    SwapRedBlue(row.data(), 2);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(Pixels, LuminanceTruncatesTheWeightedSum)
{
    struct Case {
        int r, g, b, want;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 149},
        {0, 0, 255, 29}, {10, 20, 30, 18}, {100, 100, 100, 100}, {3, 200, 7, 119},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Luminance(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
}

}  // namespace
}  // namespace orv::imagemem
