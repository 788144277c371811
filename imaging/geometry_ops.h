// Undoable geometry operations: rotate, mirror, crop (with its mouse tool)
// and resize or place.
#pragma once

#include "imaging/geometry.h"
#include "imaging/operation.h"

namespace orv::imaging {

class CRotateOperation final : public CImageOperation {
public:
    // direction: 1 left, 0 right.
    CRotateOperation(CImageWindowHost& window, CVirtualImage& image, int direction);
    void Do() override;

private:
    bool left_;
};

class CMirrorOperation final : public CImageOperation {
public:
    CMirrorOperation(CImageWindowHost& window, CVirtualImage& image);
    void Do() override;
};

// Crop handles, tested in this order; the last one containing the point wins.
enum class CropHandle { None = -1, TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// The handle under `point` for a selection shown at `sel` (window pixels):
// 6 x 6 squares centred on the corners, each corner first moved inside
// `image` (the picture's extent in the window) and each square kept inside
// `client`.
CropHandle CropHandleAt(Rect sel, Rect image, Rect client, int x, int y);

// Edge nudges of the crop selection, in image pixels.
enum class CropNudge { TopUp, BottomDown, LeftLeft, RightRight };
Rect NudgeSelection(Rect sel, CropNudge nudge, int imageWidth, int imageHeight);

// The rectangle between a fixed corner and a point, normalised, at least
// 8 x 8 pixels and shifted back inside the image when it sticks out to the
// right or below.
Rect SelectionBetween(int fixedX, int fixedY, int x, int y, int imageWidth, int imageHeight);

class CCropOperation final : public CImageOperation {
public:
    CCropOperation(CImageWindowHost& window, CVirtualImage& image);
    void Do() override;

    // As a mouse tool, in image pixels: a press on a handle (given by the
    // window's hit test) drags that corner while the opposite one stays.
    void StartDrag(CropHandle handle);
    void OnMouseMove(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    void Nudge(CropNudge nudge);
    const Rect& Selection() const { return selection_; }

private:
    Rect selection_;
    CropHandle dragging_ = CropHandle::None;
    int fixedX_ = 0, fixedY_ = 0;
};

class CResizeOperation final : public CImageOperation {
public:
    CResizeOperation(CImageWindowHost& window, CVirtualImage& image, const ResizeBlock& block);
    void Do() override;

private:
    ResizeBlock block_;
};

}  // namespace orv::imaging
