#include "pc.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv::dos;
using namespace orv::dos::video;

namespace {

struct TextMachine {
    explicit TextMachine(Adapter a = Adapter::Vga)
    {
        MachineSpec setup;
        setup.adapter = a;
        setup.drives = {{.letter = 'C', .root = std::filesystem::temp_directory_path()}};  // nothing is written
        pc = std::make_unique<Pc>(setup, clock);
    }
    Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
    {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        pc->int10(r);
        return r;
    }
    void cursor(int column, int row, int page = 0) { call(0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(row << 8 | column)); }
    std::pair<int, int> cursor(int page = 0)
    {
        const Regs r = call(0x0300, static_cast<uint16_t>(page << 8));
        return {r.dl(), r.dh()};
    }
    void put(int column, int row, const std::string& s, uint8_t attr)
    {
        for (size_t i = 0; i < s.size(); ++i) {
            cursor(column + static_cast<int>(i), row);
            call(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(s[i])), attr, 1);
        }
    }
    std::string row(int r, int from = 0, int count = Vga::kTextColumns) const
    {
        std::string s;
        for (int c = from; c < from + count; ++c)
            s += static_cast<char>(pc->video().textCell(c, r).ch);
        return s;
    }
    uint8_t attr(int c, int r) const { return pc->video().textCell(c, r).attr; }
    orv::clock::VirtualClock clock;
    std::unique_ptr<Pc> pc;
};

constexpr uint32_t kBlue = 0x0000AA, kYellow = 0xFFFF55, kGrey = 0xAAAAAA, kBrightBlue = 0x5555FF;

}  // namespace

TEST(TextMode, ModeSetClearsThePagesAndHomesTheCursor)
{
    TextMachine m;
    const Vga& v = m.pc->video();
    m.put(10, 3, "hi", 0x4F);
    m.call(0x0200, 0x0100, 0, 0x0508);  // page 1 cursor
    m.call(0x0083);                     // mode 3 keeping memory
    EXPECT_EQ(m.row(3, 10, 2), "hi");
    m.call(0x0003);
    EXPECT_EQ(m.row(3, 10, 2), "  ");
    EXPECT_EQ(m.attr(10, 3), 0x07);
    EXPECT_EQ(m.pc->memory().word(FarPtr{Vga::kColourTextSegment, 0x7FFE}), 0x0720);  // last cell of page 7
    EXPECT_EQ(m.cursor(0), std::make_pair(0, 0));
    EXPECT_EQ(m.cursor(1), std::make_pair(0, 0));
    EXPECT_EQ(m.pc->memory().byte(FarPtr{0x40, 0x49}), 3);
    EXPECT_EQ(m.pc->memory().word(FarPtr{0x40, 0x4A}), 80);
    EXPECT_EQ(m.pc->memory().byte(FarPtr{0x40, 0x84}), 24);
    EXPECT_EQ(v.mode().width, 720);
    EXPECT_EQ(v.mode().height, 400);
    // The cell memory is plain memory at B800h: what the program stores there shows.
    m.pc->memory().setWord(FarPtr{Vga::kColourTextSegment, (2 * 80 + 5) * 2}, 0x1E41);
    EXPECT_EQ(v.textCell(5, 2).ch, 'A');
    EXPECT_EQ(v.textCell(5, 2).attr, 0x1E);
}

TEST(TextMode, CursorPerPageAndItsShape)
{
    TextMachine m;
    m.cursor(79, 24);
    m.cursor(3, 4, 2);
    EXPECT_EQ(m.cursor(0), std::make_pair(79, 24));
    EXPECT_EQ(m.cursor(2), std::make_pair(3, 4));
    m.cursor(200, 99);  // clipped to the screen
    EXPECT_EQ(m.cursor(0), std::make_pair(79, 24));
    m.call(0x0100, 0, 0x0007);
    EXPECT_EQ(m.call(0x0300).cx, 0x0007);
    // The CRTC cursor follows the active page.
    m.call(0x0502);
    const Vga& v = m.pc->video();
    EXPECT_EQ(v.crtcRaw(0x0E) << 8 | v.crtcRaw(0x0F), 2 * 2048 + 4 * 80 + 3);
    EXPECT_EQ(v.crtcRaw(0x0C) << 8 | v.crtcRaw(0x0D), 2 * 2048);
}

TEST(TextMode, WriteAndReadCells)
{
    TextMachine m;
    m.cursor(78, 0);
    m.call(0x0958, 0x0031, 5);  // five 'X' in 31h: two on row 0, three wrap to row 1
    EXPECT_EQ(m.row(0, 78, 2), "XX");
    EXPECT_EQ(m.row(1, 0, 4), "XXX ");
    EXPECT_EQ(m.attr(0, 1), 0x31);
    EXPECT_EQ(m.cursor(), std::make_pair(78, 0));  // the cursor stays
    m.call(0x0A59, 0x0000, 2);                      // characters only
    EXPECT_EQ(m.row(0, 78, 2), "YY");
    EXPECT_EQ(m.attr(78, 0), 0x31);
    EXPECT_EQ(m.call(0x0800).ax, 0x3159);
    // Never past the end of the page.
    m.cursor(79, 24);
    m.call(0x095A, 0x0007, 300);
    EXPECT_EQ(m.pc->memory().word(FarPtr{Vga::kColourTextSegment, 4000}), 0x0720);
    EXPECT_EQ(m.row(24, 79, 1), "Z");
}

TEST(TextMode, TeletypeControlsWrapScrollAndBell)
{
    TextMachine m;
    auto tty = [&m](const std::string& s) {
        for (char c : s)
            m.call(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
    };
    tty("ab\bc\r\nxy");
    EXPECT_EQ(m.row(0, 0, 3), "ac ");
    EXPECT_EQ(m.row(1, 0, 3), "xy ");
    EXPECT_EQ(m.cursor(), std::make_pair(2, 1));
    tty("\r\b");  // backspace at the left edge stays there
    EXPECT_EQ(m.cursor(), std::make_pair(0, 1));
    // The bell is a tone on the speaker, not a character.
    tty("\a");
    ASSERT_EQ(m.pc->speaker().beeps().size(), 1u);
    EXPECT_NEAR(m.pc->speaker().beeps()[0].frequencyHz, 896.0, 2.0);
    EXPECT_GT(m.pc->speaker().beeps()[0].durationUs, 0u);
    EXPECT_EQ(m.row(1, 0, 1), "x");
    // Writing the last column wraps; a line feed on the last row scrolls,
    // the new row taking the attribute under the cursor.
    m.cursor(0, 0);
    tty("top");
    m.put(0, 24, std::string(80, '-'), 0x1E);
    m.cursor(79, 24);
    tty("!");
    EXPECT_EQ(m.cursor(), std::make_pair(0, 24));
    EXPECT_EQ(m.row(0, 0, 3), "xy ");  // row 0 scrolled away
    EXPECT_EQ(m.row(23), std::string(79, '-') + "!");
    EXPECT_EQ(m.row(24), std::string(80, ' '));
    EXPECT_EQ(m.attr(0, 24), 0x1E);
    tty("\n");
    EXPECT_EQ(m.row(22), std::string(79, '-') + "!");
}

TEST(TextMode, WriteStringPlainAndInPairs)
{
    TextMachine m;
    m.cursor(1, 1);
    uint8_t plain[] = {'o', 'k', '\r', '\n', 'x'};
    Regs r;
    r.ax = 0x1300;  // attribute in BL, cursor stays
    r.bx = 0x004E;
    r.cx = sizeof plain;
    r.dx = 0x0A4E;  // row 10, column 78
    r.buffer = plain;
    m.pc->int10(r);
    EXPECT_EQ(m.row(10, 78, 2), "ok");
    EXPECT_EQ(m.attr(79, 10), 0x4E);
    EXPECT_EQ(m.row(12, 0, 1), "x");  // "k" wrapped to row 11, then CR LF
    EXPECT_EQ(m.cursor(), std::make_pair(1, 1));
    uint8_t pairs[] = {'a', 0x12, 'b', 0x34};
    r.ax = 0x1303;  // pairs, cursor moves
    r.cx = 2;
    r.dx = 0x0000;
    r.buffer = pairs;
    m.pc->int10(r);
    EXPECT_EQ(m.row(0, 0, 2), "ab");
    EXPECT_EQ(m.attr(0, 0), 0x12);
    EXPECT_EQ(m.attr(1, 0), 0x34);
    EXPECT_EQ(m.cursor(), std::make_pair(2, 0));
}

TEST(TextMode, ScrollWindows)
{
    struct Case {
        uint16_t ax;  // function and line count
        const char* rows[5];
    };
    // A 3 x 3 window at columns 1-3, rows 1-3 of a 5 x 5 corner.
    const Case cases[] = {
        {0x0601, {"abcde", "fklme", "fpqre", "f...e", "vwxyz"}},
        {0x0602, {"abcde", "fpqre", "f...e", "f...e", "vwxyz"}},
        {0x0600, {"abcde", "f...e", "f...e", "f...e", "vwxyz"}},  // 0: clear
        {0x0609, {"abcde", "f...e", "f...e", "f...e", "vwxyz"}},  // more than the window: clear
        {0x0701, {"abcde", "f...e", "fghie", "fklme", "vwxyz"}},
        {0x0702, {"abcde", "f...e", "f...e", "fghie", "vwxyz"}},
    };
    for (const Case& c : cases) {
        TextMachine m;
        const char* start[5] = {"abcde", "fghie", "fklme", "fpqre", "vwxyz"};
        for (int r = 0; r < 5; ++r)
            m.put(0, r, start[r], 0x07);
        m.call(c.ax, 0x2E00, 0x0101, 0x0303);
        for (int r = 0; r < 5; ++r) {
            std::string want = c.rows[r];
            for (int col = 0; col < 5; ++col)
                if (want[col] == '.') {
                    want[col] = ' ';
                    EXPECT_EQ(m.attr(col, r), 0x2E) << std::hex << c.ax;
                }
            EXPECT_EQ(m.row(r, 0, 5), want) << std::hex << c.ax << " row " << r;
        }
    }
    // A window reaching past the screen is cut to it; an inverted one does nothing.
    TextMachine m;
    m.put(0, 24, "keep", 0x07);
    m.call(0x0600, 0x0700, 0x1800, 0xFFFF);
    EXPECT_EQ(m.row(24, 0, 4), "    ");
    m.put(0, 24, "keep", 0x07);
    m.call(0x0600, 0x0700, 0x1805, 0x1800);
    EXPECT_EQ(m.row(24, 0, 4), "keep");
}

TEST(TextMode, DosConsoleGoesThroughTheTeletype)
{
    TextMachine m;
    std::string host;
    m.pc->dos().setConsoleSink([&host](std::string_view s) { host += s; });
    m.pc->dos().printString("Usage:\r\n\tX$never");
    m.pc->dos().putChar('$');
    EXPECT_EQ(m.row(0, 0, 7), "Usage: ");
    EXPECT_EQ(m.row(1, 0, 10), "        X$");  // the tab to column 8
    EXPECT_EQ(m.cursor(), std::make_pair(10, 1));
    EXPECT_EQ(host, "Usage:\r\n\tX$");
    EXPECT_EQ(m.pc->dos().console(), host);
    // Standard output and standard error are the console too.
    uint16_t written = 0;
    EXPECT_EQ(m.pc->dos().write(1, "o$", 2, written), DosError::None);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(m.pc->dos().write(2, "e", 1, written), DosError::None);
    EXPECT_EQ(m.row(1, 10, 3), "o$e");
    EXPECT_EQ(m.pc->dos().write(0, "i", 1, written), DosError::InvalidHandle);
}

TEST(TextRendering, CharactersAndColoursLandOnTheirPixels)
{
    TextMachine m;
    m.put(7, 3, "A", 0x1E);
    m.put(8, 3, "\xC4\xB3", 0x07);  // a line-graphics character, then one that is not
    m.cursor(0, 10);
    int w = 0, h = 0;
    const auto px = m.pc->video().snapshot(w, h);
    ASSERT_EQ(w, 720);
    ASSERT_EQ(h, 400);
    const auto& font = font8x8();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool on = x < 8 && ((font['A' * 8 + y / 2] >> (7 - x)) & 1);
            EXPECT_EQ(px[(3 * 16 + y) * 720 + 7 * 9 + x], on ? kYellow : kBlue) << x << "," << y;
        }
    // The ninth column repeats the eighth for C0h-DFh only.
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(px[(3 * 16 + y) * 720 + 8 * 9 + 8], px[(3 * 16 + y) * 720 + 8 * 9 + 7]);
        EXPECT_EQ(px[(3 * 16 + y) * 720 + 9 * 9 + 8], 0u);
    }
    EXPECT_NE(px[(3 * 16 + 8) * 720 + 8 * 9 + 8], 0u);  // the middle of the horizontal line
    // The cursor: the lowest lines of its cell in the cell's foreground.
    EXPECT_EQ(px[(10 * 16 + 15) * 720 + 4], kGrey);
    EXPECT_EQ(px[(10 * 16 + 4) * 720 + 4], 0u);
    const auto off = m.pc->video().snapshot(w, h, false);
    EXPECT_EQ(off[(10 * 16 + 15) * 720 + 4], 0u);
    m.call(0x0100, 0, 0x2000);  // hidden
    EXPECT_EQ(m.pc->video().snapshot(w, h)[(10 * 16 + 15) * 720 + 4], 0u);
}

TEST(TextRendering, AttributeBitSevenBlinksOrBrightensTheBackground)
{
    TextMachine m;
    m.put(0, 0, "\xDB", 0x9E);  // full block, yellow on blue, blinking
    int w = 0, h = 0;
    auto at = [&](bool phase) { return m.pc->video().snapshot(w, h, phase)[2 * 720 + 2]; };
    EXPECT_EQ(at(true), kYellow);
    EXPECT_EQ(at(false), kBlue);  // the blinking character is gone in the off phase
    m.put(1, 0, " ", 0x9E);
    EXPECT_EQ(m.pc->video().snapshot(w, h)[2 * 720 + 9 + 2], kBlue);
    m.call(0x1003, 0x0000);  // bit 7: bright background
    EXPECT_EQ(at(false), kYellow);
    EXPECT_EQ(m.pc->video().snapshot(w, h)[2 * 720 + 9 + 2], kBrightBlue);
}

TEST(TextRendering, EgaAndMonochromeScreens)
{
    {
        TextMachine m(Adapter::Ega);
        m.put(79, 24, "\xDB", 0x0F);
        int w = 0, h = 0;
        const auto px = m.pc->video().snapshot(w, h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 350);
        EXPECT_EQ(px[349 * 640 + 639], 0xFFFFFFu);
        EXPECT_EQ(px[(24 * 14 - 1) * 640 + 639], 0u);
    }
    {
        // No colour adapter: the system BIOS's monochrome screen at B000h.
        TextMachine m(Adapter::None);
        EXPECT_EQ(m.call(0x0F00).al(), 0x07);
        m.pc->dos().printString("\r\nok$");
        EXPECT_EQ(m.row(1, 0, 2), "ok");
        EXPECT_EQ(m.pc->memory().byte(FarPtr{Vga::kMonoTextSegment, 160}), 'o');
        m.put(5, 5, " ", 0x70);  // reverse video
        m.put(6, 5, "_", 0x00);  // invisible
        int w = 0, h = 0;
        const auto px = m.pc->video().snapshot(w, h);
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 350);
        EXPECT_EQ(px[(5 * 14 + 3) * 720 + 5 * 9 + 3], kGrey);
        for (int y = 0; y < 14; ++y)
            EXPECT_EQ(px[(5 * 14 + y) * 720 + 6 * 9 + 3], 0u);
    }
}
