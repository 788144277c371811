// The undoable operation framework of the Windows program's image windows.
//
// A command makes an operation object with its window and image and calls
// Do. The operation first makes its backup: a copy of the affected rectangle
// (widened to at least 8 x 8 pixels) or, for operations that change the
// picture's size or type, a new image that replaces the old one, which is
// kept whole. Undo exchanges the current pixels with the backup; the
// exchange is its own inverse, so Redo repeats it. An operation that could
// not keep a backup is never offered for undo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imagemem/image_memory.h"
#include "imagemem/virtual_image.h"
#include "imaging/rows.h"

namespace orv::imaging {

using imagemem::CImageMemory;
using imagemem::CVirtualImage;
using imagemem::ImageRect;

// Operation ids; each is also the string number of its progress text, and
// id + 25 the number of its undo name.
enum OperationId : int {
    kOpInvert = 8,
    kOpText = 9,
    kOpRotateLeft = 10,
    kOpRotateRight = 11,
    kOpFill = 12,
    kOpSharpen = 13,
    kOpTraceEdges = 14,
    kOpCrop = 15,
    kOpMirror = 16,
    kOpLineArt = 17,
    kOpPosterize = 18,
    kOpMono = 19,
    kOpResize = 20,
    kOpContrast = 21,
    kOpSelect = 23,
};
inline constexpr int kUndoNameOffset = 25;

// Alerts the framework shows.
inline constexpr int kAlertNoMemory = 4019;       // "There is not enough memory to perform ..."
inline constexpr int kAlertNoDiskSpace = 4023;    // "This operation cannot continue because ..."
inline constexpr int kAlertNoUndoBackup = 4005;   // "... If you continue the operation cannot be undone."
inline constexpr int kButtonContinue = 1;         // IDOK
inline constexpr int kButtonCancel = 2;           // IDCANCEL

// Progress text, undo name and lock tag of an operation; texts are those of
// the string table.
struct OperationInfo {
    const char* progressText;
    const char* undoName;
    std::uint16_t lockTag;
};
// Null texts for ids without an entry.
OperationInfo InfoFor(int id);

// Image pixels to and from RowImage.
ImageRect ToImageRect(const Rect& r);
Rect FromImageRect(const ImageRect& r);

// What an operation asks of the image document window that shows its image.
class CImageWindowHost {
public:
    virtual ~CImageWindowHost() = default;
    // Shows a numbered alert and returns the pressed button.
    virtual int Alert(int alertId) = 0;
    // Repaints a rectangle given in image pixels.
    virtual void InvalidateImageRect(const ImageRect& rect) = 0;
    // Puts `next` in the window and hands back the image it showed; the
    // window re-lays itself out for the new size.
    virtual std::unique_ptr<CVirtualImage> ExchangeImage(std::unique_ptr<CVirtualImage> next) = 0;
    // Repaints the main window (after crops and conversions to mono).
    virtual void RepaintMain() = 0;
    virtual CImageMemory& Memory() = 0;
    // The warning beep that goes before some alerts.
    virtual void Beep() {}
    // Where backups are made: the Windows directory.
    virtual std::string BackupDirectory();

    // For the mouse tools: conversions between client and image pixels (the
    // window's scale and scroll position), the client area, scrolling toward
    // a point outside it, the focus rectangle (drawn by inversion, so drawing
    // it twice erases it) and the outline of the image's selection.
    virtual Rect ClientToImage(const Rect& r) { return r; }
    virtual Rect ImageToClient(const Rect& r) { return r; }
    virtual Rect ClientArea() { return {0, 0, 32767, 32767}; }
    virtual void ScrollToward(int /*x*/, int /*y*/) {}
    virtual void DrawFocusRect(const Rect& /*client*/) {}
    virtual void DrawSelection() {}
};

// The base of every operation and of the window's mouse tools.
class CImageTask {
public:
    explicit CImageTask(int id) : id_(id) {}
    virtual ~CImageTask() = default;
    CImageTask(const CImageTask&) = delete;
    CImageTask& operator=(const CImageTask&) = delete;

    virtual int GetId() const { return id_; }
    virtual void Do() {}
    // Toggles the undone flag and returns its new value.
    virtual int Undo();
    virtual int Redo() { return Undo(); }
    virtual bool IsUndone() const { return undone_ != 0; }
    virtual void OnMouseDown(int /*x*/, int /*y*/) {}
    virtual void OnMouseMove(int /*x*/, int /*y*/) {}
    virtual void OnMouseUp(int /*x*/, int /*y*/) {}

    // "&Undo " or "Re&do " followed by the undo name, for the Edit menu.
    std::string UndoMenuText() const;

protected:
    int id_;
    int undone_ = 0;
};

class CImageOperation : public CImageTask {
public:
    CImageOperation(int id, CImageWindowHost& window, CVirtualImage& image);
    ~CImageOperation() override;

    int Undo() override;
    // True once a backup exists: the window keeps the operation for undo.
    bool HasBackup() const { return hasBackup_; }

    CVirtualImage& Image() { return *image_; }
    const ImageRect& Operated() const { return operated_; }
    const ImageRect& BackupRect() const { return backupRect_; }
    CVirtualImage* Backup() { return backup_.get(); }

protected:
    // Copies `rect` (widened to at least 8 x 8 pixels and kept inside the
    // image) into a new backup. True to go on.
    bool MakeRectBackup(ImageRect rect);
    // Makes a new empty image of the rectangle's size and `type` the
    // operation's image, keeping the old one as the backup. True to go on.
    bool MakeReplacement(ImageRect rect, int type);
    void InvalidateOperated();
    // The undo exchanges; false when the row buffer could not be had.
    bool SwapWithBackup();
    void SwapImages();

    // Progress and wait cursor for `rows` steps, started with the id's text.
    class Progress final : public RowProgress {
    public:
        Progress(int id, long steps);
        ~Progress() override;
        void step() override;

    private:
        long done_ = 0;
        long steps_;
    };

    // A memory failure in the middle of the work: alert 4019.
    void NoMemory() { window_.Alert(kAlertNoMemory); }
    // Whether a failure to make a rectangle backup ends the operation
    // (alert 4023) rather than offering to go on without undo (alert 4005).
    virtual bool BackupRequired() const;

    CImageWindowHost& window_;
    CVirtualImage* image_;
    std::unique_ptr<CVirtualImage> backup_;  // rectangle backup, or the replaced image
    bool hasBackup_ = false;
    bool replacing_ = false;
    ImageRect backupRect_;
    int imageType_;
    int imageHeight_;
    int imageWidth_;
    ImageRect operated_;
    std::uint32_t leftByteOffset_;
};

// The window's rectangle-selection tool (id 23), in client coordinates.
class CSelectTool final : public CImageTask {
public:
    CSelectTool(CImageWindowHost& window, CVirtualImage& image);
    void OnMouseDown(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    // The rectangle being formed, in image pixels (empty before a move).
    const Rect& Current() const { return image_; }

private:
    CImageWindowHost& window_;
    CVirtualImage& picture_;
    int anchorX_ = 0, anchorY_ = 0;
    Rect focus_;  // the focus rectangle on the screen, in client pixels
    Rect image_;
};

// The normalised rectangle between two image points, widened to at least
// 8 x 8 pixels and shifted back inside the image where that pushed it past
// the right or bottom edge.
Rect SelectionRect(int x0, int y0, int x1, int y1, int imageWidth, int imageHeight);

// RowImage over a locked CVirtualImage.
class VirtualRows final : public RowImage {
public:
    explicit VirtualRows(CVirtualImage& image) : image_(image) {}
    int width() const override { return image_.GetWidth(); }
    int height() const override { return image_.GetHeight(); }
    int type() const override { return image_.GetType(); }
    const uint8_t* readRow(int y) override { return image_.RowForRead(y); }
    uint8_t* writeRow(int y) override { return image_.RowForWrite(y); }

private:
    CVirtualImage& image_;
};

// Lock and Unlock for one scope.
class ImageLock {
public:
    ImageLock(CVirtualImage& image, std::uint16_t tag) : image_(image), tag_(tag) { image_.Lock(tag_); }
    ~ImageLock() { image_.Unlock(tag_); }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

private:
    CVirtualImage& image_;
    std::uint16_t tag_;
};

}  // namespace orv::imaging
