/*
 * Holds one constant table of capture geometry for each program and looks records up by their
 * code. The entries are filled by position, so their order must follow the fields of Geometry
 * exactly.
 */
#include "card/geometry.h"

#include <array>

namespace orv::card {
namespace {

// Field order: code, frame, full, half, origin, quarter, colour offsets,
// mono offsets, eighth offset, first/last line, register 8, mono pair, colour pair.
constexpr std::array<Geometry, 4> kWinTable{{
    {0x80, {768, 576}, {760, 552}, {380, 276}, 0, 0, {190, 138}, {49, 25, 13}, {46, 24, 12}, 8, 34, 586, 159, 159,
     {165, 76}, {235, 76}},
    {0xE4, {768, 576}, {760, 552}, {380, 276}, 0, 0, {190, 138}, {45, 23, 12}, {46, 24, 14}, 8, 34, 586, 144, 158,
     {165, 76}, {235, 76}},
    {0x81, {640, 480}, {632, 458}, {312, 230}, 0, 4, {156, 114}, {40, 20, 12}, {38, 19, 12}, 6, 26, 485, 188, 188,
     {165, 76}, {235, 76}},
    {0xE5, {640, 480}, {632, 458}, {312, 230}, 0, 4, {156, 114}, {40, 20, 12}, {38, 19, 12}, 6, 26, 485, 172, 187,
     {165, 76}, {255, 76}},
}};

constexpr std::array<Geometry, 4> kDosTable{{
    {0x80, {768, 576}, {736, 544}, {368, 272}, 0, 4, {184, 136}, {25, 13, 7}, {23, 12, 7}, 4, 32, 576, 159, 159,
     {142, 76}, {219, 76}},
    {0xE4, {768, 576}, {760, 552}, {380, 276}, 0, 0, {190, 138}, {25, 13, 7}, {23, 12, 7}, 4, 34, 586, 144, 158,
     {152, 76}, {219, 76}},
    {0x81, {640, 480}, {736, 544}, {368, 272}, 0, 4, {184, 136}, {20, 11, 6}, {19, 10, 6}, 2, 26, 485, 188, 188,
     {154, 76}, {241, 76}},
    {0xE5, {640, 480}, {632, 458}, {312, 230}, 0, 0, {156, 114}, {20, 11, 6}, {19, 10, 6}, 3, 26, 485, 172, 187,
     {185, 76}, {255, 76}},
}};

}  // namespace

std::optional<Geometry> geometryFor(Program program, int code)
{
    // Every program value other than Win selects the DOS table.
    const auto& table = program == Program::Win ? kWinTable : kDosTable;
    for (const Geometry& g : table)
        if (g.code == code)
            return g;
    // Callers must test the result before using it; a found record is returned as a copy.
    return std::nullopt;
}

}  // namespace orv::card
