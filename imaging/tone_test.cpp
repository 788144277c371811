/*
 * These tests pin the exact bytes of the tone algorithms on small in-memory pictures, with no
 * window or operation involved. The tables are checked entry by entry or at chosen points, and the
 * row and rectangle functions against values worked out from the source picture. A null progress
 * pointer is passed throughout.
 */
#include "imaging/tone.h"

#include <gtest/gtest.h>

#include "imaging/test_pictures.h"

namespace orv::imaging {
namespace {

using test::makeNumbered;
using test::makePicture;
using test::sample;

TEST(Invert, ComplementsSamplesLeavesByteZeroAndTwiceRestores) {
    for (int type : {kGrey8, kRgb32}) {
        MemoryImage img = makeNumbered(10, 9, type);
        const MemoryImage before = img;
        const Rect r{1, 2, 9, 8};
        invertRect(img, r, nullptr);
        const int bpp = bytesPerPixel(type);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x)
                for (int c = 0; c < bpp; ++c) {
                    // The right and bottom edges of a rectangle are exclusive: columns 1 to 8 and
                    // rows 2 to 7 change. In colour pixels byte 0 must keep its value.
                    const bool inside = x >= 1 && x < 9 && y >= 2 && y < 8 && (bpp == 1 || c > 0);
                    const int v = sample(before, x, y, c);
                    ASSERT_EQ(sample(img, x, y, c), inside ? 255 - v : v);
                }
        invertRect(img, r, nullptr);
        EXPECT_EQ(img.bytes(), before.bytes());
    }
}

TEST(Mono, PrimariesAndWhite) {
    const MonoTables t = makeMonoTables();
    // The three primaries add up to white without a rounding loss: 76 + 150 + 29 = 255.
    struct Case {
        int r, g, b, grey;
    } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {0, 0, 0, 0},
                 {128, 128, 128, 128}};
    for (const auto& c : cases) {
        MemoryImage src = makePicture(8, 8, kRgb32, [&](int, int, int ch) { return ch == 1 ? c.r : ch == 2 ? c.g : c.b; });
        MemoryImage dst(8, 8, kGrey8);
        convertToMono(src, dst, t, nullptr);
        EXPECT_EQ(sample(dst, 3, 4), c.grey) << c.r << "," << c.g << "," << c.b;
    }
    // Every grey level survives the round trip through a grey colour.
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(t.red[i] + t.green[i] + t.blue[i], i, 1) << i;
}

TEST(LineArt, ThresholdsAndColourAverage) {
    const ToneTable t0 = lineArtTable(0);
    const ToneTable t255 = lineArtTable(255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t0[i], 255);
        // The threshold itself counts as white, so even at 255 one entry remains white.
        EXPECT_EQ(t255[i], i == 255 ? 255 : 0);
    }
    const ToneTable t = lineArtTable(100);
    // (90 + 100 + 110) / 3 = 100 reaches the threshold; (90 + 100 + 109) / 3 = 99 does not.
    const uint8_t in[8] = {0, 90, 100, 110, 0, 90, 100, 109};
    uint8_t out[8];
    lineArtRow(in, out, 2, kRgb32, t);
    const uint8_t want[8] = {0, 255, 255, 255, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, want, 8));
}

TEST(Posterize, LevelTables) {
    const ToneTable t2 = posterizeTable(2);
    const ToneTable t4 = posterizeTable(4);
    const ToneTable t128 = posterizeTable(128);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t2[i], i < 128 ? 0 : 255) << i;
        // Four levels give bands 64 wide and steps of 255 / 3 = 85, so 200 falls in band 3 and
        // becomes 255.
        EXPECT_EQ(t4[i], 85 * (i / 64)) << i;
        EXPECT_EQ(t128[i], 2 * (i / 2)) << i;
    }
    const ToneTable t8 = posterizeTable(8);
    EXPECT_EQ(t8[31], 0);
    EXPECT_EQ(t8[32], 36);
    // The step is the whole number 255 / 7 = 36, so the top band ends at 7 * 36 = 252 and not at
    // 255.
    EXPECT_EQ(t8[255], 252);
}

TEST(Contrast, Tables) {
    const ToneTable same = contrastTable(128, 100);
    const ToneTable steep = contrastTable(128, 200);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(same[i], i);
    // Entries follow level + (i - 128) * percent / 100, clamped to a byte: 64 gives 128 - 128 = 0,
    // 192 gives 256 and is cut to 255, and 100 gives 128 - 56 = 72.
    EXPECT_EQ(steep[64], 0);
    EXPECT_EQ(steep[192], 255);
    EXPECT_EQ(steep[100], 72);
    const ToneTable flat = contrastTable(200, 1);
    EXPECT_EQ(flat[0], 198);    // 200 - 1.28 truncates toward zero
    EXPECT_EQ(flat[255], 201);  // 200 + 1.27
    // One step below the middle at a hundredfold gain gives -100, which must clamp to 0 and not
    // wrap.
    EXPECT_EQ(contrastTable(0, 10000)[127], 0);
}

TEST(ApplyTone, RecomputesFromTheSourceAtItsOrigin) {
    MemoryImage backup = makeNumbered(8, 8, kRgb32);
    MemoryImage img = makePicture(12, 12, kRgb32, [](int, int, int) { return 1; });
    const ToneTable t = posterizeTable(2);
    // Source pixel (0, 0) lands on (3, 2); the 6 x 4 rectangle uses only part of the 8 x 8 source.
    applyTone(backup, 0, 0, img, {3, 2, 9, 6}, ToneKind::Table, t, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 1; c < 4; ++c) {
                const bool inside = x >= 3 && x < 9 && y >= 2 && y < 6;
                ASSERT_EQ(sample(img, x, y, c), inside ? t[sample(backup, x - 3, y - 2, c)] : 1);
            }
    // The picture was filled with 1, so a 0 shows that byte 0 is written too inside the rectangle.
    EXPECT_EQ(sample(img, 4, 4, 0), 0);
}

}  // namespace
}  // namespace orv::imaging
