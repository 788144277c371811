// GDI-like services: the emulated screen and its system palette, device
// capabilities, and the program's image resources as host pixmaps.
//
// The screen format is chosen by the machine configuration so that every
// display kind of the program can be reached: true colour (24 bits, one
// plane), hicolour (16 bits), palette (8 bits with a 256-entry system
// palette whose 20 static colours sit at 0..9 and 246..255) and planar
// (4 planes of 1 bit, the 16 VGA colours).
#pragma once

#include "winbase.h"

#include <array>
#include <cstdint>

namespace orv::win {

enum class ScreenFormat { TrueColour, HiColour, Palette, Planar };

struct PALETTEENTRY {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    bool operator==(const PALETTEENTRY&) const = default;
};

struct ScreenSettings {
    ScreenFormat format = ScreenFormat::TrueColour;
    int width = 1024;
    int height = 768;
    int logPixelsY = 96;
};

// The emulated screen; setting it resets the system palette to the
// format's start-up palette.
const ScreenSettings& Screen();
void SetScreen(const ScreenSettings& settings);

// GetDeviceCaps indices for the screen.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int RASTERCAPS = 38;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int RC_PALETTE = 0x0100;
int GetScreenCaps(int index);

// Copies entries [start, start + count) of the system palette into `out`;
// returns how many were copied (0 when the screen has no system palette:
// true colour and hicolour).
UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* out);
// What another program realizing its palette does to the system palette
// (palette screens only; the static colours stay).
void SetSystemPaletteEntries(UINT start, UINT count, const PALETTEENTRY* in);

int MulDiv(int number, int numerator, int denominator);

}  // namespace orv::win
