// Layout of the codec table block that sits at the end of the program file.
//
// The block is the 11-byte marker followed by the encoder part, the decoder
// part and the fourteen inverse-transform tables. Offsets are counted back
// from the end of the file; all numbers inside are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::codec::layout {

inline constexpr char kMarker[] = "QUIRKYHELIX";
inline constexpr size_t kMarkerBytes = 11;

inline constexpr size_t kEncoderPartBytes = 43352;
inline constexpr size_t kDecoderPartBytes = 1600;
inline constexpr size_t kIdctTableCount = 14;
inline constexpr size_t kIdctTableEntries = 2048;
inline constexpr size_t kIdctTablesBytes = kIdctTableCount * kIdctTableEntries * 4;  // 114,688

inline constexpr size_t kBlockBytes = kMarkerBytes + kEncoderPartBytes + kDecoderPartBytes + kIdctTablesBytes;
static_assert(kBlockBytes == 159651);

// Distances from the end of the file.
inline constexpr size_t kMarkerFromEnd = kBlockBytes;                              // 159,651
inline constexpr size_t kEncoderFromEnd = kBlockBytes - kMarkerBytes;              // 159,640
inline constexpr size_t kDecoderFromEnd = kEncoderFromEnd - kEncoderPartBytes;     // 116,288
inline constexpr size_t kIdctFromEnd = kIdctTablesBytes;                           // 114,688
static_assert(kDecoderFromEnd - kDecoderPartBytes == kIdctFromEnd);

// Encoder part.
inline constexpr size_t kEncLumaQuant = 0;        // 64 x u16, zigzag order (T.81 Table K.1)
inline constexpr size_t kEncChromaQuant = 128;    // 64 x u16, zigzag order (Table K.2)
inline constexpr size_t kEncRowPositions = 256;   // 64 x u16: 1464 + 2920 * k(u, x), u-major
inline constexpr size_t kEncColPositions = 384;   // 64 x u16: 516 + 2920 * k(v, y)
inline constexpr size_t kEncFdctTables = 512;     // 14 x 730 x i32: (j - 365) * m(k)
inline constexpr size_t kFdctTableCount = 14;
inline constexpr size_t kFdctTableEntries = 730;
inline constexpr int kFdctTableBias = 365;
inline constexpr size_t kEncZigzag = 41392;       // 64 bytes: natural index of zigzag position k
inline constexpr size_t kEncRedWeight = 41456;    // 256 bytes: round(0.30 i), halves down
inline constexpr size_t kEncGreenWeight = 41712;  // 256 bytes: round(0.59 i), halves down
inline constexpr size_t kEncBlueWeight = 41968;   // 256 bytes: round(0.11 i), halves up
inline constexpr size_t kEncDcLuma = 42224;       // 12 lengths + 12 x u16 codes (MSB aligned)
inline constexpr size_t kEncDcChroma = 42260;
inline constexpr size_t kEncAcLuma = 42296;       // 176 lengths + 176 x u16 codes, index 11*run+size
inline constexpr size_t kEncAcChroma = 42824;
inline constexpr size_t kDcSymbols = 12;
inline constexpr size_t kAcSymbols = 176;
inline constexpr size_t kDcTableBytes = kDcSymbols * 3;
inline constexpr size_t kAcTableBytes = kAcSymbols * 3;
static_assert(kEncAcChroma + kAcTableBytes == kEncoderPartBytes);

// Positions stored in the word tables: byte offsets of table k inside the
// encoder record when that record starts 4 bytes into its segment; the row
// pass adds 948 because it indexes with the sample plus 237.
inline constexpr int kRowPositionBase = 1464;
inline constexpr int kColPositionBase = 516;
inline constexpr int kPositionStride = 2920;

// Decoder part.
inline constexpr size_t kDecTableA = 0;     // 256 x u16: round(30 i / 59)
inline constexpr size_t kDecTableB = 512;   // 256 x u16: round(11 i / 59)
inline constexpr size_t kDecTableC = 1024;  // 256 x u16: round(100 i / 59)
inline constexpr size_t kDecIdctMap = 1536; // 64 bytes: table number for N(x, u) at 8x + u
inline constexpr int kIdctTableBias = 1024;

// Multipliers of the forward tables m(0..13) and the inverse tables n(0..13).
inline constexpr int32_t kFdctMultipliers[kFdctTableCount] = {
    23170, 32138, 27245, 18204, 6392, -6392, -18204, -27245, -32138, 30273, 12539, -12539, -30273, -23170};
inline constexpr int32_t kIdctMultipliers[kIdctTableCount] = {
    23170, 32137, 30274, 27246, 18205, 12539, 6392, -6392, -23170, -32137, -30274, -18205, -12539, -27246};

inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t getI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace orv::codec::layout
