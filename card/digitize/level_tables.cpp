/*
 * Expands five sample points per curve into full byte tables by integer interpolation.
 * levelTableFor chooses a table number and levelTable returns the table for it, building all three
 * on its first call and handing out references to the same tables afterwards.
 */
#include "card/digitize/level_tables.h"

#include <cstddef>

namespace orv::digitize {
namespace {

constexpr int kPoints = 5;
constexpr int kAt[kPoints] = {181, 200, 220, 240, 255};

struct Samples {
    int colour[kPoints];
    int mono[kPoints];
};

// Measured points of each table; the entries between them rise linearly.
constexpr Samples kSamples[3] = {
    {{180, 194, 208, 223, 233}, {120, 133, 142, 151, 156}},
    {{179, 193, 208, 224, 233}, {129, 137, 148, 157, 163}},
    {{195, 210, 227, 243, 253}, {127, 138, 146, 157, 163}},
};

void fillHalf(uint8_t* half, const int (&values)[kPoints])
{
    // Levels below the first sample point hold its value, so every index is filled.
    for (int w = 0; w < kAt[0]; ++w)
        half[w] = static_cast<uint8_t>(values[0]);
    for (int i = 0; i + 1 < kPoints; ++i) {
        const int a = kAt[i], b = kAt[i + 1];
        // The end point is included so that 255 gets written; inner points are written twice with
        // the same value.
        for (int w = a; w <= b; ++w) {
            const int span = b - a;
            // Adding span before dividing by 2 * span rounds to nearest: PAL colour at 190 is 180
            // + (14 * 9 * 2 + 19) / 38 = 187. This holds for rising samples only.
            const int v = values[i] + ((values[i + 1] - values[i]) * (w - a) * 2 + span) / (2 * span);
            half[w] = static_cast<uint8_t>(v);
        }
    }
}

LevelTable build(const Samples& s)
{
    LevelTable t{};
    fillHalf(t.data(), s.colour);
    fillHalf(t.data() + 256, s.mono);
    return t;
}

}  // namespace

const LevelTable& levelTable(int id)
{
    static const LevelTable kTables[3] = {build(kSamples[0]), build(kSamples[1]), build(kSamples[2])};
    switch (id) {
    case kLevelTableNtsc: return kTables[1];
    case kLevelTableNtscReg11: return kTables[2];
    default: return kTables[0];
    }
}

int levelTableFor(bool pal, int kind)
{
    if (pal)
        return kLevelTablePal;
    return kind == 0 ? kLevelTableNtscReg11 : kLevelTableNtsc;
}

}  // namespace orv::digitize
