// Capture counts, line buffer layout and the white-level tables.
#include <gtest/gtest.h>

#include "card/digitize/layout.h"
#include "card/digitize/level_tables.h"
#include "card/geometry.h"

namespace orv::digitize {
namespace {

// The first three fields are the input and the rest the expected counts; `captured` is the sum
// over all passes, compared with totalLines().
struct CountCase {
    int total, interval, code;
    int lines, passes, fullPasses, captured;
};

TEST(CaptureCounts, PassesAndLinesPerResolution)
{
    // The captured total is total / code rounded down, so 460 lines at code 8 give 57. The row
    // with interval 24 covers the case of no full pass: 553 - 23 * 24 leaves 1, and 1 / 2 is 0, so
    // all 12 passes read 23 lines.
    const CountCase cases[] = {
        // PAL (553 lines), normal intervals
        {553, 18, 1, 31, 18, 13, 553},
        {553, 16, 2, 35, 8, 4, 276},
        {553, 16, 4, 35, 4, 2, 138},
        {553, 16, 8, 35, 2, 1, 69},
        // PAL, large intervals
        {553, 28, 1, 20, 28, 21, 553},
        {553, 24, 2, 24, 12, 0, 276},
        // NTSC (460 lines)
        {460, 18, 1, 26, 18, 10, 460},
        {460, 16, 2, 29, 8, 6, 230},
        {460, 16, 8, 29, 2, 1, 57},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << " n " << c.interval << " d " << c.code);
        const CaptureCounts k = captureCounts(c.total, c.interval, c.code);
        EXPECT_EQ(k.linesPerPass, c.lines);
        EXPECT_EQ(k.passes, c.passes);
        EXPECT_EQ(k.fullPasses, c.fullPasses);
        EXPECT_EQ(k.totalLines(), c.captured);
    }
}

TEST(CaptureCounts, FullPalResolutionReads13PassesOf31And5Of30)
{
    const CaptureCounts k = captureCounts(553, 18, 1);
    // Passes 0 to 12 read 31 lines and 13 to 17 read 30, which adds up to 403 + 150 = 553.
    for (int p = 0; p < k.passes; ++p)
        EXPECT_EQ(k.linesOf(p), p < 13 ? 31 : 30) << "pass " << p;
}

TEST(BufferPlan, BlocksStayUnderOneSegment)
{
    // PAL: 31 lines of 760 bytes per pass, two passes per block, nine blocks.
    const BufferPlan pal = planBuffers(captureCounts(553, 18, 1), 760);
    EXPECT_EQ(pal.bytesPerPass, 31u * 760u);
    // One pass takes 23560 bytes, so a third would need 70680 and overrun the 65535-byte limit.
    EXPECT_EQ(pal.passesPerBlock, 2);
    ASSERT_EQ(pal.blockBytes.size(), 9u);
    for (uint32_t b : pal.blockBytes)
        EXPECT_LE(b, kMaxBlockBytes);

    // NTSC large: 17 lines of 632 bytes, six passes per block, the last block
    // holds the four left over.
    const BufferPlan ntsc = planBuffers(captureCounts(460, 28, 1), 632);
    EXPECT_EQ(ntsc.passesPerBlock, 6);
    // The size is asserted, not just expected, because back() on an empty vector is undefined.
    ASSERT_EQ(ntsc.blockBytes.size(), 5u);
    EXPECT_EQ(ntsc.blockBytes.back(), 4u * 17u * 632u);
}

// Checks that blocks sized once for full resolution also hold the half, quarter and eighth
// captures, for each Windows geometry and both interval sets.
TEST(PassLayout, EveryCaptureFitsTheFullResolutionBlocks)
{
    for (int code : {0x80, 0xE4, 0x81, 0xE5}) {
        // The result is dereferenced without a check, so each code in the list must exist in the
        // Windows table.
        const card::Geometry g = *card::geometryFor(card::Program::Win, code);
        const int total = g.lastLine - g.firstLine + 1;
        // Geometry has no eighth-resolution width, so the test supplies it; odd codes are the NTSC
        // ones.
        const int eighthWidth = g.code & 1 ? 78 : 94;
        for (bool large : {false, true}) {
            // 16 and 24 are multiples of 2, 4 and 8, so n equals passes * d exactly, which the row
            // mapping below relies on.
            const int fullN = large ? 28 : 18, smallN = large ? 24 : 16;
            const BufferPlan plan = planBuffers(captureCounts(total, fullN, 1), g.full.width);
            const struct {
                int d, n, width;
            } caps[] = {{1, fullN, g.full.width}, {2, smallN, g.half.width}, {4, smallN, g.quarter.width},
                        {8, smallN, eighthWidth}};
            for (const auto& c : caps) {
                SCOPED_TRACE(testing::Message() << "code " << std::hex << code << std::dec << " d " << c.d
                                                << (large ? " large" : ""));
                const PassLayout layout(plan, captureCounts(total, c.n, c.d), c.width);
                EXPECT_TRUE(layout.fits(plan, static_cast<uint32_t>(c.width)));
                // Rows map back to distinct buffer places in video-line order.
                const CaptureCounts& k = layout.counts();
                for (int r = 0; r < k.totalLines(); ++r) {
                    const int p = layout.passOfRow(r), pos = layout.posOfRow(r);
                    // Catches a row that falls past the end of a short pass.
                    ASSERT_LT(pos, k.linesOf(p));
                    ASSERT_EQ(p * c.d + pos * c.n, r * c.d);
                }
            }
        }
    }
}

TEST(LevelTables, SamplePointsAndRisingBetweenThem)
{
    const struct {
        int id;
        int colour[5];
        int mono[5];
    } tables[] = {
        {kLevelTablePal, {180, 194, 208, 223, 233}, {120, 133, 142, 151, 156}},
        {kLevelTableNtsc, {179, 193, 208, 224, 233}, {129, 137, 148, 157, 163}},
        {kLevelTableNtscReg11, {195, 210, 227, 243, 253}, {127, 138, 146, 157, 163}},
    };
    // These must stay the same points as kAt in level_tables.cpp, since only there do the entries
    // equal the samples exactly.
    const int at[5] = {181, 200, 220, 240, 255};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.id);
        const LevelTable& table = levelTable(t.id);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(table[at[i]], t.colour[i]);
            EXPECT_EQ(table[256 + at[i]], t.mono[i]);
        }
        // Starts one past the first sample point because each entry is compared with the one
        // before it.
        for (int w = 182; w <= 255; ++w) {
            EXPECT_GE(table[w], table[w - 1]);
            EXPECT_GE(table[256 + w], table[256 + w - 1]);
        }
    }
    // For PAL even kind 0 gives the standard PAL table; for NTSC, kind 0 and a non-zero kind must
    // differ.
    EXPECT_EQ(levelTableFor(true, 0), kLevelTablePal);
    EXPECT_EQ(levelTableFor(false, 0), kLevelTableNtscReg11);
    EXPECT_EQ(levelTableFor(false, 2), kLevelTableNtsc);
}

}  // namespace
}  // namespace orv::digitize
