// Geometry algorithms: rotation by 90 degrees, mirror, crop, place and resize.
//
// Plain functions over RowImage rows; the undoable operations wrap them.
#pragma once

#include "imaging/rows.h"

namespace orv::imaging {

// --- Rotation ---------------------------------------------------------------
// The destination is H wide and W high for a W x H source. Rotating left,
// new (x, y) = old (W - 1 - y, x); rotating right, new (x, y) = old (y, H - 1 - x).
// New rows are produced in bands of at most `bandRows` rows; each band reads
// every source row once and steps the progress once per source row read.
int rotateBandCount(int newHeight, int bandRows);
void rotateImage(RowImage& src, RowImage& dst, bool left, int bandRows, RowProgress* progress);

// --- Mirror -----------------------------------------------------------------
void mirrorRow(uint8_t* row, int count, int bytesPerPixel);
// Reverses the pixel order of each row of `rect`; nothing outside it changes.
void mirrorRect(RowImage& image, Rect rect, RowProgress* progress);

// --- Crop -------------------------------------------------------------------
// Copies `rect` of `src` into `dst`, which has the rectangle's size.
void copyRect(RowImage& src, Rect rect, RowImage& dst, RowProgress* progress);

// --- Resize block -----------------------------------------------------------
enum class ResizeMode : int { Resize = 1, PlaceCentre = 2, PlaceTopLeft = 3 };

struct ResizeBlock {
    Rgb border;
    bool aspect = false;
    ResizeMode mode = ResizeMode::Resize;
    int width = 0;
    int height = 0;
};

// The border value as stored in a row: 0, R, G, B for colour, the luminance
// for grey.
uint32_t borderValue(int type, Rgb border);
void fillRowPixels(uint8_t* row, int count, int type, uint32_t value);

// --- Place ------------------------------------------------------------------
// Where the old picture lands on the new canvas: `copyWidth` x `copyHeight`
// pixels from (srcX, srcY) of the source go to (dstX, dstY).
struct PlacePlan {
    int srcX = 0, dstX = 0, copyWidth = 0;
    int srcY = 0, dstY = 0, copyHeight = 0;
    bool operator==(const PlacePlan&) const = default;
};
PlacePlan planPlace(int oldWidth, int oldHeight, int newWidth, int newHeight, bool centred);
void placeImage(RowImage& src, RowImage& dst, bool centred, Rgb border, RowProgress* progress);

// --- Resize -----------------------------------------------------------------
// One direction of the scaling. Enlarging interpolates with numerator S - 1
// over denominator T - 1; otherwise blocks of `factor` (one more whenever the
// accumulator reaches the denominator) samples are averaged.
struct ResizeAxis {
    bool enlarge = false;
    int factor = 0;
    int count = 0;
    int numerator = 0;
    int denominator = 1;
    bool operator==(const ResizeAxis&) const = default;
};
ResizeAxis planAxis(int source, int target);

struct ResizePlan {
    int scaledWidth = 0, scaledHeight = 0;
    int borderTop = 0, borderLeft = 0;
    ResizeAxis horizontal, vertical;
};
ResizePlan planResize(int oldWidth, int oldHeight, int newWidth, int newHeight, bool aspect);

// Scales `src` into `dst` (which has the new size), framed by the border.
void resizeImage(RowImage& src, RowImage& dst, const ResizePlan& plan, Rgb border,
                 RowProgress* progress);

}  // namespace orv::imaging
