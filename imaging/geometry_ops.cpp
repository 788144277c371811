/*
 * Wraps the geometry functions as undoable operations on a window's image. Rotate, crop and resize
 * first call MakeReplacement, after which `image_` is the new, empty target and `backup_` the old
 * picture to read from; mirror backs up only its rectangle and works in place. Each Do stops early
 * if that first step fails, then holds its locks and progress in an inner scope while rows are
 * moved, and asks for a redraw after that scope has ended. Crop is also a mouse tool, whose
 * selection is changed by drags and nudges until Do uses it.
 */
#include "imaging/geometry_ops.h"

#include <algorithm>
#include <new>

#include "imaging/backing_file.h"

namespace orv::imaging {

namespace {
// Lock tag for the old picture while crop and resize read from it.
constexpr std::uint16_t kTagBackup = imagemem::MakeTag("UN");
}

// --- Rotate -------------------------------------------------------------------

CRotateOperation::CRotateOperation(CImageWindowHost& window, CVirtualImage& image, int direction)
    : CImageOperation(direction == 1 ? kOpRotateLeft : kOpRotateRight, window, image), left_(direction == 1) {}

void CRotateOperation::Do() {
    // Width and height change places. `imageWidth_` and `imageHeight_` go on describing the old
    // picture below, so the new image has `imageWidth_` rows.
    const ImageRect rotated{0, 0, static_cast<std::int16_t>(imageHeight_), static_cast<std::int16_t>(imageWidth_)};
    if (!MakeReplacement(rotated, imageType_)) return;
    const OperationInfo info = InfoFor(id_);
    try {
        ImageLock lockNew(*image_, info.lockTag);
        // A band is as many new rows as the new image holds in memory.
        const int band = std::max(8, image_->Capacity());
        // The total must match the steps of rotateImage, which are one for each source row in each
        // band: bands times the old height.
        Progress progress(id_, static_cast<long>(rotateBandCount(imageWidth_, band)) * imageHeight_);
        VirtualRows dst(*image_);
        // Every band reads the whole old picture: straight from its file.
        FlushChangedRows(*backup_);
        BackingFileRows src(*backup_);
        rotateImage(src, dst, left_, band, &progress);
    } catch (const std::bad_alloc&) {
        NoMemory();
    }
    window_.InvalidateImageRect(image_->GetFullRect());
}

// --- Mirror -------------------------------------------------------------------

CMirrorOperation::CMirrorOperation(CImageWindowHost& window, CVirtualImage& image)
    : CImageOperation(kOpMirror, window, image) {}

void CMirrorOperation::Do() {
    // The pixels are reversed in place, so nothing may be touched until the rectangle has been
    // saved.
    if (!MakeRectBackup(operated_)) return;
    {
        ImageLock lock(*image_, InfoFor(id_).lockTag);
        Progress progress(id_, operated_.Height());
        VirtualRows rows(*image_);
        mirrorRect(rows, FromImageRect(operated_), &progress);
    }
    InvalidateOperated();
}

// --- Crop ---------------------------------------------------------------------

CropHandle CropHandleAt(Rect sel, Rect image, Rect client, int x, int y) {
    // The order of the corners must match the values of CropHandle, since the index is cast to it
    // below.
    const int cornersX[4] = {sel.left, sel.right, sel.left, sel.right};
    const int cornersY[4] = {sel.top, sel.top, sel.bottom, sel.bottom};
    CropHandle hit = CropHandle::None;
    for (int i = 0; i < 4; ++i) {
        // `right` and `bottom` are exclusive, so the last pixel inside the picture is one less.
        // The inner maximum keeps the limits in order for an empty extent.
        const int cx = std::clamp(cornersX[i], image.left, std::max(image.left, image.right - 1));
        const int cy = std::clamp(cornersY[i], image.top, std::max(image.top, image.bottom - 1));
        Rect h{cx - 3, cy - 3, cx + 3, cy + 3};
        // A handle sticking out of the client area is moved back inside it.
        if (h.right > client.right) h = {client.right - 6, h.top, client.right, h.bottom};
        if (h.bottom > client.bottom) h = {h.left, client.bottom - 6, h.right, client.bottom};
        if (h.left < client.left) h = {client.left, h.top, client.left + 6, h.bottom};
        if (h.top < client.top) h = {h.left, client.top, h.right, client.top + 6};
        if (x >= h.left && x < h.right && y >= h.top && y < h.bottom) hit = static_cast<CropHandle>(i);
    }
    return hit;
}

Rect NudgeSelection(Rect sel, CropNudge nudge, int w, int h) {
    // Each nudge moves one edge outwards by one pixel and stops at the image border; the selection
    // never shrinks here.
    switch (nudge) {
    case CropNudge::TopUp:
        if (sel.top >= 1) --sel.top;
        break;
    case CropNudge::BottomDown:
        if (sel.bottom < h) ++sel.bottom;
        break;
    case CropNudge::LeftLeft:
        if (sel.left >= 1) --sel.left;
        break;
    case CropNudge::RightRight:
        if (sel.right < w) ++sel.right;
        break;
    }
    return sel;
}

Rect SelectionBetween(int fx, int fy, int x, int y, int w, int h) {
    // The point may reach w and h themselves, as the right and bottom edges are exclusive.
    return SelectionRect(fx, fy, std::clamp(x, 0, w), std::clamp(y, 0, h), w, h);
}

CCropOperation::CCropOperation(CImageWindowHost& window, CVirtualImage& image)
    : CImageOperation(kOpCrop, window, image), selection_(FromImageRect(image.GetSelection())) {}

void CCropOperation::StartDrag(CropHandle handle) {
    dragging_ = handle;
    if (handle == CropHandle::None) return;
    // The corner opposite the grabbed one is fixed: dragging the top left one keeps right and
    // bottom. SelectionBetween later works from that fixed point, not from the previous selection.
    const bool right = handle == CropHandle::TopRight || handle == CropHandle::BottomRight;
    const bool bottom = handle == CropHandle::BottomLeft || handle == CropHandle::BottomRight;
    fixedX_ = right ? selection_.left : selection_.right;
    fixedY_ = bottom ? selection_.top : selection_.bottom;
}

void CCropOperation::OnMouseMove(int x, int y) {
    if (dragging_ == CropHandle::None) return;
    const Rect old = selection_;
    selection_ = SelectionBetween(fixedX_, fixedY_, x, y, imageWidth_, imageHeight_);
    // Both rectangles are redrawn, the old one to remove its outline where the selection has moved
    // away.
    window_.InvalidateImageRect(ToImageRect(old));
    window_.InvalidateImageRect(ToImageRect(selection_));
}

void CCropOperation::OnMouseUp(int x, int y) {
    // Takes in the release point first, while the drag is still active. Only then is the selection
    // stored in the image; during the drag it lives in this object alone.
    OnMouseMove(x, y);
    dragging_ = CropHandle::None;
    image_->SetSelection(ToImageRect(selection_));
}

void CCropOperation::Nudge(CropNudge nudge) {
    selection_ = NudgeSelection(selection_, nudge, imageWidth_, imageHeight_);
    image_->SetSelection(ToImageRect(selection_));
    // The new rectangle alone is enough, because a nudge only grows the selection and so covers
    // the old one.
    window_.InvalidateImageRect(ToImageRect(selection_));
}

void CCropOperation::Do() {
    const Rect crop = selection_;
    // Checked before the replacement, so an empty selection leaves the image as it was.
    if (crop.empty()) return;
    if (!MakeReplacement(ToImageRect({0, 0, crop.width(), crop.height()}), imageType_)) return;
    {
        ImageLock lockNew(*image_, InfoFor(id_).lockTag);
        ImageLock lockOld(*backup_, kTagBackup);
        Progress progress(id_, crop.height());
        VirtualRows src(*backup_), dst(*image_);
        copyRect(src, crop, dst, &progress);
    }
    window_.RepaintMain();
}

// --- Resize -------------------------------------------------------------------

CResizeOperation::CResizeOperation(CImageWindowHost& window, CVirtualImage& image, const ResizeBlock& block)
    : CImageOperation(kOpResize, window, image), block_(block) {}

void CResizeOperation::Do() {
    if (!MakeReplacement(ToImageRect({0, 0, block_.width, block_.height}), imageType_)) return;
    try {
        ImageLock lockNew(*image_, InfoFor(id_).lockTag);
        ImageLock lockOld(*backup_, kTagBackup);
        // Resizing and placing both step once for each new row, border rows included, so the new
        // height is the total for either mode.
        Progress progress(id_, block_.height);
        VirtualRows src(*backup_), dst(*image_);
        if (block_.mode == ResizeMode::Resize) {
            const ResizePlan plan = planResize(imageWidth_, imageHeight_, block_.width, block_.height, block_.aspect);
            resizeImage(src, dst, plan, block_.border, &progress);
        } else {
            placeImage(src, dst, block_.mode == ResizeMode::PlaceCentre, block_.border, &progress);
        }
    } catch (const std::bad_alloc&) {
        // No work buffers: the previous image goes back and nothing is
        // offered for undo.
        NoMemory();
        // Leaving the try block has already released both locks. The swap has to come before the
        // reset: until then `backup_` holds the old picture, and resetting it first would lose it.
        SwapImages();
        backup_.reset();
        hasBackup_ = false;
        return;
    }
    window_.RepaintMain();
}

}  // namespace orv::imaging
