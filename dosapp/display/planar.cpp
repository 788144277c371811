// The planar family: 640 x 350 or 640 x 480 in 16 colours.
#include "primitives.h"

#include "dos/vga_ports.h"

#include <algorithm>

namespace orv::dosapp {

namespace port = dos::video::port;
namespace gcr = dos::video::gc;

namespace {
// 640 pixels at one bit each per plane come to 640 / 8 = 80 bytes.
constexpr int kBytesPerLine = 80;
}

// quantise carries error into entry j + 1, so with j at 639 it reaches entry 640; the buffers must
// stay longer than kErrorEntries.
PlanarPrimitives::PlanarPrimitives(Display& d) : Primitives(d)
{
    for (auto& e : errCur_)
        e.assign(kErrorEntries + 2, 0);
    for (auto& e : errNext_)
        e.assign(kErrorEntries + 2, 0);
    for (auto& p : planes_)
        p.assign(kBytesPerLine + 1, 0);
}

int PlanarPrimitives::screenHeight() const
{
    return d_.adapter() == AdapterCode::Ega ? 350 : 480;
}

bool PlanarPrimitives::squeezeVertically() const
{
    return d_.adapter() == AdapterCode::Ega;
}

// A single 16-bit write sets both registers: the low byte selects the index and the high byte is
// its value, so index 8 with value 0xFF goes out as 0xFF08.
void PlanarPrimitives::gc(uint8_t index, uint8_t value)
{
    d_.pc().io().out16(port::GcIndex, static_cast<uint16_t>(index | value << 8));
}

// Bit p of the mask lets writes reach plane p, so 0x0F opens all four.
void PlanarPrimitives::mapMask(uint8_t mask)
{
    d_.pc().io().out16(port::SeqIndex, static_cast<uint16_t>(dos::video::seq::MapMask | mask << 8));
}

// Writes the set/reset colour to the pixels of `mask` in one byte, keeping
// the others through the latches.
void PlanarPrimitives::masked(uint32_t offset, uint8_t mask)
{
    if (!mask)
        return;
    auto& vga = d_.pc().video();
    gc(gcr::BitMask, mask);
    // The read is made for its side effect: it loads the latches with the four plane bytes, and
    // the write then takes every bit outside the mask from them.
    vga.read(static_cast<uint16_t>(offset));
    // The data byte has no influence, because the callers enable set/reset on all four planes
    // first.
    vga.write(static_cast<uint16_t>(offset), 0xFF);
}

// Clips to the screen, then paints each row as a left edge byte, whole middle bytes and a right
// edge byte. For x = 13 and width 30 the pixels are 13 to 42, so b0 = 1, b1 = 5, left = 0x07 and
// right = 0xE0.
void PlanarPrimitives::fill(int x, int y, int width, int height, int choice, int style)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, screenWidth()), y1 = std::min(y + height, screenHeight());
    if (x0 >= x1 || y0 >= y1)
        return;
    auto& vga = d_.pc().video();
    gc(gcr::Mode, 0);
    gc(gcr::DataRotate, 0);
    gc(gcr::SetReset, static_cast<uint8_t>(choice & 15));
    gc(gcr::EnableSetReset, 0x0F);
    mapMask(0x0F);
    const int b0 = x0 / 8, b1 = (x1 - 1) / 8;
    const uint8_t left = static_cast<uint8_t>(0xFF >> (x0 % 8));
    const uint8_t right = static_cast<uint8_t>(0xFF << (7 - (x1 - 1) % 8));
    for (int row = y0; row < y1; ++row) {
        // 0xAA covers the even columns and 0x55 the odd ones. Style 1 uses 0xAA on even rows and
        // so paints where x + y is even; style 2 paints the opposite squares.
        const uint8_t pattern = style == 0 ? 0xFF : (((row & 1) != 0) != (style == 2) ? 0x55 : 0xAA);
        const uint32_t base = static_cast<uint32_t>(row) * kBytesPerLine;
        // Both edges share one byte, so the masks are combined: x = 5 with width 2 gives 0x07 &
        // 0xFE = 0x06.
        if (b0 == b1) {
            masked(base + b0, left & right & pattern);
            continue;
        }
        masked(base + b0, left & pattern);
        if (b1 - b0 > 1) {
            gc(gcr::BitMask, pattern);
            // A solid byte replaces all eight pixels and needs no latches. A checkerboard keeps
            // half of them, so the latches must be loaded afresh for each byte.
            if (pattern == 0xFF) {
                vga.fillBlock(static_cast<uint16_t>(base + b0 + 1), 0xFF, static_cast<uint32_t>(b1 - b0 - 1));
            } else {
                for (int b = b0 + 1; b < b1; ++b) {
                    vga.read(static_cast<uint16_t>(base + b));
                    vga.write(static_cast<uint16_t>(base + b), 0xFF);
                }
            }
        }
        masked(base + b1, right & pattern);
    }
    // Put the controller back to taking plain processor data for all eight bits.
    gc(gcr::BitMask, 0xFF);
    gc(gcr::EnableSetReset, 0);
}

// Draws only the set bits, which leaves the background as it was. There is no check on y here;
// DrawText passes only rows that are on the screen.
void PlanarPrimitives::glyphRow(int x, int y, uint8_t bits, int choice)
{
    if (x < 0 || x >= screenWidth())
        return;
    gc(gcr::Mode, 0);
    gc(gcr::DataRotate, 0);
    gc(gcr::SetReset, static_cast<uint8_t>(choice & 15));
    gc(gcr::EnableSetReset, 0x0F);
    mapMask(0x0F);
    const int s = x % 8;
    const uint32_t at = static_cast<uint32_t>(y) * kBytesPerLine + static_cast<uint32_t>(x / 8);
    // At x = 13 the shift is 5: the three leftmost pixels land in byte 1 and the other five,
    // shifted left by 3, in byte 2.
    masked(at, static_cast<uint8_t>(bits >> s));
    // In the last byte of a line the overhang is dropped, since the next address is the start of
    // the line below. With s = 0 nothing spills over.
    if (s && x / 8 + 1 < kBytesPerLine)
        masked(at + 1, static_cast<uint8_t>(bits << (8 - s)));
    gc(gcr::BitMask, 0xFF);
    gc(gcr::EnableSetReset, 0);
}

// The worst case starts at the last bit of a byte: 10 pixels from bit 7 reach bit 16 and touch
// three bytes, (10 + 14) / 8 = 3.
uint32_t PlanarPrimitives::SaveSize(int width, int height) const
{
    // The most bytes a row of this width can span, whatever its x.
    return 4u * static_cast<uint32_t>(height) * static_cast<uint32_t>((width + 14) / 8);
}

// Stores whole bytes, all rows of plane 0 first, then planes 1 to 3. Nothing is clipped, so the
// rectangle must lie on the screen.
void PlanarPrimitives::SaveRect(int x, int y, int width, int height, uint8_t* buffer)
{
    auto& vga = d_.pc().video();
    const int b0 = x / 8, span = (x + width - 1) / 8 - b0 + 1;
    gc(gcr::Mode, 0);
    for (int p = 0; p < 4; ++p) {
        gc(gcr::ReadMap, static_cast<uint8_t>(p));
        for (int row = 0; row < height; ++row) {
            vga.readBlock(static_cast<uint16_t>((y + row) * kBytesPerLine + b0), buffer, static_cast<uint32_t>(span));
            buffer += span;
        }
    }
    gc(gcr::ReadMap, 0);
}

// Needs the x, width and height given to SaveRect, because the span and the buffer layout are
// worked out from them again. Pixels beside the rectangle that share its edge bytes also return to
// their saved state.
void PlanarPrimitives::RestoreRect(int x, int y, int width, int height, const uint8_t* buffer)
{
    auto& vga = d_.pc().video();
    const int b0 = x / 8, span = (x + width - 1) / 8 - b0 + 1;
    gc(gcr::Mode, 0);
    gc(gcr::DataRotate, 0);
    gc(gcr::EnableSetReset, 0);
    gc(gcr::BitMask, 0xFF);
    for (int p = 0; p < 4; ++p) {
        mapMask(static_cast<uint8_t>(1 << p));
        for (int row = 0; row < height; ++row) {
            vga.writeBlock(static_cast<uint16_t>((y + row) * kBytesPerLine + b0), buffer, static_cast<uint32_t>(span));
            buffer += span;
        }
    }
    // Drawing that follows expects all planes to be open for writing.
    mapMask(0x0F);
}

void PlanarPrimitives::SetColour(int choice, uint8_t ega)
{
    d_.colours().ega[choice & 15] = ega;
    d_.setPaletteRegister(choice & 15, ega);
    // nearest() answers from the colour table, so it is rebuilt after the entry has changed;
    // quantise depends on it for colour images.
    d_.rebuildNearest();
}

// Reduces each component to levels 0 to 3, 85 apart, and spreads the remainder: 3/8 to the right,
// 3/8 below and 1/4 below right. A value of 100 gives level 1 and error 15, passed on as 5, 5 and
// 3. Lines must come in display order, as each call uses the errors of the one before. A null src
// clears the errors for a new image.
void PlanarPrimitives::quantise(const uint8_t* src, int count, std::vector<uint8_t>& out)
{
    if (!src) {
        for (int c = 0; c < 3; ++c) {
            std::fill(errCur_[c].begin(), errCur_[c].end(), 0);
            std::fill(errNext_[c].begin(), errNext_[c].end(), 0);
        }
        return;
    }
    const int comps = img_.colour ? 3 : 1;
    count = std::min(count, kErrorEntries);
    out.assign(static_cast<size_t>(count), 0);
    for (int j = 0; j < count; ++j) {
        int level[3] = {0, 0, 0};
        for (int c = 0; c < comps; ++c) {
            const int v = src[j * comps + c] + errCur_[c][j];
            // Carried errors can push a value past 255; it stays at the top level.
            level[c] = std::min(v / 85, 3);
            const int e = v - level[c] * 85;
            errCur_[c][j + 1] += (3 * e) >> 3;
            errNext_[c][j] += (3 * e) >> 3;
            errNext_[c][j + 1] += e >> 2;
        }
        out[j] = comps == 1 ? static_cast<uint8_t>(level[0]) : d_.nearest(level[0], level[1], level[2]);
    }
    for (int c = 0; c < comps; ++c) {
        // The errors gathered for the line below become the current ones, and the other buffer is
        // emptied to collect the next set.
        std::swap(errCur_[c], errNext_[c]);
        std::fill(errNext_[c].begin(), errNext_[c].end(), 0);
    }
}

// Sorts the choices into one bit row per plane, then writes the planes in turn, clipped to the
// screen.
void PlanarPrimitives::putRow(int x, int y, const uint8_t* pixels, int count)
{
    if (y < 0 || y >= screenHeight())
        return;
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + count, screenWidth());
    if (x0 >= x1)
        return;
    const int b0 = x0 / 8, b1 = (x1 - 1) / 8;
    for (auto& p : planes_)
        std::fill(p.begin(), p.end(), 0);
    // Choice 5 at pixel 10 sets bit 0x20 in planes 0 and 2. The plane buffers start at screen byte
    // b0, hence the subtraction.
    for (int px = x0; px < x1; ++px) {
        const uint8_t v = pixels[px - x];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (px % 8));
        for (int p = 0; p < 4; ++p)
            if (v & (1 << p))
                planes_[p][px / 8 - b0] |= bit;
    }
    auto& vga = d_.pc().video();
    const uint32_t base = static_cast<uint32_t>(y) * kBytesPerLine;
    const uint8_t left = static_cast<uint8_t>(0xFF >> (x0 % 8));
    const uint8_t right = static_cast<uint8_t>(0xFF << (7 - (x1 - 1) % 8));
    gc(gcr::Mode, 0);
    gc(gcr::DataRotate, 0);
    gc(gcr::EnableSetReset, 0);
    for (int p = 0; p < 4; ++p) {
        mapMask(static_cast<uint8_t>(1 << p));
        const uint8_t* bytes = planes_[p].data();
        // Writes a partly covered byte; the latches supply the pixels outside the mask.
        auto edge = [&](int b, uint8_t mask) {
            gc(gcr::BitMask, mask);
            vga.read(static_cast<uint16_t>(base + b));
            vga.write(static_cast<uint16_t>(base + b), bytes[b - b0]);
        };
        if (b0 == b1) {
            edge(b0, left & right);
            continue;
        }
        edge(b0, left);
        // edge() leaves a narrow bit mask behind, which would cut holes into the block write.
        gc(gcr::BitMask, 0xFF);
        if (b1 - b0 > 1)
            vga.writeBlock(static_cast<uint16_t>(base + b0 + 1), bytes + 1, static_cast<uint32_t>(b1 - b0 - 1));
        edge(b1, right);
    }
    gc(gcr::BitMask, 0xFF);
    mapMask(0x0F);
}

}  // namespace orv::dosapp
