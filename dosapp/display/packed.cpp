// The 256-colour family: Super VGA chipsets, VESA and mode 13h.
#include "primitives.h"

#include "dos/vga_ports.h"

#include <algorithm>
#include <cstdlib>

namespace orv::dosapp {

namespace port = dos::video::port;

namespace {
// Draws on 256-colour screens where each pixel is one byte, seen through a 64 KB window that
// SetBank moves over the video memory. Everything that touches pixels ends in plot, peek, rowTo or
// rowFrom, which turn x and y into a bank and an offset. For pictures, ImagePalette must run
// before quantise: it loads the grey ramp, or has sample collect colours from the picture and
// record them in the inverse map. Then lookup answers from that map and fills its gaps with the
// nearest palette entry.
constexpr uint32_t kWindow = 0x10000;
}

PackedPrimitives::PackedPrimitives(Display& d) : Primitives(d) {}

// The 64000 bytes of this mode fit in one window, so the bank stays 0 and SetBank has nothing to
// do.
void PackedPrimitives::useMode13()
{
    dos::Regs r;
    r.ax = 0x0013;
    d_.pc().int10(r);
    lineLength_ = width_ = 320;
    height_ = 200;
    bank_ = 0;
}

// Banks count in 64 KB steps. The last one is remembered, because plot and peek call this for
// every pixel and a port write or BIOS call each time would be slow.
void PackedPrimitives::SetBank(int bank)
{
    if (bank == bank_)
        return;
    bank_ = bank;
    ++bankSwitches_;
    auto& io = d_.pc().io();
    const auto n = static_cast<uint16_t>(bank);
    switch (d_.adapter()) {
    case AdapterCode::Vesa: {
        dos::Regs r;
        r.ax = 0x4F05;
        r.bx = 0;
        // The BIOS wants the position in granularity units: with 4 KB granularity, bank 3 becomes
        // 3 * 64 / 4 = 48.
        r.dx = static_cast<uint16_t>(n * 64 / d_.vesaGranularityKb());
        d_.pc().int10(r);
        break;
    }
    case AdapterCode::Paradise:
        // One word write sets the index from the low byte and the value from the high byte: bank 3
        // gives 0xB009, value 0xB0 for register 9.
        io.out16(port::GcIndex, static_cast<uint16_t>((n * 4096) | 0x8009));
        break;
    case AdapterCode::Genoa: {
        io.out8(port::SeqIndex, 0x06);
        const uint8_t keep = io.in8(port::SeqData) & 0xC0;
        // Multiplying by 9 repeats the bank in two three-bit fields, so 5 becomes 101101 in
        // binary; the top two bits are kept as read.
        io.out8(port::SeqData, static_cast<uint8_t>(keep | (n * 9)));
        break;
    }
    case AdapterCode::Trident:
        io.out16(port::SeqIndex, static_cast<uint16_t>(((n ^ 2) << 8) | 0x0E));
        break;
    case AdapterCode::Tseng4000:
        // Multiplying by 17 puts the bank in both halves of the byte, so 5 becomes 0x55.
        io.out8(port::TsengSegment, static_cast<uint8_t>(n * 17));
        break;
    case AdapterCode::Tseng3000:
        io.out8(port::TsengSegment, static_cast<uint8_t>((n * 9) | 0x40));
        break;
    case AdapterCode::Video7:
        io.out16(port::SeqIndex, static_cast<uint16_t>(n * 4096 + 0xE8));
        break;
    default:
        break;  // mode 13h: one window
    }
}

// Returns 0 when the options forbid the width or the adapter has no mode for it, and leaves the
// recorded size and bank alone, so the caller can try a smaller one.
int PackedPrimitives::SetHighMode(int resolution)
{
    const DisplayOptions& o = d_.options();
    if ((resolution == 800 && !(o.svga800 || o.svga1024)) || (resolution == 1024 && !o.svga1024))
        return 0;
    const int index = resolution == 640 ? 0 : resolution == 800 ? 1 : resolution == 1024 ? 2 : -1;
    if (index < 0)
        return 0;
    // The chipset's BIOS mode for 640, 800 and 1024 pixels; 0 where it has none.
    auto pick = [index](int a, int b, int c) { return index == 0 ? a : index == 1 ? b : c; };
    dos::Regs r;
    switch (d_.adapter()) {
    case AdapterCode::Vesa:
        r.ax = 0x4F02;
        r.bx = static_cast<uint16_t>(pick(0x101, 0x103, 0x105));
        d_.pc().int10(r);
        // VESA reports success as 0x004F; the other chipsets' calls are not checked.
        if (r.ax != 0x004F)
            return 0;
        break;
    case AdapterCode::Video7: {
        const int mode = pick(0x67, 0x69, 0);
        if (!mode)
            return 0;
        r.ax = 0x6F05;
        r.bx = static_cast<uint16_t>(mode);
        d_.pc().int10(r);
        break;
    }
    case AdapterCode::Paradise:
    case AdapterCode::Genoa:
    case AdapterCode::Trident:
    case AdapterCode::Tseng3000:
    case AdapterCode::Tseng4000: {
        int mode = 0;
        switch (d_.adapter()) {
        case AdapterCode::Paradise:
            mode = pick(0x5F, 0x5C, 0);
            break;
        case AdapterCode::Genoa:
            mode = pick(0x5C, 0x5E, 0);
            break;
        case AdapterCode::Trident:
            mode = pick(0x5D, 0x5E, 0x62);
            break;
        default:
            mode = pick(0x2E, 0x30, 0x38);
            break;
        }
        if (!mode)
            return 0;
        r.ax = static_cast<uint16_t>(mode);
        d_.pc().int10(r);
        break;
    }
    default:
        return 0;
    }
    lineLength_ = width_ = resolution;
    height_ = pick(480, 600, 768);
    // No real bank is -1, so SetBank cannot take its early return and does program the hardware
    // after the mode change.
    bank_ = -1;
    SetBank(0);
    return 1;
}

// Does no clipping; callers pass coordinates on the screen. At 640 pixels a line, (256, 102) is
// address 102 * 640 + 256 = 65536, so bank 1, offset 0: a bank can change in the middle of a line.
void PackedPrimitives::plot(int x, int y, uint8_t v)
{
    const uint32_t a = static_cast<uint32_t>(y) * lineLength_ + static_cast<uint32_t>(x);
    SetBank(static_cast<int>(a >> 16));
    d_.pc().video().write(static_cast<uint16_t>(a & 0xFFFF), v);
}

uint8_t PackedPrimitives::peek(int x, int y)
{
    const uint32_t a = static_cast<uint32_t>(y) * lineLength_ + static_cast<uint32_t>(x);
    SetBank(static_cast<int>(a >> 16));
    return d_.pc().video().read(static_cast<uint16_t>(a & 0xFFFF));
}

void PackedPrimitives::rowTo(int x, int y, const uint8_t* src, int count)
{
    const uint32_t a = static_cast<uint32_t>(y) * lineLength_ + static_cast<uint32_t>(x);
    // A row ending exactly at the window's edge still goes as one block. One that crosses it goes
    // pixel by pixel, and plot changes the bank on the way.
    if ((a & 0xFFFF) + static_cast<uint32_t>(count) <= kWindow) {
        SetBank(static_cast<int>(a >> 16));
        d_.pc().video().writeBlock(static_cast<uint16_t>(a & 0xFFFF), src, static_cast<uint32_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i)
        plot(x + i, y, src[i]);
}

void PackedPrimitives::rowFrom(int x, int y, uint8_t* dst, int count)
{
    const uint32_t a = static_cast<uint32_t>(y) * lineLength_ + static_cast<uint32_t>(x);
    if ((a & 0xFFFF) + static_cast<uint32_t>(count) <= kWindow) {
        SetBank(static_cast<int>(a >> 16));
        d_.pc().video().readBlock(static_cast<uint16_t>(a & 0xFFFF), dst, static_cast<uint32_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i)
        dst[i] = peek(x + i, y);
}

void PackedPrimitives::fill(int x, int y, int width, int height, int choice, int style)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
    if (x0 >= x1 || y0 >= y1)
        return;
    const uint8_t v = static_cast<uint8_t>(choice);
    std::vector<uint8_t> row;
    for (int yy = y0; yy < y1; ++yy) {
        if (style == 0) {
            row.assign(static_cast<size_t>(x1 - x0), v);
            rowTo(x0, yy, row.data(), x1 - x0);
            continue;
        }
        // Checkerboard: style 1 sets the pixels where x + y is even, style 2 the others.
        for (int xx = x0; xx < x1; ++xx)
            if (((xx + yy) & 1) == (style == 2 ? 1 : 0))
                plot(xx, yy, v);
    }
}

// The top bit is the leftmost pixel, and clear bits leave the background as it is. Only x is
// clipped, so y must be on the screen.
void PackedPrimitives::glyphRow(int x, int y, uint8_t bits, int choice)
{
    for (int i = 0; i < 8; ++i)
        if ((bits & (0x80 >> i)) && x + i >= 0 && x + i < width_)
            plot(x + i, y, static_cast<uint8_t>(choice));
}

void PackedPrimitives::PutPixel(int x, int y, int choice)
{
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        plot(x, y, static_cast<uint8_t>(choice));
}

uint32_t PackedPrimitives::SaveSize(int width, int height) const
{
    return static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
}

// Rows are packed without padding and nothing is clipped: the rectangle must lie on the screen,
// and RestoreRect needs the same width and height.
void PackedPrimitives::SaveRect(int x, int y, int width, int height, uint8_t* buffer)
{
    for (int row = 0; row < height; ++row)
        rowFrom(x, y + row, buffer + static_cast<size_t>(row) * width, width);
}

void PackedPrimitives::RestoreRect(int x, int y, int width, int height, const uint8_t* buffer)
{
    for (int row = 0; row < height; ++row)
        rowTo(x, y + row, buffer + static_cast<size_t>(row) * width, width);
}

void PackedPrimitives::SetColour(int choice, uint8_t ega)
{
    d_.colours().ega[choice & 15] = ega;
    // Levels 0 to 3 times 21 give 0, 21, 42 and 63, the range of a six-bit DAC. The EGA number,
    // palette and DAC are updated together so that they agree.
    const auto l = egaLevels(ega);
    d_.palette()[choice & 15] = {static_cast<uint8_t>(l[0] * 21), static_cast<uint8_t>(l[1] * 21),
                                 static_cast<uint8_t>(l[2] * 21)};
    d_.sendDac(choice & 15, 1);
}

void PackedPrimitives::putRow(int x, int y, const uint8_t* pixels, int count)
{
    if (y < 0 || y >= height_)
        return;
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + count, width_);
    // Clipping on the left also skips source pixels: with x = -5 the row starts at pixels + 5.
    if (x0 < x1)
        rowTo(x0, y, pixels + (x0 - x), x1 - x0);
}

// The key is the top five bits of each component. A slot holds the entry number plus one, so that
// 0 can mean not yet looked up.
uint8_t PackedPrimitives::lookup(uint8_t r, uint8_t g, uint8_t b)
{
    const int r5 = r >> 3, g5 = g >> 3, b5 = b >> 3;
    uint8_t& slot = d_.inverseMap()[static_cast<size_t>(r5 << 10 | g5 << 5 | b5)];
    if (slot)
        return static_cast<uint8_t>(slot - 1);
    // A miss: search from the last entry added down to entry 1.
    const auto& pal = d_.palette();
    const int want[3] = {r5 * 2, g5 * 2, b5 * 2};
    int best = 1;
    long bestDistance = -1;
    for (int i = std::min(d_.nextFreeEntry() - 1, 255); i >= 1; --i) {
        const int dr = std::abs(pal[i][0] - want[0]);
        // Red difference only breaks ties between equal sums: wanting (62, 0, 0), entry (63, 0, 0)
        // scores 256 + 1 = 257. On a full tie the higher entry stays, since the search runs
        // downward.
        const long dist = 256L * (dr + std::abs(pal[i][1] - want[1]) + std::abs(pal[i][2] - want[2])) + dr;
        if (bestDistance < 0 || dist < bestDistance) {
            bestDistance = dist;
            best = i;
            if (dist == 0)
                break;
        }
    }
    slot = static_cast<uint8_t>(best + 1);
    return static_cast<uint8_t>(best);
}

void PackedPrimitives::quantise(const uint8_t* src, int count, std::vector<uint8_t>& out)
{
    if (!src)
        return;
    out.assign(static_cast<size_t>(count), 0);
    for (int j = 0; j < count; ++j) {
        if (img_.colour)
            out[j] = lookup(src[j * 3], src[j * 3 + 1], src[j * 3 + 2]);
        else
            out[j] = static_cast<uint8_t>(img_.preview ? 16 + src[j] / 8 : 255 - src[j] / 4);
    }
}

// Gives a colour the next free entry unless its slot is already filled, so repeats cost nothing.
// Entry 254 is the last one handed out.
void PackedPrimitives::sample(int col)
{
    int& next = d_.nextFreeEntry();
    if (next > 254)
        return;
    const uint8_t* p = sampleLine_.data() + static_cast<size_t>(col) * step_ * 3;
    const int r5 = p[0] >> 3, g5 = p[1] >> 3, b5 = p[2] >> 3;
    uint8_t& slot = d_.inverseMap()[static_cast<size_t>(r5 << 10 | g5 << 5 | b5)];
    if (slot)
        return;
    d_.palette()[next] = {static_cast<uint8_t>(r5 * 2), static_cast<uint8_t>(g5 * 2), static_cast<uint8_t>(b5 * 2)};
    slot = static_cast<uint8_t>(next + 1);
    ++next;
}

void PackedPrimitives::ImagePalette()
{
    auto& pal = d_.palette();
    if (!img_.colour) {
        if (!img_.preview) {
            for (int i = 0; i < 64; ++i)
                pal[255 - i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
            d_.sendDac(192, 64);
            d_.markPaletteNotLoaded();
        }
        return;
    }
    const auto map = d_.inverseMap();
    // Old slots point at colours about to be overwritten, and a filled slot would also stop sample
    // from adding its colour.
    std::fill(map.begin(), map.end(), 0);
    int& next = d_.nextFreeEntry();
    next = 48;
    const int W = shownCols_;
    const int H = shownLines_;
    const int g = 3 * H / 44 + 1;
    int h = std::clamp(g / 3, 2, 5);
    int l = g / h;
    const int m = std::max(l / 3, 1);
    if (l <= 2)
        l = 3;
    int o = H / 8 - 1;
    int c = W / 8 + 1;
    int k = 3;
    // Runs from the first shown pixel to the end of the last one, leaving out the skipped pixels
    // after it.
    const int bytes = ((W - 1) * step_ + 1) * 3;
    bool done = false;
    while (!done && next <= 254) {
        for (int s = 0; s < 3 * H / 4 && next <= 254; s += g) {
            const int line = o + s;
            // Running off the bottom ends all sampling, not just this pass.
            if (line >= H) {
                done = true;
                break;
            }
            if (line < 0)
                continue;
            const uint32_t at = img_.startOffset + static_cast<uint32_t>(line * step_) * img_.lineLength;
            const uint8_t* src = d_.mab().getPtr(img_.block, at, static_cast<uint32_t>(bytes), 0, true, false);
            sampleLine_.assign(src, src + bytes);
            // Columns outside the shown width are not sampled.
            for (int col = c, stepped = 0; stepped < 3 * W / 4 && col < W; col += g, stepped += g)
                if (col >= 0)
                    sample(col);
        }
        if (done)
            break;
        if (k == 1) {
            if (h == 1)
                break;
            --h;
            k = 3;
            o = o + 2 * m - l;
            c = c - (m + l);
        } else {
            --k;
            o += m;
            c += m;
        }
    }
    // Sends just the entries filled here; those below 48 keep their colours and still take part in
    // lookup.
    d_.sendDac(48, next - 48);
    d_.markPaletteNotLoaded();
}

}  // namespace orv::dosapp
