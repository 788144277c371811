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

TEST(Pixels, LongRowsConvertInPlaceAndBetweenBuffers)
{
    // Lengths around the four-pixel groups and the in-place start.
    for (std::uint32_t n : {1u, 3u, 4u, 5u, 11u, 12u, 15u, 16u, 17u, 31u, 64u, 1001u}) {
        std::vector<std::uint8_t> rgb(3 * n);
        for (std::uint32_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::vector<std::uint8_t> want(4 * n);
        for (std::uint32_t p = 0; p < n; ++p)
            want[4 * p + 1] = rgb[3 * p], want[4 * p + 2] = rgb[3 * p + 1], want[4 * p + 3] = rgb[3 * p + 2];

        std::vector<std::uint8_t> inPlace(4 * n, 0xEE);
        std::copy(rgb.begin(), rgb.end(), inPlace.begin());
        UnpackColourRow(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, want) << n;
        std::vector<std::uint8_t> apart(4 * n, 0xEE);
        UnpackColourRow(rgb.data(), apart.data(), n);
        EXPECT_EQ(apart, want) << n;

        PackColourRow(inPlace.data(), inPlace.data(), n);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), inPlace.begin())) << n;
        std::vector<std::uint8_t> packed(3 * n);
        PackColourRow(want.data(), packed.data(), n);
        EXPECT_EQ(packed, rgb) << n;
    }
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
