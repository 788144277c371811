// Tone algorithms: invert, convert to mono, line art, posterize, contrast.
//
// Each works on the rows of a rectangle; the table-driven ones read their
// source from a second picture (the operation's backup) so that a preview can
// be recomputed from the untouched pixels any number of times.
#pragma once

#include <array>

#include "imaging/rows.h"

namespace orv::imaging {

using ToneTable = std::array<uint8_t, 256>;

// Bitwise complement of grey bytes and of the R, G, B bytes of colour pixels.
void invertRow(uint8_t* row, int count, int type);
void invertRect(RowImage& image, Rect rect, RowProgress* progress);

// Rounded weights of the conversion to grey: entry i = int(0.5 + w * i) with
// single-precision weights, so that 255, 255, 255 sums to exactly 255.
struct MonoTables {
    ToneTable red, green, blue;
};
MonoTables makeMonoTables();
// `dst` is a grey picture of the size of `src`.
void convertToMono(RowImage& src, RowImage& dst, const MonoTables& tables, RowProgress* progress);

ToneTable lineArtTable(int threshold);
ToneTable posterizeTable(int levels);
ToneTable contrastTable(int level, int adjustmentPercent);

// Line art maps grey bytes through the table and makes colour pixels grey:
// the table applied to (R + G + B) / 3.
void lineArtRow(const uint8_t* in, uint8_t* out, int count, int type, const ToneTable& t);
// Posterize and contrast map every grey byte, and the R, G, B bytes of colour
// pixels, through the table (byte 0 of colour pixels stays as it is).
void mapRow(const uint8_t* in, uint8_t* out, int count, int type, const ToneTable& t);

enum class ToneKind { LineArt, Table };

// Recomputes `rect` of `dst` from the same pixels of `src`, whose pixel
// (srcOrigin.left, srcOrigin.top) corresponds to (rect.left, rect.top).
void applyTone(RowImage& src, int srcLeft, int srcTop, RowImage& dst, Rect rect, ToneKind kind,
               const ToneTable& table, RowProgress* progress);

}  // namespace orv::imaging
