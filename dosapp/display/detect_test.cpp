/*
 * Runs the display's adapter detection on simulated boards and checks both its answers and the
 * video state it leaves behind. TestMachine supplies a PC with a chosen adapter and a Display
 * attached to it; the tests call DetectDisplay or a single probe, then compare the adapter code
 * with the mode, palette registers and bank position seen in the simulated video hardware. The
 * primitives may be used only after a successful detection, because that is what creates them.
 * Most cases are table rows, so a new board or option combination usually needs just another row.
 */
#include "test_machine.h"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::dosapp;
using orv::dos::Adapter;
using orv::dosapp::testing::TestMachine;

namespace {

struct Expect {
    Adapter adapter;
    bool vesaBios;
    DisplayOptions options;
    int found;
    // Not looked at when found is 0, so the row for Adapter::None may hold any code.
    AdapterCode code;
};

}  // namespace

// Every personality is recognised by its own probe and no other; forced
// options and the fixed order decide between several that answer.
TEST(DetectDisplay, EachAdapterByItsOwnProbeAndThePriorities)
{
    // With no option set, DetectDisplay skips the forced probes and goes straight to its automatic
    // order.
    const DisplayOptions none;
    const Expect cases[] = {
        {Adapter::Ega, false, none, 1, AdapterCode::Ega},
        {Adapter::Vga, false, none, 1, AdapterCode::Vga},
        {Adapter::Mcga, false, none, 1, AdapterCode::Mcga},
        {Adapter::Vesa, false, none, 1, AdapterCode::Vesa},
        {Adapter::VesaGran4k, false, none, 1, AdapterCode::Vesa},
        {Adapter::Paradise, false, none, 1, AdapterCode::Paradise},
        {Adapter::Genoa, false, none, 1, AdapterCode::Genoa},
        {Adapter::Trident, false, none, 1, AdapterCode::Trident},
        {Adapter::Tseng3000, false, none, 1, AdapterCode::Tseng3000},
        {Adapter::Tseng4000, false, none, 1, AdapterCode::Tseng4000},
        {Adapter::Video7, false, none, 1, AdapterCode::Video7},
        {Adapter::None, false, none, 0, AdapterCode::Vga},
        // A chipset wins over its VESA BIOS unless option S is given.
        {Adapter::Trident, true, none, 1, AdapterCode::Trident},
        {Adapter::Trident, true, {.vesa = true}, 1, AdapterCode::Vesa},
        {Adapter::Video7, true, {.vesa = true}, 1, AdapterCode::Vesa},
        // A forced probe that fails falls through to the next.
        {Adapter::Trident, false, {.vesa = true}, 1, AdapterCode::Trident},
        {Adapter::Ega, false, {.vga = true}, 1, AdapterCode::Ega},
        {Adapter::Ega, false, {.mcga = true, .vesa = true}, 1, AdapterCode::Ega},
        // Forcing a lesser mode of a better card.
        {Adapter::Tseng4000, false, {.ega = true}, 1, AdapterCode::Ega},
        {Adapter::Vesa, false, {.vga = true}, 1, AdapterCode::Vga},
        {Adapter::Paradise, false, {.mcga = true}, 1, AdapterCode::Mcga},
        {Adapter::Vga, false, {.mcga = true}, 1, AdapterCode::Vga},
        {Adapter::Genoa, false, {.ega = true, .vga = true}, 1, AdapterCode::Ega},
    };
    for (const Expect& c : cases) {
        // A new machine for each row keeps one row's mode and register changes out of the next.
        TestMachine m(c.adapter, c.vesaBios);
        SCOPED_TRACE(dos::adapterName(c.adapter) + (c.vesaBios ? " with VESA BIOS" : ""));
        ASSERT_EQ(m.display->DetectDisplay(c.options), c.found);
        // This must leave the iteration before prims() is called: without an adapter the primitive
        // pointer is null. A failed detection has to end in text mode.
        if (!c.found) {
            EXPECT_TRUE(m.pc->video().mode().text);
            continue;
        }
        EXPECT_EQ(m.display->adapter(), c.code);
        // The same split as in Display::use: codes 0 to 2 are planar, the others packed.
        EXPECT_EQ(m.display->prims().planar(), static_cast<int>(c.code) <= 2);
        EXPECT_FALSE(m.display->paletteLoaded());
        const auto& mode = m.pc->video().mode();
        EXPECT_EQ(mode.width, 640);
        // The EGA probe stays in mode 10h, which has 350 lines; the other adapters end in a
        // 480-line mode.
        EXPECT_EQ(mode.height, c.code == AdapterCode::Ega ? 350 : 480);
        EXPECT_EQ(mode.planar, static_cast<int>(c.code) <= 2);
    }
}

// The chipset and VESA probes answer on their own board only, whatever
// state an earlier probe left behind.
TEST(DetectDisplay, ChipsetProbesRecogniseNoOtherBoard)
{
    // The EGA, VGA and MCGA probes are left out because they test for a standard mode that better
    // boards offer too, so they have no single board of their own.
    const std::pair<AdapterCode, Adapter> probes[] = {
        {AdapterCode::Video7, Adapter::Video7},       {AdapterCode::Genoa, Adapter::Genoa},
        {AdapterCode::Trident, Adapter::Trident},     {AdapterCode::Tseng4000, Adapter::Tseng4000},
        {AdapterCode::Tseng3000, Adapter::Tseng3000}, {AdapterCode::Paradise, Adapter::Paradise},
        {AdapterCode::Vesa, Adapter::Vesa},
    };
    const Adapter boards[] = {Adapter::None,    Adapter::Ega,       Adapter::Vga,       Adapter::Mcga,
                              Adapter::Vesa,    Adapter::VesaGran4k, Adapter::Paradise, Adapter::Genoa,
                              Adapter::Trident, Adapter::Tseng3000, Adapter::Tseng4000, Adapter::Video7};
    for (Adapter board : boards) {
        // One machine serves all seven probes of a board, so each probe meets the registers and
        // mode left by those before it. With twelve boards that makes 84 checks, eight of them
        // expecting true.
        TestMachine m(board);
        for (const auto& [code, own] : probes) {
            // Two simulated boards carry a VESA BIOS here, differing in window granularity, and
            // the VESA probe must accept both.
            const bool mine = board == own || (code == AdapterCode::Vesa && board == Adapter::VesaGran4k);
            EXPECT_EQ(m.display->probe(code), mine) << adapterCodeName(code) << " probe on " << dos::adapterName(board);
        }
    }
    // The generic probes: VGA on every VGA-class board, MCGA where the functionality call says so.
    TestMachine ega(Adapter::Ega), vga(Adapter::Vga), mcga(Adapter::Mcga);
    EXPECT_TRUE(ega.display->probe(AdapterCode::Ega));
    EXPECT_FALSE(ega.display->probe(AdapterCode::Vga));
    EXPECT_TRUE(vga.display->probe(AdapterCode::Vga));
    // The plain VGA passes the mode 12h part of this probe, so the refusal comes from the
    // functionality call.
    EXPECT_FALSE(vga.display->probe(AdapterCode::Mcga));
    EXPECT_TRUE(mcga.display->probe(AdapterCode::Mcga));
}

TEST(DetectDisplay, VideoSevenNeverOffersTheHighResolutions)
{
    TestMachine m(Adapter::Video7);
    // Both high resolutions are requested on purpose, so the checks below show that detection
    // withdrew them.
    ASSERT_EQ(m.display->DetectDisplay({.svga800 = true, .svga1024 = true}), 1);
    EXPECT_FALSE(m.display->options().svga800);
    EXPECT_FALSE(m.display->options().svga1024);
    EXPECT_EQ(m.prims().SetHighMode(800), 0);
    EXPECT_EQ(m.prims().SetHighMode(1024), 0);
    // Asked last, so it also shows that the two refusals leave the normal mode available.
    EXPECT_EQ(m.prims().SetHighMode(640), 1);
}

TEST(DetectDisplay, HighModesFollowTheOptionsAndTheChipset)
{
    struct Case {
        Adapter adapter;
        DisplayOptions options;
        // Expected results of SetHighMode for 800 and 1024: 1 when the mode was set, 0 when it was
        // refused.
        int r800, r1024;
    };
    const Case cases[] = {
        {Adapter::Trident, {}, 0, 0},
        {Adapter::Trident, {.svga800 = true}, 1, 0},
        {Adapter::Trident, {.svga1024 = true}, 1, 1},
        {Adapter::Paradise, {.svga1024 = true}, 1, 0},  // no 1024 mode
        {Adapter::Genoa, {.svga1024 = true}, 1, 0},
        {Adapter::Tseng3000, {.svga1024 = true}, 1, 1},
        {Adapter::Vesa, {.svga1024 = true}, 1, 1},
    };
    for (const Case& c : cases) {
        TestMachine m(c.adapter);
        SCOPED_TRACE(dos::adapterName(c.adapter));
        ASSERT_EQ(m.display->DetectDisplay(c.options), 1);
        EXPECT_EQ(m.prims().SetHighMode(800), c.r800);
        // The screen size is checked only after a success, since a refused request is not expected
        // to produce that mode.
        if (c.r800) {
            EXPECT_EQ(m.pc->video().mode().width, 800);
        }
        EXPECT_EQ(m.prims().SetHighMode(1024), c.r1024);
        if (c.r1024) {
            EXPECT_EQ(m.pc->video().mode().height, 768);
        }
    }
}

TEST(DetectDisplay, VesaGranularityScalesTheBankValue)
{
    // The second value is window units per 64 KB bank: 64 / 64 = 1 and 64 / 4 = 16.
    for (const auto& [adapter, per] : {std::pair{Adapter::Vesa, 1}, std::pair{Adapter::VesaGran4k, 16}}) {
        TestMachine m(adapter);
        ASSERT_EQ(m.display->DetectDisplay({}), 1);
        for (int n : {1, 3, 4}) {
            m.prims().SetBank(n);
            // Bank 3 must give window position 3 on the first board and 48 on the second, while
            // the write address is 3 x 65536 = 196608 on both.
            EXPECT_EQ(m.pc->video().vesaWindowPosition(), n * per);
            EXPECT_EQ(m.pc->video().writeBase(), static_cast<uint32_t>(n) * 0x10000);
        }
    }
}

TEST(DetectDisplay, ReadsTheFontAndSetsTheEgaPalette)
{
    TestMachine m(Adapter::Ega);
    // Changed from its default of 48 before detection, because probeEga writes the palette
    // registers while it runs. A later change would not reach register 5 by this route.
    m.display->colours().ega[5] = 0x2A;
    ASSERT_EQ(m.display->DetectDisplay({}), 1);
    EXPECT_EQ(m.pc->video().paletteRegister(5), 0x2A);
    const auto& font = m.display->font();
    const auto& ours = dos::video::font8x8();
    // Compares all 2048 bytes, so both halves that readFont fetches separately are covered.
    EXPECT_TRUE(std::equal(font.begin(), font.end(), ours.begin()));
    // Two blank fonts would also compare equal, so this asks for a set pixel in the lower half:
    // byte 65 x 8 + 1 = 521.
    EXPECT_NE(font['A' * 8 + 1], 0);
    EXPECT_NE(font[219 * 8], 0);  // from the upper half through INT 10h AX=1130h
    EXPECT_STREQ(adapterCodeName(AdapterCode::Genoa), "Genoa 6400+");
    EXPECT_STREQ(adapterCodeName(AdapterCode::Mode13), "300x200");
}
