/*
 * Each operation here saves pixels before it changes any, so that Undo has something to go back
 * to. A Do first makes its backup and gives up if that fails, then locks the picture, runs a row
 * algorithm over it through VirtualRows, and finally asks for a repaint. Invert and the filters
 * work in place. Mono and the table-driven tones read from the backup and write to the image.
 */
#include "imaging/tone_ops.h"

#include <new>

namespace orv::imaging {

namespace {
constexpr std::uint16_t kTagBackup = imagemem::MakeTag("UN");
}

CInvertOperation::CInvertOperation(CImageWindowHost& window, CVirtualImage& image)
    : CImageOperation(kOpInvert, window, image) {}

void CInvertOperation::Do() {
    if (!MakeRectBackup(operated_)) return;
    {
        // The inner block ends the lock and the progress display before the repaint is requested.
        ImageLock lock(*image_, InfoFor(id_).lockTag);
        Progress progress(id_, operated_.Height());
        VirtualRows rows(*image_);
        invertRect(rows, FromImageRect(operated_), &progress);
    }
    InvalidateOperated();
}

CMonoOperation::CMonoOperation(CImageWindowHost& window, CVirtualImage& image)
    : CImageOperation(kOpMono, window, image), tables_(makeMonoTables()) {
    // The grey conversion covers the full picture, so the operated rectangle is set to match,
    // whatever the selection was.
    operated_ = image.GetFullRect();
    leftByteOffset_ = 0;
}

void CMonoOperation::Do() {
    // From here on image_ is the new grey picture and backup_ holds the old pixels, hence the
    // direction of the conversion below.
    if (!MakeReplacement(image_->GetFullRect(), imagemem::IMAGE_GREY8)) return;
    {
        ImageLock lockNew(*image_, InfoFor(id_).lockTag);
        ImageLock lockOld(*backup_, kTagBackup);
        Progress progress(id_, imageHeight_);
        VirtualRows src(*backup_), dst(*image_);
        convertToMono(src, dst, tables_, &progress);
    }
    window_.RepaintMain();
}

int CMonoOperation::Undo() {
    const int undone = CImageOperation::Undo();
    window_.RepaintMain();
    return undone;
}

void CToneOperation::Do() {
    if (!hasBackup_ && !MakeRectBackup(operated_)) return;
    if (!hasBackup_) return;
    const Rect rect = FromImageRect(operated_);
    {
        ImageLock lockImage(*image_, InfoFor(id_).lockTag);
        ImageLock lockBackup(*backup_, kTagBackup);
        Progress progress(id_, rect.height());
        VirtualRows src(*backup_), dst(*image_);
        // The differences turn image coordinates into backup coordinates: a backup starting at
        // column 96 and a rectangle starting at 100 give source column 4.
        applyTone(src, rect.left - backupRect_.left, rect.top - backupRect_.top, dst, rect, Kind(), Table(),
                  &progress);
    }
    changed_ = false;
    InvalidateOperated();
}

CLineArtOperation::CLineArtOperation(CImageWindowHost& window, CVirtualImage& image, int threshold)
    : CToneOperation(kOpLineArt, window, image), threshold_(threshold) {}

CPosterizeOperation::CPosterizeOperation(CImageWindowHost& window, CVirtualImage& image, int levels)
    : CToneOperation(kOpPosterize, window, image), levels_(levels) {}

CContrastOperation::CContrastOperation(CImageWindowHost& window, CVirtualImage& image, int level, int adjustment)
    : CToneOperation(kOpContrast, window, image), level_(level), adjustment_(adjustment) {}

CFilterOperation::CFilterOperation(CImageWindowHost& window, CVirtualImage& image, FilterKind kind)
    : CImageOperation(static_cast<int>(kind), window, image), kind_(kind) {}

void CFilterOperation::Do() {
    if (!MakeRectBackup(operated_)) return;
    // The lock and the rows live inside the try, so they are gone before NoMemory runs.
    try {
        ImageLock lock(*image_, InfoFor(id_).lockTag);
        Progress progress(id_, operated_.Height());
        VirtualRows rows(*image_);
        filterRect(rows, FromImageRect(operated_), kind_, &progress);
    } catch (const std::bad_alloc&) {
        // Rows filtered so far stay changed; Undo restores them.
        NoMemory();
    }
    InvalidateOperated();
}

}  // namespace orv::imaging
