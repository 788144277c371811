/*
 * Saves picture pixels before an operation changes them, exchanges them with the picture on undo
 * and redo, and turns mouse drags into a selection. An operation fixes its target rectangle when
 * it is constructed and must call MakeRectBackup or MakeReplacement before it changes pixels it
 * wants to get back. Those two fill backup_ and set replacing_, which Undo reads to choose between
 * a row-by-row swap and an exchange of whole images with the window. image_ is a borrowed pointer
 * while backup_ owns what it holds, so an exchange of images has to update both.
 */
#include "imaging/operation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/backing_file.h"
#include "win/kernel/kernel.h"

namespace orv::imaging {

using imagemem::MakeTag;

// The lock tag does not identify an operation: both rotations share "RO", and sharpening, edge
// tracing and contrast share "CO". The texts are string literals, so the returned pointers stay
// valid for the life of the program.
OperationInfo InfoFor(int id) {
    switch (id) {
    case kOpInvert: return {"Inverting...", "Invert", MakeTag("IN")};
    case kOpText: return {"Applying Text...", "Text", MakeTag("TE")};
    case kOpRotateLeft: return {"Rotating Left...", "Rotate Left", MakeTag("RO")};
    case kOpRotateRight: return {"Rotating Right...", "Rotate Right", MakeTag("RO")};
    case kOpFill: return {"Filling..", "Fill", MakeTag("FI")};
    case kOpSharpen: return {"Sharpening...", "Sharpen Edges", MakeTag("CO")};
    case kOpTraceEdges: return {"Tracing Edges..", "Trace Edges", MakeTag("CO")};
    case kOpCrop: return {"Cropping...", "Crop", MakeTag("CR")};
    case kOpMirror: return {"Mirroring...", "Mirror", MakeTag("MR")};
    case kOpLineArt: return {"Applying Line Art...", "Line Art", MakeTag("LA")};
    case kOpPosterize: return {"Posterizing...", "Posterize", MakeTag("PO")};
    case kOpMono: return {"Converting To Mono...", "Convert To Mono", MakeTag("MO")};
    case kOpResize: return {"Resizing...", "Resize", MakeTag("RS")};
    case kOpContrast: return {"Contrasting...", "Contrast", MakeTag("CO")};
    default: return {nullptr, nullptr, 0};
    }
}

// ImageRect holds 16-bit coordinates, so the caller must pass values within -32768 to 32767; the
// casts would change anything larger without notice.
ImageRect ToImageRect(const Rect& r) {
    return {static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top), static_cast<std::int16_t>(r.right),
            static_cast<std::int16_t>(r.bottom)};
}

Rect FromImageRect(const ImageRect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::string CImageWindowHost::BackupDirectory() { return win::WindowsDirectory().string(); }

// --- CImageTask ---------------------------------------------------------------

int CImageTask::Undo() {
    // The logical not keeps the flag at exactly 0 or 1, which callers see as the return value.
    undone_ = !undone_;
    return undone_;
}

std::string CImageTask::UndoMenuText() const {
    // The null check matters for ids without an entry, such as kOpSelect, because appending a null
    // char pointer to a std::string is undefined. Those ids give the bare "&Undo " or "Re&do ".
    const char* name = InfoFor(GetId()).undoName;
    return std::string(IsUndone() ? "Re&do " : "&Undo ") + (name ? name : "");
}

// --- CImageOperation ----------------------------------------------------------

namespace {

// SwapWithBackup holds both images locked at once, each under its own tag.
constexpr std::uint16_t kTagBackup = MakeTag("UN");
constexpr std::uint16_t kTagSwap = MakeTag("S2");

// A failed Create or Open counts as a memory failure when the global heap
// cannot even hold the image's row flags; otherwise it is the disk's.
bool OutOfMemoryFor(int height) { return win::GetFreeSpace(0) < static_cast<win::DWORD>(height) + 1024; }

}  // namespace

CImageOperation::CImageOperation(int id, CImageWindowHost& window, CVirtualImage& image)
    : CImageTask(id), window_(window), image_(&image), imageType_(image.GetType()),
      imageHeight_(image.GetHeight()), imageWidth_(image.GetWidth()) {
    // An empty selection means the whole picture. The selection is read here and not again by this
    // class, so it has to be set before the operation is constructed.
    operated_ = image.GetSelection();
    if (operated_.IsEmpty()) operated_ = image.GetFullRect();
    // Distance in bytes from the start of a row to the first operated pixel: with left = 5 and 4
    // bytes per pixel it is 20.
    leftByteOffset_ = static_cast<std::uint32_t>(operated_.left) * bytesPerPixel(imageType_);
}

CImageOperation::~CImageOperation() {
    // The image destructor removes a registered backup from the pool's list
    // and deletes its backing file.
    backup_.reset();
}

// For these ids a failed disk backup ends the operation with kAlertNoDiskSpace; for other ids the
// user may choose to go on without undo.
bool CImageOperation::BackupRequired() const {
    return id_ == kOpSharpen || id_ == kOpTraceEdges || id_ == kOpLineArt || id_ == kOpPosterize ||
           id_ == kOpContrast;
}

bool CImageOperation::MakeRectBackup(ImageRect rect) {
    // At least 8 x 8, moved back inside the image where widening pushed it out.
    if (rect.right - rect.left < 8) rect.right = static_cast<std::int16_t>(rect.left + 8);
    if (rect.bottom - rect.top < 8) rect.bottom = static_cast<std::int16_t>(rect.top + 8);
    // Shifting keeps the 8-pixel size where the image has room. In an image 5 pixels wide, 0..5
    // widens to 0..8, the shift stops at 0 and the right edge is cut back to 5, so the backup can
    // still be narrower than 8.
    if (rect.right > imageWidth_) {
        rect.left = static_cast<std::int16_t>(std::max(0, rect.left - (rect.right - imageWidth_)));
        rect.right = static_cast<std::int16_t>(imageWidth_);
    }
    if (rect.bottom > imageHeight_) {
        rect.top = static_cast<std::int16_t>(std::max(0, rect.top - (rect.bottom - imageHeight_)));
        rect.bottom = static_cast<std::int16_t>(imageHeight_);
    }
    // Undo relies on this rectangle to find the pixels again: row i of the backup belongs to image
    // row backupRect_.top + i.
    backupRect_ = rect;

    // Gives MakeRectBackup its result on failure. An earlier backup is dropped too, so hasBackup_
    // cannot stay true for an operation that goes on without one. Memory is tested first, so a
    // memory shortage ends even those operations that could do without a backup.
    auto fail = [&](bool memory) {
        backup_.reset();
        hasBackup_ = false;
        if (memory) {
            window_.Alert(kAlertNoMemory);
            return false;
        }
        if (BackupRequired()) {
            window_.Alert(kAlertNoDiskSpace);
            return false;
        }
        return window_.Alert(kAlertNoUndoBackup) == kButtonContinue;
    };

    try {
        // The copy stays in a local until it is complete; an early return destroys the partial
        // image and never puts it in backup_.
        auto backup = std::make_unique<CVirtualImage>(window_.Memory());
        int code = backup->Create(window_.BackupDirectory(), rect.Width(), rect.Height(), imageType_);
        if (code == 0) code = backup->Open(2);
        if (code != 0) return fail(OutOfMemoryFor(rect.Height()));
        // The rectangle moves file to file; only changed rows of the image
        // pass through memory on the way.
        if (CopyRectByFile(*image_, rect, *backup) != 0) return fail(OutOfMemoryFor(rect.Height()));
        // Paging can fail without the copy returning an error, so the recorded error is checked
        // before the backup is trusted to Undo.
        if (backup->PagingError() != 0) return fail(false);
        backup_ = std::move(backup);
        hasBackup_ = true;
        replacing_ = false;
        return true;
    } catch (const std::bad_alloc&) {
        return fail(true);
    }
}

bool CImageOperation::MakeReplacement(ImageRect rect, int type) {
    try {
        int code = 0;
        auto next = CVirtualImage::NewImage(window_.Memory(), rect.Width(), rect.Height(), type, code);
        if (code != 0) {
            // Measured before next is released, since freeing it could raise the free space and
            // make a memory failure look like a disk failure.
            const bool memory = OutOfMemoryFor(rect.Height());
            next.reset();
            window_.Alert(memory ? kAlertNoMemory : kAlertNoDiskSpace);
            return false;
        }
        CVirtualImage* shown = next.get();
        // The window becomes owner of the new image and hands back the old one, which is kept
        // whole as the backup. The raw pointer had to be taken first, because the move leaves next
        // empty.
        backup_ = window_.ExchangeImage(std::move(next));
        image_ = shown;
        hasBackup_ = true;
        replacing_ = true;
        return true;
    } catch (const std::bad_alloc&) {
        window_.Alert(kAlertNoMemory);
        return false;
    }
}

void CImageOperation::InvalidateOperated() { window_.InvalidateImageRect(operated_); }

bool CImageOperation::SwapWithBackup() {
    win::StepWaitCursor();
    std::vector<std::uint8_t> buffer;
    const size_t bytes = static_cast<size_t>(backupRect_.Width()) * bytesPerPixel(imageType_);
    try {
        // The row buffer is obtained before any pixel is touched, so a failure here leaves picture
        // and backup as they were.
        buffer.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        ImageLock lockImage(*image_, kTagSwap);
        ImageLock lockBackup(*backup_, kTagBackup);
        // The offset applies to the picture alone, because the backup's rows begin at the
        // rectangle's left edge.
        const size_t offset = static_cast<size_t>(backupRect_.left) * bytesPerPixel(imageType_);
        for (int i = 0; i < backupRect_.Height(); ++i) {
            // Three copies exchange one row: picture to buffer, backup to picture, buffer to
            // backup. After the loop the backup holds what the picture showed, which is what makes
            // the next call a redo.
            std::uint8_t* row = image_->RowForWrite(backupRect_.top + i) + offset;
            std::memcpy(buffer.data(), row, bytes);
            std::memcpy(row, backup_->RowForRead(i), bytes);
            // The image row address stays valid: the last request was on the backup.
            std::memcpy(backup_->RowForWrite(i), buffer.data(), bytes);
        }
    }
    // Repainting waits until the scope above has released both locks.
    window_.InvalidateImageRect(backupRect_);
    return true;
}

void CImageOperation::SwapImages() {
    CImageMemory& memory = window_.Memory();
    // TakeResident gets the outgoing image and GiveResident the incoming one, so image_ has to be
    // switched between the two calls.
    memory.TakeResident(*image_);
    CVirtualImage* shown = backup_.get();
    backup_ = window_.ExchangeImage(std::move(backup_));
    image_ = shown;
    memory.ReleaseAnyOwner();
    memory.GiveResident(*image_);
}

int CImageOperation::Undo() {
    // Without a backup the flag stays as it is, and a failed row swap below leaves it alone too.
    // The flag therefore changes only when the pixels did, and the menu text stays in step with
    // the picture.
    if (!hasBackup_) return undone_;
    if (replacing_) {
        SwapImages();
    } else if (!SwapWithBackup()) {
        return undone_;
    }
    return CImageTask::Undo();
}

// --- Rectangle selection ------------------------------------------------------

Rect SelectionRect(int x0, int y0, int x1, int y1, int w, int h) {
    // The points may come in any order. (12, 9) and (10, 3) give {10, 3, 12, 9}, which is 2 by 6
    // and so grows to {10, 3, 18, 11}; identical points give an 8 x 8 square.
    Rect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (r.width() < 8) r.right = r.left + 8;
    if (r.height() < 8) r.bottom = r.top + 8;
    if (r.right > w) {
        r.left = std::max(0, r.left - (r.right - w));
        r.right = w;
    }
    if (r.bottom > h) {
        r.top = std::max(0, r.top - (r.bottom - h));
        r.bottom = h;
    }
    return r;
}

CSelectTool::CSelectTool(CImageWindowHost& window, CVirtualImage& image)
    : CImageTask(kOpSelect), window_(window), picture_(image) {}

void CSelectTool::OnMouseDown(int x, int y) {
    // Dropping the selection before the redraw takes the old outline off the screen. image_ is
    // emptied as well, so a click without a move ends in an empty selection, which operations take
    // as the whole picture.
    picture_.SetSelection({});
    window_.DrawSelection();
    anchorX_ = x;
    anchorY_ = y;
    focus_ = {};
    image_ = {};
}

void CSelectTool::OnMouseMove(int x, int y) {
    // The old frame is erased before scrolling, while the pixels it was inverted on are still in
    // the same place.
    if (!focus_.empty()) window_.DrawFocusRect(focus_);
    // Scrolling needs the raw point, because its distance outside the client area is lost once it
    // is clamped below.
    window_.ScrollToward(x, y);
    const Rect client = window_.ClientArea();
    x = std::clamp(x, client.left, client.right);
    y = std::clamp(y, client.top, client.bottom);
    const Rect between{std::min(anchorX_, x), std::min(anchorY_, y), std::max(anchorX_, x), std::max(anchorY_, y)};
    const Rect in = window_.ClientToImage(between);
    image_ = SelectionRect(in.left, in.top, in.right, in.bottom, picture_.GetWidth(), picture_.GetHeight());
    // The frame is computed back from the widened image rectangle, so the user sees what will be
    // selected and not the bare drag.
    focus_ = window_.ImageToClient(image_);
    window_.DrawFocusRect(focus_);
}

void CSelectTool::OnMouseUp(int, int) {
    // The mouse-up position is ignored: the rectangle of the last move becomes the selection,
    // after its frame has been erased.
    if (!focus_.empty()) window_.DrawFocusRect(focus_);
    focus_ = {};
    picture_.SetSelection(ToImageRect(image_));
    window_.DrawSelection();
}

// --- Progress -----------------------------------------------------------------

CImageOperation::Progress::Progress(int id, long steps) : steps_(std::max(1L, steps)) {
    win::ShowProgress(id, 0, 1);
}

// Being in the destructor, this call is also reached when the work returns early or throws.
CImageOperation::Progress::~Progress() { win::ShowProgress(0, 1, 0); }

void CImageOperation::Progress::step() {
    win::StepWaitCursor();
    // The count is capped at the total, which is at least 1. With a total of 2, three calls report
    // 1, 2 and 2 of 2.
    win::ShowProgress(0, static_cast<std::int32_t>(std::min(++done_, steps_)), static_cast<std::int32_t>(steps_));
}

}  // namespace orv::imaging
