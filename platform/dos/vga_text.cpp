// Text modes of the emulated adapters: 80 x 25 character and attribute
// pairs at B800h (B000h for the monochrome screen), the BIOS text calls
// (cursor, pages, scrolling, writing cells, teletype) and the rendering of
// the text screen through the attribute controller with our 8x8 font.
#include "vga.h"

#include <algorithm>

namespace orv::dos::video {

namespace {

constexpr FarPtr kBdaColumns{0x40, 0x4A};
constexpr FarPtr kBdaPageBytes{0x40, 0x4C};
constexpr FarPtr kBdaPageStart{0x40, 0x4E};
constexpr uint16_t kBdaCursorOffset = 0x50;  // eight words: column low, row high
// The start line is in the high byte and the end line in the low byte, exactly as the program
// passed them and before any scaling.
constexpr FarPtr kBdaCursorShape{0x40, 0x60};
constexpr FarPtr kBdaActivePage{0x40, 0x62};
constexpr FarPtr kBdaCrtcPort{0x40, 0x63};
constexpr FarPtr kBdaRows{0x40, 0x84};
constexpr FarPtr kBdaCharHeight{0x40, 0x85};

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNormalAttr = 0x07;
// While this bit is set, attribute bit 7 means blinking and only three bits are left for the
// background; while clear, bit 7 is the background's fourth bit.
constexpr uint8_t kModeControlBlink = 0x08;
constexpr uint8_t kModeControlLineGraphics = 0x04;

}  // namespace

// The screen width follows from this: 80 cells of 8 dots give 640 on the EGA in colour, and 80 of
// 9 give 720 everywhere else, including mode 7 on an EGA.
int Vga::cellWidth() const
{
    return isEga() && mode_.number != 0x07 ? 8 : 9;
}

// A 400-line mode gives 16 lines a cell, a 350-line mode 14.
int Vga::cellHeight() const
{
    return mode_.height / kTextRows;
}

// The page number lives in emulated memory, where a program can store any byte, so it is limited
// to the last existing page before it goes into an address.
uint8_t Vga::activePage() const
{
    return static_cast<uint8_t>(std::min<int>(memory_.byte(kBdaActivePage), textPages() - 1));
}

// Nothing is range-checked here, so callers pass a valid page, column and row. Column 3, row 4 of
// page 2 with 4096-byte pages is 2 * 4096 + (4 * 80 + 3) * 2 = 8838.
FarPtr Vga::cellAddress(int page, int column, int row) const
{
    return FarPtr{textSegment(), static_cast<uint16_t>(page * kTextPageBytes + (row * kTextColumns + column) * 2)};
}

// Positions off the screen and graphics modes yield a default cell instead of a memory read.
Vga::TextCell Vga::textCell(int column, int row) const
{
    if (!mode_.text || column < 0 || row < 0 || column >= kTextColumns || row >= kTextRows)
        return {};
    const FarPtr at = cellAddress(activePage(), column, row);
    return {memory_.byte(at), memory_.byte(FarPtr{at.seg, static_cast<uint16_t>(at.off + 1)})};
}

// The words are plain emulated memory, so both halves are limited to the screen and the result can
// go straight into cellAddress(). A stored 1950h (column 80, row 25) reads back as column 79, row
// 24.
void Vga::cursorOf(int page, int& column, int& row) const
{
    const uint16_t w = memory_.word(FarPtr{0x40, static_cast<uint16_t>(kBdaCursorOffset + 2 * (page & 7))});
    column = std::min<int>(w & 0xFF, kTextColumns - 1);
    row = std::min<int>(w >> 8, kTextRows - 1);
}

// Column and row must already be on the screen, since they are stored as given. The position of an
// inactive page is only remembered; selectPage() sends it to the CRTC later.
void Vga::setCursor(int page, int column, int row)
{
    page &= 7;
    memory_.setWord(FarPtr{0x40, static_cast<uint16_t>(kBdaCursorOffset + 2 * page)},
                    static_cast<uint16_t>(row << 8 | column));
    if (page != activePage())
        return;
    // The CRTC counts cursor positions in cells from the start of video memory.
    const uint16_t cell = static_cast<uint16_t>(page * kTextPageBytes / 2 + row * kTextColumns + column);
    // For column 3, row 4 of page 2 the cell is 4096 + 323 = 1143h, so 11h goes to the high
    // register and 43h to the low one.
    crtc_[crtc::CursorHigh] = static_cast<uint8_t>(cell >> 8);
    crtc_[crtc::CursorLow] = static_cast<uint8_t>(cell);
}

void Vga::setCursorShape(uint8_t start, uint8_t end)
{
    // The unscaled values are kept because function 03h hands this word back in CX.
    memory_.setWord(kBdaCursorShape, static_cast<uint16_t>(start << 8 | end));
    // Bit 5 hides the cursor. The end line register keeps its old value, as renderText() tests
    // this bit first.
    if (start & 0x20) {
        crtc_[crtc::CursorStart] = 0x20;
        return;
    }
    // Lines given in the eight-line cell of the colour adapter are scaled to the real cell.
    const int h = cellHeight();
    int s = start & 0x1F, e = end & 0x1F;
    if (s < 8 && e < 8 && h > 8) {
        s = s * h / 8;
        e = (e + 1) * h / 8 - 1;
    }
    crtc_[crtc::CursorStart] = static_cast<uint8_t>(std::min(s, h - 1));
    crtc_[crtc::CursorEnd] = static_cast<uint8_t>(std::min(e, h - 1));
}

void Vga::selectPage(int page)
{
    if (page < 0 || page >= textPages())
        return;
    // This has to precede the setCursor() call below, which touches the CRTC only when its page is
    // the active one.
    memory_.setByte(kBdaActivePage, static_cast<uint8_t>(page));
    // The data area holds the start in bytes, the CRTC registers hold it in cells, hence the
    // division by two below.
    memory_.setWord(kBdaPageStart, static_cast<uint16_t>(page * kTextPageBytes));
    const uint16_t startCell = static_cast<uint16_t>(page * kTextPageBytes / 2);
    crtc_[crtc::StartHigh] = static_cast<uint8_t>(startCell >> 8);
    crtc_[crtc::StartLow] = static_cast<uint8_t>(startCell);
    int column = 0, row = 0;
    // Sending the page its own remembered position again changes nothing in the data area but
    // moves the CRTC cursor onto the new page.
    cursorOf(page, column, row);
    setCursor(page, column, row);
}

// Reads mode_ throughout, so the new mode must be in place before the call. Graphics modes get
// their data area values too, but leave before the text registers and cells are touched.
void Vga::textModeSet(bool clear)
{
    memory_.setWord(kBdaPageBytes, mode_.text ? kTextPageBytes : 0);
    memory_.setWord(kBdaPageStart, 0);
    memory_.setByte(kBdaActivePage, 0);
    memory_.setWord(kBdaCrtcPort, mode_.number == 0x07 ? 0x3B4 : 0x3D4);
    memory_.setByte(kBdaRows, static_cast<uint8_t>(mode_.text ? kTextRows - 1 : mode_.height / 8 - 1));
    memory_.setWord(kBdaCharHeight, static_cast<uint16_t>(mode_.text ? cellHeight() : 8));
    for (int p = 0; p < 8; ++p)
        memory_.setWord(FarPtr{0x40, static_cast<uint16_t>(kBdaCursorOffset + 2 * p)}, 0);
    if (!mode_.text)
        return;
    memory_.setWord(kBdaColumns, kTextColumns);
    crtc_[crtc::MaxScanLine] = static_cast<uint8_t>(cellHeight() - 1);
    crtc_[crtc::Offset] = kTextColumns / 2;
    attr_[attr::ModeControl] = static_cast<uint8_t>(kModeControlBlink | kModeControlLineGraphics |
                                                    (mode_.number == 0x07 ? 0x02 : 0x00));
    // Given in eight-line terms, so setCursorShape() scales it to the bottom quarter or so of the
    // actual cell.
    setCursorShape(0x06, 0x07);
    setCursor(0, 0, 0);
    // Every page is blanked, including the bytes behind its 4000 visible ones. Without the flag
    // the old text stays on the screen.
    if (clear)
        for (int i = 0; i < textPages() * kTextPageBytes; i += 2)
            memory_.setWord(FarPtr{textSegment(), static_cast<uint16_t>(i)}, kNormalAttr << 8 | kBlank);
}

// Works on the active page only, with an inclusive window. The cursor does not move.
void Vga::scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, kTextRows - 1);
    right = std::min(right, kTextColumns - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    // With lines equal to the height neither copy loop runs, and the blanking below covers the
    // whole window.
    if (lines == 0 || lines > height)
        lines = height;  // 0 clears the window
    const int page = activePage();
    auto copyRow = [&](int from, int to) {
        for (int c = left; c <= right; ++c)
            memory_.setWord(cellAddress(page, c, to), memory_.word(cellAddress(page, c, from)));
    };
    // The row order keeps overlapping copies intact: moving up goes from the top down and moving
    // down from the bottom up, so each row is read before it is overwritten. For rows 1-3 up by
    // one, 2 goes to 1, 3 to 2, and row 3 is blanked.
    if (up)
        for (int r = top; r + lines <= bottom; ++r)
            copyRow(r + lines, r);
    else
        for (int r = bottom; r - lines >= top; --r)
            copyRow(r - lines, r);
    const int firstBlank = up ? bottom - lines + 1 : top;
    for (int r = firstBlank; r < firstBlank + lines; ++r)
        for (int c = left; c <= right; ++c)
            memory_.setWord(cellAddress(page, c, r), static_cast<uint16_t>(attr << 8 | kBlank));
}

// The cursor stays where it is. A null attr changes the characters and leaves the attributes
// already in the cells.
void Vga::writeCells(int page, uint8_t ch, const uint8_t* attr, uint16_t count)
{
    int column = 0, row = 0;
    cursorOf(page, column, row);
    // From the cursor on along the rows, never past the end of the page.
    const int first = row * kTextColumns + column;
    // Five characters from column 78 of row 0 cover cells 78 to 82, two on row 0 and three on row
    // 1. From the last cell, 1999, any larger count still writes just one.
    const int last = std::min(first + int{count}, kTextColumns * kTextRows);
    for (int i = first; i < last; ++i) {
        const FarPtr at = cellAddress(page, i % kTextColumns, i / kTextColumns);
        memory_.setByte(at, ch);
        if (attr)
            memory_.setByte(FarPtr{at.seg, static_cast<uint16_t>(at.off + 1)}, *attr);
    }
}

// Characters are written without an attribute, so they take on the one already in the cell. In
// graphics modes nothing is drawn, but the cursor still advances.
void Vga::teletype(uint8_t ch)
{
    const int page = activePage();
    int column = 0, row = 0;
    cursorOf(page, column, row);
    switch (ch) {
    case 0x07:
        if (bell_)
            bell_();
        return;
    case 0x08:
        // Backspace only moves the cursor: it erases nothing and does not climb to the previous
        // row.
        if (column > 0)
            --column;
        break;
    case 0x0A:
        ++row;
        break;
    case 0x0D:
        column = 0;
        break;
    default:
        if (mode_.text) {
            const FarPtr at = cellAddress(page, column, row);
            memory_.setByte(at, ch);
        }
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    // A single call adds at most one row, so scrolling by one line is enough.
    if (row == kTextRows) {
        // The new line takes the attribute of the cell the cursor left.
        row = kTextRows - 1;
        const FarPtr at = cellAddress(page, column, row);
        // Must be read before scroll() overwrites the row. After a wrap the column is already 0,
        // so the attribute then comes from the first cell of the last row.
        const uint8_t attr = mode_.text ? memory_.byte(FarPtr{at.seg, static_cast<uint16_t>(at.off + 1)}) : 0;
        if (mode_.text)
            scroll(true, 1, attr, 0, 0, kTextRows - 1, kTextColumns - 1);
    }
    setCursor(page, column, row);
}

// CX counts characters, not bytes, so with pairs the buffer must hold 2 * CX bytes.
void Vga::writeString(const Regs& r)
{
    // ES:BP is the host buffer; AL bit 1: character and attribute pairs,
    // bit 0: the cursor stays after the string. Written on the active page.
    if (!mode_.text || !r.buffer)
        return;
    const int page = activePage();
    int column = 0, row = 0;
    // The old position is saved here, because the string itself moves the real cursor through
    // teletype().
    cursorOf(page, column, row);
    setCursor(page, std::min<int>(r.dl(), kTextColumns - 1), std::min<int>(r.dh(), kTextRows - 1));
    const bool pairs = r.al() & 2;
    for (uint16_t i = 0; i < r.cx; ++i) {
        const uint8_t c = r.buffer[pairs ? 2 * i : i];
        const uint8_t a = pairs ? r.buffer[2 * i + 1] : r.bl();
        // writeCells() sets character and attribute without moving; teletype() then stores the
        // same character again and does the advancing, wrapping and scrolling. The four control
        // codes skip the first step so that they leave no glyph in a cell.
        if (c != 0x07 && c != 0x08 && c != 0x0A && c != 0x0D)
            writeCells(page, c, &a, 1);
        teletype(c);
    }
    if (!(r.al() & 1))
        setCursor(page, column, row);
}

// Returns true when the call was dealt with and false to leave it to the caller. Cell functions
// called in a graphics mode do nothing but still count as dealt with.
bool Vga::textBios(Regs& r)
{
    // Meaningful only for functions that take a page in BH; the scroll functions use BH as the
    // fill attribute and read it directly.
    const int page = std::min<int>(r.bh(), textPages() - 1);
    switch (r.ah()) {
    case 0x01:
        setCursorShape(r.ch(), r.cl());
        return true;
    case 0x02:
        setCursor(page, std::min<int>(r.dl(), kTextColumns - 1), std::min<int>(r.dh(), kTextRows - 1));
        return true;
    case 0x03: {
        int column = 0, row = 0;
        cursorOf(page, column, row);
        r.dx = static_cast<uint16_t>(row << 8 | column);
        r.cx = memory_.word(kBdaCursorShape);
        return true;
    }
    case 0x05:
        if (mode_.text)
            selectPage(r.al());
        return true;
    case 0x06:
    case 0x07:
        if (mode_.text)
            scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        return true;
    case 0x08: {
        if (!mode_.text)
            return true;
        int column = 0, row = 0;
        cursorOf(page, column, row);
        const FarPtr at = cellAddress(page, column, row);
        // The character is the low byte of the cell, so it arrives in AL and the attribute in AH:
        // a 'Y' in 31h gives 3159h.
        r.ax = memory_.word(at);
        return true;
    }
    case 0x09:
    case 0x0A: {
        if (!mode_.text)
            return true;
        const uint8_t attr = r.bl();
        // Function 0Ah differs only in passing no attribute, so BL is ignored there.
        writeCells(page, r.al(), r.ah() == 0x09 ? &attr : nullptr, r.cx);
        return true;
    }
    case 0x0E:
        teletype(r.al());
        return true;
    case 0x13:
        writeString(r);
        return true;
    case 0x10:
        if (r.al() != 0x03)
            return false;
        // Bit 7 of the attribute: blinking (BL = 1) or bright background (BL = 0).
        if (r.bl() == 0)
            attr_[attr::ModeControl] &= static_cast<uint8_t>(~kModeControlBlink);
        else if (r.bl() == 1)
            attr_[attr::ModeControl] |= kModeControlBlink;
        return true;
    default:
        return false;
    }
}

uint32_t Vga::textRgb(uint8_t colourIndex) const
{
    if (mode_.number != 0x07)
        return planarRgb(colourIndex);
    // The monochrome monitor: off, normal and bright.
    return colourIndex == 0 ? 0x000000 : (colourIndex & 8) ? 0xFFFFFF : 0xAAAAAA;
}

// Draws from the current registers and cell memory, so direct program writes show up too. The
// caller sizes out for all 25 rows of cells, with width as the pixels per line; blinkOn is the
// phase shared by cursor and blinking text.
void Vga::renderText(std::vector<uint32_t>& out, int width, bool blinkOn) const
{
    const auto& font = font8x8();
    const int cw = cellWidth(), ch = cellHeight();
    const bool mono = mode_.number == 0x07;
    const uint8_t modeControl = attr_[attr::ModeControl];
    const bool blink = modeControl & kModeControlBlink;
    const uint32_t start = (uint32_t{crtc_[crtc::StartHigh]} << 8 | crtc_[crtc::StartLow]);
    const uint32_t cursorCell = (uint32_t{crtc_[crtc::CursorHigh]} << 8 | crtc_[crtc::CursorLow]);
    const bool cursorShown = blinkOn && !(crtc_[crtc::CursorStart] & 0x20);
    const int cursorFrom = crtc_[crtc::CursorStart] & 0x1F, cursorTo = crtc_[crtc::CursorEnd] & 0x1F;
    const uint16_t pageBytes = static_cast<uint16_t>(textPages() * kTextPageBytes);
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column) {
            const uint32_t cell = start + static_cast<uint32_t>(row * kTextColumns + column);
            // A start address near the end of text memory wraps round to its beginning instead of
            // reading past it.
            const uint16_t off = static_cast<uint16_t>(cell * 2 % pageBytes);
            const uint8_t c = memory_.byte(FarPtr{textSegment(), off});
            const uint8_t a = memory_.byte(FarPtr{textSegment(), static_cast<uint16_t>(off + 1)});
            // Attribute 9Eh gives foreground 14 on background 1 while blinking is enabled, and on
            // background 9 when it is not.
            uint8_t fg = a & 0x0F, bg = blink ? (a >> 4) & 7 : a >> 4;
            bool underline = false;
            if (mono) {
                // Reverse video for x111 0000, nothing for x000 x000, underline for xxxx x001.
                const bool reverse = (a & 0x77) == 0x70;
                fg = (a & 0x77) == 0 ? 0 : reverse ? 0 : static_cast<uint8_t>(7 | (a & 8));
                bg = reverse ? static_cast<uint8_t>(7 | (blink ? 0 : (a >> 4) & 8)) : 0;
                underline = (a & 0x07) == 0x01;
            }
            // In the off phase the glyph is hidden by painting it in the background colour.
            if (blink && (a & 0x80) && !blinkOn)
                fg = bg;
            const uint32_t fgRgb = textRgb(fg), bgRgb = textRgb(bg);
            const bool cursorHere = cursorShown && cell == cursorCell;
            const bool lineGraphics = (modeControl & kModeControlLineGraphics) && c >= 0xC0 && c <= 0xDF;
            for (int y = 0; y < ch; ++y) {
                // The eight font rows are stretched over the cell: each shows twice in 16 lines,
                // while in 14 lines rows 3 and 7 show once and the others twice.
                const uint8_t bits = font[c * 8 + y * 8 / ch];
                // A start line below the end line gives no cursor at all, as no y meets both
                // conditions.
                const bool solid = (cursorHere && y >= cursorFrom && y <= cursorTo) ||
                                   (underline && y == ch - 1);
                uint32_t* line = &out[static_cast<size_t>(row * ch + y) * width + column * cw];
                for (int x = 0; x < cw; ++x) {
                    // The ninth column has no font bit: it repeats the eighth for line graphics,
                    // so that horizontal lines join up, and is background otherwise. Cursor and
                    // underline fill it regardless.
                    const int bitX = x < 8 ? x : (lineGraphics ? 7 : -1);
                    const bool on = solid || (bitX >= 0 && ((bits >> (7 - bitX)) & 1));
                    line[x] = on ? fgRgb : bgRgb;
                }
            }
        }
}

}  // namespace orv::dos::video
