/*
 * Checks the pixel row routines by comparing their output with expected bytes that are
 * hand-written or built one pixel at a time. The first tests use the path in force at start; the
 * PixelPaths tests repeat the work on each path the processor runs, with PathScope choosing the
 * path and Buffer surrounding the row with guard bytes. Rows come from noise, a seeded generator,
 * so a failing case can be repeated from the path, offset and count in its message. Conversions
 * run both in place and between separate buffers, because overlap is where the order of processing
 * matters.
 */
#include "imagemem/pixels.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace orv::imagemem {
namespace {

// Three pixels take 9 bytes packed and 12 widened. In place, pixel 1 widens into bytes 4 to 7,
// which still hold the start of pixel 2 (bytes 6 to 8) unless pixel 2 has been moved first, so a
// forward loop would fail here.
TEST(Pixels, UnpackThenPackInPlaceGivesBackTheThreeByteRow)
{
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 40, 50, 60, 255, 0, 128};
    std::vector<std::uint8_t> row(12, 0xEE);
    std::copy(rgb.begin(), rgb.end(), row.begin());
    UnpackColourRow(row.data(), row.data(), 3);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 1, 2, 3, 0, 40, 50, 60, 0, 255, 0, 128}));
    row[4] = 0x77;  // the spare byte is dropped by packing
    PackColourRow(row.data(), row.data(), 3);
    // Only the first 9 bytes are compared; the 3 left over after packing are not part of the
    // packed row.
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 9), rgb);
}

TEST(Pixels, LongRowsConvertInPlaceAndBetweenBuffers)
{
    // Lengths around the four-pixel groups and the in-place start.
    for (std::uint32_t n : {1u, 3u, 4u, 5u, 11u, 12u, 15u, 16u, 17u, 31u, 64u, 1001u}) {
        std::vector<std::uint8_t> rgb(3 * n);
        // The factor 37 is odd, so the pattern repeats only after 256 bytes and a pixel moved by a
        // few places shows up as a mismatch.
        for (std::uint32_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<std::uint8_t>(i * 37 + 11);
        // The vector starts zeroed and the loop skips byte 0 of each pixel, which gives the
        // expected spare byte of 0.
        std::vector<std::uint8_t> want(4 * n);
        for (std::uint32_t p = 0; p < n; ++p)
            want[4 * p + 1] = rgb[3 * p], want[4 * p + 2] = rgb[3 * p + 1], want[4 * p + 3] = rgb[3 * p + 2];

        // The 0xEE filling makes a spare byte that the routine forgot to clear differ from the
        // expected 0.
        std::vector<std::uint8_t> inPlace(4 * n, 0xEE);
        std::copy(rgb.begin(), rgb.end(), inPlace.begin());
        UnpackColourRow(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, want) << n;
        std::vector<std::uint8_t> apart(4 * n, 0xEE);
        UnpackColourRow(rgb.data(), apart.data(), n);
        EXPECT_EQ(apart, want) << n;

        PackColourRow(inPlace.data(), inPlace.data(), n);
        // The packed row covers 3 * n bytes of the 4 * n byte buffer, so the comparison is bounded
        // by the length of rgb.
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
    // Pure green gives 0.587 * 255 = 149.685 and must yield 149, which tells truncation from
    // rounding. For 10, 20, 30 the sum is 2.99 + 11.74 + 3.42 = 18.15, giving 18.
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


// --- every instruction-set path against a per-pixel reference ---------------

std::vector<PixelPath> pathsHere()
{
    std::vector<PixelPath> paths;
    // Relies on the enum values running without gaps from kScalar at 0 up to the widest path. With
    // kSsse3 as the best path the list is kScalar and kSsse3.
    for (int p = 0; p <= static_cast<int>(BestPixelPath()); ++p)
        paths.push_back(static_cast<PixelPath>(p));
    return paths;
}

// Sets a path for one scope. The destructor also runs when an ASSERT leaves the test early, so
// later tests do not inherit a narrow path. It asks for kAvx2, which UsePixelPath lowers to the
// widest path available; it does not bring back the path that was set before.
struct PathScope {
    explicit PathScope(PixelPath p) { UsePixelPath(p); }
    ~PathScope() { UsePixelPath(PixelPath::kAvx2); }
};

constexpr std::uint8_t kGuard = 0xA5;
// More than the 32 bytes of an AVX2 register, so one full vector stored just past a row still
// lands in guard bytes inside the buffer.
constexpr std::size_t kPad = 40;  // guard bytes on each side of a row

// A buffer whose row starts `offset` bytes past a 64-byte boundary, filled
// with guard bytes; the row's own bytes are at row().
struct Buffer {
    Buffer(std::size_t offset, std::size_t bytes) : data(kPad + 64 + bytes + kPad, kGuard)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(data.data() + kPad);
        start = kPad + (64 - address % 64) % 64 + offset;
        data.resize(start + bytes + kPad, kGuard);
        size = bytes;
    }
    std::uint8_t* row() { return data.data() + start; }
    // Whether every byte outside [start, start + used) still holds the guard.
    bool guardsIntact(std::size_t used) const
    {
        // A stray write is seen only if it changes the byte, so one that happens to store kGuard
        // goes unnoticed.
        for (std::size_t i = 0; i < data.size(); ++i)
            if ((i < start || i >= start + used) && data[i] != kGuard)
                return false;
        return true;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) const
    {
        // Returns a copy, so the caller can keep the state of the row from before the next
        // in-place call.
        return {data.begin() + static_cast<std::ptrdiff_t>(start),
                data.begin() + static_cast<std::ptrdiff_t>(start + n)};
    }
    std::vector<std::uint8_t> data;
    std::size_t start = 0, size = 0;
};

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        // A linear congruential step modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return v;
}

std::vector<std::uint32_t> testLengths()
{
    // The counts 0 to 69 take in the empty row and every remainder around small vector groups. At
    // 16384 pixels a four-byte row is 65536 bytes, the widest colour row that CVirtualImage
    // accepts.
    std::vector<std::uint32_t> lengths(70);
    std::iota(lengths.begin(), lengths.end(), 0u);
    for (std::uint32_t n : {95u, 96u, 97u, 127u, 128u, 129u, 760u, 1001u, 16384u})
        lengths.push_back(n);
    return lengths;
}

TEST(PixelPaths, PackAndUnpackMatchThePixelDefinitionOnEveryPathAlignmentAndLength)
{
    for (PixelPath path : pathsHere()) {
        PathScope scope(path);
        for (std::size_t offset = 0; offset < 32; ++offset) {
            for (std::uint32_t n : testLengths()) {
                // Rows over 200 pixels run only at offsets 3, 11, 19 and 27.
                if (n > 200 && offset % 8 != 3)
                    continue;  // long rows at a few alignments are enough
                const auto rgb = noise(3 * n, n * 131 + static_cast<std::uint32_t>(offset));
                std::vector<std::uint8_t> wide(4 * n);
                for (std::uint32_t p = 0; p < n; ++p)
                    for (int c = 0; c < 3; ++c)
                        wide[4 * p + 1 + c] = rgb[3 * p + c];
                const auto where = ::testing::Message() << "path " << static_cast<int>(path) << " offset "
                                                        << offset << " count " << n;

                // Widening in place: the packed bytes at the start of the row.
                Buffer inPlace(offset, 4 * n);
                std::copy(rgb.begin(), rgb.end(), inPlace.row());
                UnpackColourRow(inPlace.row(), inPlace.row(), n);
                ASSERT_EQ(inPlace.bytes(4 * n), wide) << where;
                ASSERT_TRUE(inPlace.guardsIntact(4 * n)) << where;
                // Packing it back in place leaves the rest of the row alone.
                std::vector<std::uint8_t> tail = inPlace.bytes(4 * n);
                PackColourRow(inPlace.row(), inPlace.row(), n);
                // The expected row is the packed pixels followed by the last n bytes of the
                // widened row unchanged. A vector store that runs beyond byte 3 * n fails here
                // although it is still inside the buffer.
                std::copy(rgb.begin(), rgb.end(), tail.begin());
                ASSERT_EQ(inPlace.bytes(4 * n), tail) << where;
                ASSERT_TRUE(inPlace.guardsIntact(4 * n)) << where;

                // Between buffers: nothing is read or written past either row.
                Buffer from(offset, 3 * n), to(31 - offset, 4 * n);
                // The two buffers get offset and 31 - offset, such as 3 and 28. The sum is odd, so
                // the two are never equal.
                std::copy(rgb.begin(), rgb.end(), from.row());
                UnpackColourRow(from.row(), to.row(), n);
                ASSERT_EQ(to.bytes(4 * n), wide) << where;
                ASSERT_TRUE(to.guardsIntact(4 * n)) << where;
                Buffer wideFrom(offset, 4 * n), packed(31 - offset, 3 * n);
                std::copy(wide.begin(), wide.end(), wideFrom.row());
                // For an empty row this byte already belongs to the guard area, so it is given the
                // value it holds.
                wideFrom.row()[0] = n ? 0x5A : kGuard;  // the spare byte is not copied
                PackColourRow(wideFrom.row(), packed.row(), n);
                ASSERT_EQ(packed.bytes(3 * n), rgb) << where;
                ASSERT_TRUE(packed.guardsIntact(3 * n)) << where;
            }
        }
    }
}

TEST(PixelPaths, SwapRedBlueAndLuminanceRowMatchThePerPixelResultsOnEveryPath)
{
    for (PixelPath path : pathsHere()) {
        PathScope scope(path);
        for (std::size_t offset = 0; offset < 32; ++offset) {
            for (std::uint32_t n : testLengths()) {
                if (n > 200 && offset % 8 != 5)
                    continue;
                const auto where = ::testing::Message() << "path " << static_cast<int>(path) << " offset "
                                                        << offset << " count " << n;
                const auto rgb = noise(3 * n, n * 7 + static_cast<std::uint32_t>(offset));
                std::vector<std::uint8_t> swapped = rgb;
                for (std::uint32_t p = 0; p < n; ++p)
                    std::swap(swapped[3 * p], swapped[3 * p + 2]);
                Buffer row(offset, 3 * n);
                std::copy(rgb.begin(), rgb.end(), row.row());
                SwapRedBlue(row.row(), n);
                ASSERT_EQ(row.bytes(3 * n), swapped) << where;
                ASSERT_TRUE(row.guardsIntact(3 * n)) << where;

                // Byte 0 of each pixel is noise here rather than 0, so a path that lets the spare
                // byte into the sum is caught.
                const auto wide = noise(4 * n, n * 11 + static_cast<std::uint32_t>(offset));
                std::vector<std::uint8_t> grey(n);
                for (std::uint32_t p = 0; p < n; ++p)
                    grey[p] = static_cast<std::uint8_t>(Luminance(wide[4 * p + 1], wide[4 * p + 2], wide[4 * p + 3]));
                Buffer from(offset, 4 * n), to(31 - offset, n);
                std::copy(wide.begin(), wide.end(), from.row());
                LuminanceRow(from.row(), to.row(), n);
                ASSERT_EQ(to.bytes(n), grey) << where;
                ASSERT_TRUE(to.guardsIntact(n)) << where;
                // Uses the same source again, so this also depends on the call before having left
                // it unchanged. Afterwards the first n bytes are grey values, and the guards are
                // checked around the whole 4 * n byte row.
                LuminanceRow(from.row(), from.row(), n);
                ASSERT_EQ(from.bytes(n), grey) << where << " in place";
                ASSERT_TRUE(from.guardsIntact(4 * n)) << where << " in place";
            }
        }
    }
}

TEST(PixelPaths, LuminanceRowAgreesWithLuminanceForEveryColour)
{
    // Every R for each G, B: the truncation edges of the weighted sum (such
    // as 100, 100, 100 landing exactly on an integer) must agree bit for bit.
    std::vector<std::uint8_t> row(4 * 256), grey(256);
    for (PixelPath path : pathsHere()) {
        PathScope scope(path);
        // Mismatches are counted and reported once per path, since a check for each of the 256 *
        // 256 * 256 colours could flood the output.
        int mismatches = 0;
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                for (int r = 0; r < 256; ++r) {
                    row[4 * r + 1] = static_cast<std::uint8_t>(r);
                    row[4 * r + 2] = static_cast<std::uint8_t>(g);
                    row[4 * r + 3] = static_cast<std::uint8_t>(b);
                }
                LuminanceRow(row.data(), grey.data(), 256);
                for (int r = 0; r < 256; ++r)
                    mismatches += grey[r] != Luminance(r, g, b);
            }
        EXPECT_EQ(mismatches, 0) << "path " << static_cast<int>(path);
    }
}

}  // namespace
}  // namespace orv::imagemem
