/*
 * Paints a two-colour fill or a piece of text into the image, saving the affected rectangle first
 * where undo is wanted. The text operation has two phases: while the text is being placed,
 * rendering produces a mask and placing turns it into a rectangle shown as the image's selection,
 * which dragging and size changes update. Do then paints the mask at that rectangle. An empty
 * rectangle means there is nothing to place, hit or paint.
 */
#include "imaging/paint_ops.h"

#include <new>

namespace orv::imaging {

CFillOperation::CFillOperation(CImageWindowHost& window, CVirtualImage& image, bool undoable, Rgb top, Rgb bottom)
    : CImageOperation(kOpFill, window, image), undoable_(undoable), top_(top), bottom_(bottom) {}

void CFillOperation::Do() {
    // When the backup fails nothing is painted, so the image never changes without the undo data
    // that was asked for.
    if (undoable_ && !MakeRectBackup(operated_)) return;
    {
        ImageLock lock(*image_, InfoFor(id_).lockTag);
        Progress progress(id_, operated_.Height());
        VirtualRows rows(*image_);
        fillRect(rows, FromImageRect(operated_), top_, bottom_, &progress);
    }
    InvalidateOperated();
}

CTextOperation::CTextOperation(CImageWindowHost& window, CVirtualImage& image, int anchorX, int anchorY,
                               TextSettings& settings, FontServices& fonts)
    : CImageOperation(kOpText, window, image), settings_(settings), fonts_(fonts), anchorX_(anchorX),
      anchorY_(anchorY) {
    Render();
}

void CTextOperation::Render() {
    try {
        mask_ = renderText(fonts_, settings_.font, settings_.size, settings_.align, settings_.text);
    } catch (const std::bad_alloc&) {
        // When renderText throws, the assignment never happens and the old mask would remain; the
        // reset makes both kinds of failure look alike below.
        mask_.reset();
    }
    if (!mask_) {
        window_.Alert(kAlertNoMemoryText);
        rect_ = {};
        return;
    }
    Place();
}

void CTextOperation::Place() {
    ink_ = inkBox(*mask_);
    const TextPlacement p = placeText(ink_, anchorX_, anchorY_, imageWidth_, imageHeight_);
    if (p.clipped) {
        window_.Beep();
        window_.Alert(kAlertTextClipped);
    }
    const Rect old = rect_;
    rect_ = p.rect;
    // The anchor follows the corrected position, so a later size change starts from where the text
    // really stands.
    anchorX_ = rect_.left;
    anchorY_ = rect_.top;
    image_->SetSelection(ToImageRect(rect_));
    if (!old.empty()) window_.InvalidateImageRect(ToImageRect(old));
    window_.InvalidateImageRect(ToImageRect(rect_));
}

void CTextOperation::Larger() {
    // The limit is tested here because SetSize stores the value as it comes.
    if (settings_.size < kTextSizeMax) SetSize(settings_.size + 1);
}

void CTextOperation::Smaller() {
    if (settings_.size > kTextSizeMin) SetSize(settings_.size - 1);
}

void CTextOperation::SetSize(int points) {
    if (points == settings_.size) return;
    // Written through the reference, so the new size stays in the caller's settings after this
    // operation ends.
    settings_.size = points;
    Render();
}

CTextOperation::Spot CTextOperation::SpotAt(int x, int y, int box) const {
    if (rect_.empty()) return Spot::Elsewhere;
    // The size box sits 1 pixel in from the bottom-right corner.
    const int r = rect_.right - 1, b = rect_.bottom - 1;
    // Tested before the text because the box lies over it. For a rectangle from (10, 10) to (60,
    // 40) and box 6, it covers x 53 to 58 and y 33 to 38.
    if (x >= r - box && x < r && y >= b - box && y < b) return Spot::SizeBox;
    if (x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom) return Spot::Text;
    return Spot::Elsewhere;
}

void CTextOperation::OnMouseDown(int x, int y) {
    dragging_ = SpotAt(x, y) == Spot::Text;
    dragX_ = x;
    dragY_ = y;
}

void CTextOperation::OnMouseMove(int x, int y) {
    if (!dragging_) return;
    const Rect old = rect_;
    rect_ = moveText(rect_, x - dragX_, y - dragY_, imageWidth_, imageHeight_);
    // Steps are measured from the last pointer position, even when the image edge held the text
    // back, so the text moves again as soon as the pointer turns round.
    dragX_ = x;
    dragY_ = y;
    anchorX_ = rect_.left;
    anchorY_ = rect_.top;
    image_->SetSelection(ToImageRect(rect_));
    window_.InvalidateImageRect(ToImageRect(old));
    window_.InvalidateImageRect(ToImageRect(rect_));
}

void CTextOperation::OnMouseUp(int x, int y) {
    // The last step must come before dragging_ is cleared, as OnMouseMove ignores calls without a
    // drag.
    OnMouseMove(x, y);
    dragging_ = false;
}

void CTextOperation::Do() {
    if (!mask_ || rect_.empty()) return;
    // Anti-aliasing also changes the ring of pixels around the text, so backup and repaint include
    // it. The one-pixel margin kept by placement holds this ring inside the image.
    const Rect around{rect_.left - 1, rect_.top - 1, rect_.right + 1, rect_.bottom + 1};
    operated_ = ToImageRect(around);
    if (!MakeRectBackup(operated_)) return;
    const PlacedText placed{&*mask_, ink_, rect_};
    const std::uint16_t tag = InfoFor(id_).lockTag;
    {
        ImageLock lock(*image_, tag);
        Progress progress(id_, rect_.height());
        VirtualRows rows(*image_);
        paintText(rows, placed, settings_.colour, &progress);
    }
    if (settings_.antiAlias) {
        // Running out of memory in this pass costs just the smoothing: the ink is already painted,
        // and the operation still finishes normally.
        try {
            ImageLock lock(*image_, tag);
            VirtualRows rows(*image_);
            antiAliasText(rows, placed, settings_.colour);
        } catch (const std::bad_alloc&) {
            window_.Alert(kAlertNoMemoryAntiAlias);
        }
    }
    image_->SetSelection({});
    InvalidateOperated();
}

}  // namespace orv::imaging
