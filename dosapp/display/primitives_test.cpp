/*
 * Checks the drawing primitives on emulated adapters by comparing what ends up on the screen, in
 * video memory or in the palette with values worked out in the test. Each test gets its machine
 * from detected(), which runs display detection before anything is drawn. Tests shared by the
 * planar and packed families loop over kFamilies, while the bank test goes through kPacked.
 * expectPixels compares full 640-pixel rows, so stray writes beside a shape are caught as well as
 * missing ones.
 */
#include "test_machine.h"

#include <gtest/gtest.h>

#include <random>

using namespace orv;
using namespace orv::dosapp;
using orv::dos::Adapter;
using orv::dosapp::testing::TestMachine;

namespace {

constexpr Adapter kPacked[] = {Adapter::Vesa,      Adapter::VesaGran4k, Adapter::Paradise, Adapter::Genoa,
                               Adapter::Trident,   Adapter::Tseng3000,  Adapter::Tseng4000, Adapter::Video7};
// Two planar adapters, one of them the 350-line EGA, and two packed ones.
constexpr Adapter kFamilies[] = {Adapter::Vga, Adapter::Ega, Adapter::Tseng4000, Adapter::Genoa};

// A failed detection is recorded, but the machine is still returned and the test goes on.
std::unique_ptr<TestMachine> detected(Adapter a)
{
    auto m = std::make_unique<TestMachine>(a);
    EXPECT_EQ(m->display->DetectDisplay({}), 1);
    return m;
}

// Every pixel of rows y0..y1 and columns 0..639: `inside` decides the colour.
template <class F>
void expectPixels(TestMachine& m, int y0, int y1, F&& want)
{
    // Only the first four wrong pixels are printed; the count checked at the end still covers them
    // all.
    int bad = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 640; ++x)
            if (m.pixel(x, y) != want(x, y) && ++bad < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(m.pixel(x, y)) << " not " << int(want(x, y));
    EXPECT_EQ(bad, 0);
}

}  // namespace

TEST(Primitives, FillRectEdgesAndCheckerboardsOnBothFamilies)
{
    struct Rect {
        int x, w;
    };
    // The cases cover two partial bytes, one whole byte, a single last bit, a run inside one byte,
    // partial edges around whole bytes, two whole bytes, and a run clipped at the right edge (630
    // + 20 is past 640).
    const Rect rects[] = {{3, 10}, {0, 8}, {7, 1}, {5, 2}, {13, 30}, {8, 16}, {630, 20}};
    for (Adapter a : kFamilies) {
        auto m = detected(a);
        SCOPED_TRACE(dos::adapterName(a));
        for (int style = 0; style < 3; ++style)
            for (const Rect& r : rects) {
                // Repainting before each case removes the last one, and rows 10 and 13 stay as a
                // border that must keep colour 5.
                m->prims().FillRectRaw(0, 10, 640, 4, 5);
                m->prims().FillRect(r.x, 11, r.w, 2, 3, style);
                m->prims().FillRect(0, 10, 640, 4, -1, 0);  // draws nothing
                expectPixels(*m, 10, 13, [&](int x, int y) {
                    const bool in = y >= 11 && y <= 12 && x >= r.x && x < r.x + r.w;
                    // Rows 11 and 12 are one odd and one even, so both phases of the checkerboard
                    // are tested.
                    const bool on = style == 0 || ((x + y) % 2 == (style == 2 ? 1 : 0));
                    return static_cast<uint8_t>(in && on ? 3 : 5);
                });
            }
        // Logical colours above 15 go through the table to a choice.
        m->display->colours().table[19] = 6;
        // The expected 9 needs both entries: 19 leads to 6, and 6 leads to 9.
        m->display->colours().table[6] = 9;
        m->prims().FillRect(100, 20, 1, 1, 19, 0);
        EXPECT_EQ(m->pixel(100, 20), 9);
    }
}

TEST(Primitives, DrawTextAtAnyXLeavesTheBackground)
{
    const auto& font = dos::video::font8x8();
    for (Adapter a : kFamilies) {
        auto m = detected(a);
        SCOPED_TRACE(dos::adapterName(a));
        // 13 splits each glyph over two bytes, 16 is byte aligned, and 635 leaves only five
        // columns of the first letter on the screen.
        for (int x : {13, 16, 635}) {
            m->prims().FillRectRaw(0, 30, 640, 8, 5);
            m->prims().DrawText(x, 30, "Ag", 2);
            expectPixels(*m, 30, 37, [&](int px, int py) {
                const int i = (px - x) / 8;
                // Division rounds towards zero, so the pixel just left of the text would also give
                // index 0; px < x has to be tested separately.
                if (px < x || i > 1)
                    return uint8_t{5};
                const uint8_t c = static_cast<uint8_t>(i == 0 ? 'A' : 'g');
                const bool set = font[c * 8 + (py - 30)] & (0x80 >> ((px - x) % 8));
                return static_cast<uint8_t>(set ? 2 : 5);
            });
        }
    }
}

TEST(Primitives, SaveAndRestoreRoundTrip)
{
    for (Adapter a : kFamilies) {
        auto m = detected(a);
        SCOPED_TRACE(dos::adapterName(a));
        std::mt19937 rng(7);
        // The random area is wider than the saved rectangle, so the pixels around it that share
        // its edge bytes are tested too. The fixed seed repeats the same picture on every run.
        for (int y = 95; y < 120; ++y)
            for (int x = 160; x < 480; ++x)
                m->prims().PutPixel(x, y, static_cast<int>(rng() % 16));
        int w = 0, h = 0;
        const auto before = m->pc->video().snapshot(w, h);
        const int rx = 171, ry = 100, rw = 298, rh = 16;
        // The extra byte is a guard: if SaveRect writes more than SaveSize promised, 0xEE is lost.
        std::vector<uint8_t> buffer(m->prims().SaveSize(rw, rh) + 1, 0xEE);
        m->prims().SaveRect(rx, ry, rw, rh, buffer.data());
        EXPECT_EQ(buffer.back(), 0xEE);  // the size was enough
        m->prims().FillRectRaw(rx, ry, rw, rh, 1);
        m->prims().RestoreRect(rx, ry, rw, rh, buffer.data());
        EXPECT_EQ(m->pc->video().snapshot(w, h), before);
    }
    // The planar size covers a row at any x.
    auto m = detected(Adapter::Vga);
    // (9 + 14) / 8 = 2 bytes a row, and one pixel more makes it 3, each times four planes.
    EXPECT_EQ(m->prims().SaveSize(9, 2), 4u * 2 * 2);
    EXPECT_EQ(m->prims().SaveSize(10, 1), 4u * 3);
}

TEST(Primitives, RowsAcrossABankBoundaryOnEveryChipset)
{
    for (Adapter a : kPacked) {
        auto m = detected(a);
        SCOPED_TRACE(dos::adapterName(a));
        // Row 102 starts at 65 280: its pixel 256 is the first of bank 1.
        m->prims().FillRectRaw(0, 101, 640, 3, 4);
        // Columns 200 to 299 straddle the boundary, with pixel 255 at offset 65535 and pixel 256
        // at 65536.
        m->prims().FillRectRaw(200, 102, 100, 1, 7);
        // Glyph rows 0 and 1 lie in bank 0 and rows 2 to 7 in bank 1, so the bank changes in the
        // middle of the letter.
        m->prims().DrawText(400, 100, "W", 3);
        const auto& vram = m->pc->video().vram();
        EXPECT_EQ(vram[102 * 640 + 199], 4);
        EXPECT_EQ(vram[102 * 640 + 200], 7);
        EXPECT_EQ(vram[65535], 7);
        EXPECT_EQ(vram[65536], 7);
        EXPECT_EQ(vram[102 * 640 + 299], 7);
        EXPECT_EQ(vram[102 * 640 + 300], 4);
        // Reading back through the read bank gives the same bytes.
        std::vector<uint8_t> buf(m->prims().SaveSize(120, 3));
        m->prims().SaveRect(190, 101, 120, 3, buf.data());
        // The saved rows are 120 bytes each, so row 102 begins at buf[120].
        for (int i = 0; i < 120; ++i)
            ASSERT_EQ(buf[120 + i], vram[102 * 640 + 190 + i]) << i;
        const auto& glyph = dos::video::font8x8();
        for (int row = 0; row < 8; ++row)
            for (int b = 0; b < 8; ++b)
                if (glyph['W' * 8 + row] & (0x80 >> b)) {
                    EXPECT_EQ(m->pixel(400 + b, 100 + row), 3);
                }
        // Far down the screen, in a high bank.
        m->prims().PutPixel(639, 479, 9);
        // Offset 307 199 falls in bank 4, counting 64 KB banks from 0.
        EXPECT_EQ(vram[479 * 640 + 639], 9);
    }
}

TEST(Primitives, ColoursAndPalette)
{
    auto planar = detected(Adapter::Vga);
    planar->prims().SetColour(2, 0x24);  // red levels 1 (bit 5) and 2 (bit 2): level 3
    EXPECT_EQ(planar->pc->video().paletteRegister(2), 0x24);
    EXPECT_EQ(planar->display->nearest(3, 0, 0), 2);
    EXPECT_EQ(egaLevels(56), (std::array<uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(egaLevels(7), (std::array<uint8_t, 3>{2, 2, 2}));
    // Red 3 sets bits 5 and 2 (36), green 2 sets bit 1 (2) and blue 1 sets bit 3 (8).
    EXPECT_EQ(egaNumber(3, 2, 1), 36 | 2 | 8);
    planar->display->LoadPalette();
    EXPECT_EQ(planar->display->nearest(0, 0, 0), 0);
    EXPECT_EQ(planar->display->nearest(3, 3, 3), 3);

    auto packed = detected(Adapter::Tseng4000);
    packed->display->LoadPalette();
    EXPECT_TRUE(packed->display->paletteLoaded());
    // DAC components run to 63, so a level is worth 21: level 1 gives 21 and level 3 gives 63.
    EXPECT_EQ(packed->pc->video().dacEntry(1), (std::array<uint8_t, 3>{21, 21, 21}));  // dark grey 56
    EXPECT_EQ(packed->pc->video().dacEntry(3), (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(packed->pc->video().dacEntry(16 + 31), (std::array<uint8_t, 3>{62, 62, 62}));
    packed->prims().SetColour(4, egaNumber(0, 3, 1));
    EXPECT_EQ(packed->pc->video().dacEntry(4), (std::array<uint8_t, 3>{0, 63, 21}));
}
