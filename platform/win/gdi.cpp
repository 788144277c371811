/*
 * Keeps the emulated screen: its settings and a 256-entry system palette, both in the one
 * ScreenState that state() returns. SetScreen stores new settings and refills the palette to suit
 * the format, and GetScreenCaps derives the device figures from those settings. The two palette
 * functions read and change the entries; such changes last until the next SetScreen. MulDiv uses
 * none of this state.
 */
#include "gdi.h"

#include <cmath>

namespace orv::win {

namespace {

constexpr PALETTEENTRY kVga16[16] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

// The 20 reserved colours of a 256-colour Windows screen: the first ten at
// 0..9, the last ten at 246..255.
constexpr PALETTEENTRY kStatic20[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

struct ScreenState {
    ScreenSettings settings;
    std::array<PALETTEENTRY, 256> palette{};
};

// Clearing all entries first leaves nothing of the former format. True colour and hicolour stay at
// zero throughout, and planar fills just 0..15.
void resetPalette(ScreenState& s)
{
    s.palette.fill(PALETTEENTRY{});
    if (s.settings.format == ScreenFormat::Planar) {
        for (int i = 0; i < 16; ++i)
            s.palette[i] = kVga16[i];
    } else if (s.settings.format == ScreenFormat::Palette) {
        for (int i = 0; i < 10; ++i) {
            s.palette[i] = kStatic20[i];
            s.palette[246 + i] = kStatic20[10 + i];
        }
        // The free entries start as a grey ramp, as left by the desktop.
        for (int i = 10; i < 246; ++i) {
            // Spreads 236 entries over 0..255: entry 10 gives 0, entry 128 gives 118 * 255 / 235 =
            // 128, entry 245 gives 255.
            const auto v = static_cast<uint8_t>((i - 10) * 255 / 235);
            s.palette[i] = PALETTEENTRY{v, v, v, 0};
        }
    }
}

ScreenState& state()
{
    // Built on first use, so code that runs during static initialisation also finds a filled
    // palette.
    static ScreenState s = [] {
        ScreenState st;
        resetPalette(st);
        return st;
    }();
    return s;
}

bool hasSystemPalette()
{
    const ScreenFormat f = state().settings.format;
    return f == ScreenFormat::Palette || f == ScreenFormat::Planar;
}

}  // namespace

const ScreenSettings& Screen() { return state().settings; }

void SetScreen(const ScreenSettings& settings)
{
    state().settings = settings;
    resetPalette(state());
}

int GetScreenCaps(int index)
{
    const ScreenSettings& s = state().settings;
    switch (index) {
    case HORZRES: return s.width;
    case VERTRES: return s.height;
    case LOGPIXELSY: return s.logPixelsY;
    case BITSPIXEL:
        switch (s.format) {
        case ScreenFormat::TrueColour: return 24;
        case ScreenFormat::HiColour: return 16;
        case ScreenFormat::Palette: return 8;
        case ScreenFormat::Planar: return 1;
        }
        return 24;
    case PLANES: return s.format == ScreenFormat::Planar ? 4 : 1;
    case NUMCOLORS:
        return s.format == ScreenFormat::Planar ? 16 : s.format == ScreenFormat::Palette ? 20 : -1;
    case RASTERCAPS: return s.format == ScreenFormat::Palette ? RC_PALETTE : 0;
    case SIZEPALETTE: return s.format == ScreenFormat::Palette ? 256 : 0;
    default: return 0;
    }
}

UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* out)
{
    // Rejecting start >= 256 keeps the unsigned 256 - start below from wrapping. With start = 250
    // and count = 10, 6 entries are copied.
    if (!hasSystemPalette() || start >= 256)
        return 0;
    const UINT n = std::min<UINT>(count, 256 - start);
    for (UINT i = 0; i < n; ++i)
        out[i] = state().palette[start + i];
    return n;
}

void SetSystemPaletteEntries(UINT start, UINT count, const PALETTEENTRY* in)
{
    if (state().settings.format != ScreenFormat::Palette)
        return;
    for (UINT i = 0; i < count && start + i < 256; ++i) {
        const UINT at = start + i;
        // Input meant for a static slot is skipped but still uses up its place: with start = 8,
        // in[2] goes to entry 10.
        if (at >= 10 && at < 246)
            state().palette[at] = in[i];
    }
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product can exceed an int, so it is formed as a double. Halves round away from zero: (5,
    // 1, 2) gives 3 and (-5, 1, 2) gives -3.
    const double r = static_cast<double>(number) * numerator / denominator;
    return static_cast<int>(std::lround(r));
}

}  // namespace orv::win
