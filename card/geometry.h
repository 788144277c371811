// Capture geometry and converter levels per video standard, and the two
// programs' tables of them.
#pragma once

#include <cstdint>
#include <optional>

namespace orv::card {

// A converter reference pair: high (white) and low (black) reference bytes.
struct RefPair {
    uint8_t high = 0;
    uint8_t low = 0;
    bool operator==(const RefPair&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// Line window offsets of one converter path at full, half and quarter
// resolution.
struct Offsets {
    int full = 0, half = 0, quarter = 0;
    bool operator==(const Offsets&) const = default;
};

struct Geometry {
    int code = 0;         // 80h, E4h (PAL), 81h, E5h (NTSC)
    Size frame;           // recording frame, square pixels
    Size full, half;
    int originX = 0, originY = 0;  // recording origin in the frame
    Size quarter;
    Offsets colourOffsets, monoOffsets;
    int eighthOffset = 0;
    int firstLine = 0, lastLine = 0;
    int reg8First = 0, reg8Second = 0;
    RefPair monoPair, colourPair;
    bool operator==(const Geometry&) const = default;
};

enum class Program { Win, Dos };

// Codes of the two set-ups; +1 on an NTSC card.
inline constexpr int kCodeStandard = 0x80;
inline constexpr int kCodeReg11 = 0xE4;

// The record for `code` in the given program's table; nothing for an
// unknown code.
std::optional<Geometry> geometryFor(Program program, int code);

}  // namespace orv::card
