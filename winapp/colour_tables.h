// The colour lookup tables of the palette displays and their file
// "ORVWIN_I.PRF": palette checksum (32-bit), the 16 x 16 x 16 colour cube
// and the 256-entry grey table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::winapp {

inline constexpr size_t kCubeEntries = 4096;
inline constexpr size_t kColourTablesFileSize = 4 + kCubeEntries + 256;

// Program-wide, read by the renderers.
struct ColourTables {
    std::array<uint8_t, kCubeEntries> cube{};
    std::array<uint8_t, 256> grey{};
    std::array<uint8_t, 256> red{}, green{}, blue{};
    uint32_t checksum = 0;
};
ColourTables& colourTables();

// Rotate-left-and-add over red, green, blue of every entry.
uint32_t PaletteChecksum(const std::array<uint8_t, 256>& r, const std::array<uint8_t, 256>& g,
                         const std::array<uint8_t, 256>& b);

// Nearest-entry tables for the display kind (1: the 16-colour display).
void BuildCube(ColourTables& t, int displayKind);
void BuildGrey(ColourTables& t, int displayKind);

void PrepareColourTables(int displayKind);
void RecheckColourTables(int displayKind);

}  // namespace orv::winapp
