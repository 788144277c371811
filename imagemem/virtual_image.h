// The image object of the Windows program: a grey or colour raster whose
// pixels live in a backing file in the Windows directory, with rows paged
// into memory on demand under the one memory budget of CImageMemory.
//
// Backing file (little-endian): width i16, height i16, type i16, memory row
// bytes u32, 0 u32, 4 undefined bytes, then height rows of file row bytes
// (grey: 1 byte per pixel; colour: R,G,B). In memory a colour pixel is
// 0,R,G,B.
//
// Rows are reached only between Lock and Unlock. An image that owns no
// resident block ("NO") borrows the shared block of CBlockPool for the
// duration of a lock; the image of the active window owns one ("PE"). The
// resident block holds a window of consecutive rows laid out in 64 KB
// segments so that no row crosses a segment boundary. Misuse of the row
// protocol is reported as internal error "VIMF" and answered with a private
// scratch row, never with memory outside the image's rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagemem/named_file.h"
#include "win/kernel/global_memory.h"

namespace orv::imagemem {

inline constexpr int IMAGE_GREY8 = 8;
inline constexpr int IMAGE_RGB32 = 32;

// Two-character tags stored high byte first: "LO" is 0x4C4F.
constexpr std::uint16_t MakeTag(const char (&s)[3])
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(s[0]) << 8) | static_cast<std::uint8_t>(s[1]));
}
inline constexpr std::uint16_t kTagOwns = MakeTag("PE");
inline constexpr std::uint16_t kTagNone = MakeTag("NO");

// Right and bottom exclusive; empty means "no selection".
struct ImageRect {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ImageRect&) const = default;
};

// Row flag bits.
inline constexpr std::uint8_t kRowNotResident = 1;
inline constexpr std::uint8_t kRowChanged = 2;
inline constexpr std::uint8_t kRowNeverWritten = 4;

class CImageMemory;

class CVirtualImage : public CNamedFile {
public:
    static constexpr std::uint32_t kHeaderBytes = 18;
    static constexpr std::uint32_t kSegmentBytes = 65536;
    static constexpr int kRunRows = 50;        // most rows loaded at once
    static constexpr int kBackStepRows = 10;   // rows loaded when moving backwards
    static constexpr int kMinimumRows = 8;
    static constexpr int kMaxCapacity = 32767;
    // Create's answer for dimensions the image cannot have (below 8 × 8, or a
    // colour row longer than one 64 KB segment).
    static constexpr int kBadSize = 99;

    // The memory manager must outlive the image.
    explicit CVirtualImage(CImageMemory& memory);
    ~CVirtualImage() override;

    // Makes the backing file in `directory` (left closed); a file error
    // code, or kBadSize.
    int Create(const std::string& directory, int width, int height, int type);
    // Opens the backing file (mode 2), reads and checks its header and sets up
    // the paging state. A file error code; a header that does not describe a
    // valid image gives 1, a file shorter than its rows 14.
    int Open(std::uint8_t mode);
    // Writes the header and every changed row back, gives back memory and
    // closes the file.
    void Close() override;

    // NewImage: an image in the Windows directory, created, opened,
    // registered and given the resident memory. The object comes back even on
    // failure; `error` says whether it is usable.
    static std::unique_ptr<CVirtualImage> NewImage(CImageMemory& memory, int width, int height, int type,
                                                   int& error);

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetType() const { return type_; }
    ImageRect GetFullRect() const { return {0, 0, static_cast<std::int16_t>(width_), static_cast<std::int16_t>(height_)}; }
    void SetSelection(const ImageRect& rect) { selection_ = rect; }
    ImageRect GetSelection() const { return selection_; }
    std::uint32_t MemoryRowBytes() const { return memoryRowBytes_; }
    std::uint32_t FileRowBytes() const { return fileRowBytes_; }

    // Locks nest; only the outermost pair borrows and returns.
    void Lock(std::uint16_t tag);
    void Unlock(std::uint16_t tag);
    std::uint8_t* RowForRead(int row);
    std::uint8_t* RowForWrite(int row);
    // Writes back at most n changed rows of one run; they stay in memory.
    void WriteBackRows(int n);

    // Paging, driven by CImageMemory.
    void AttachResident();
    void ReleaseResident();
    void BorrowShared(std::uint16_t tag);
    void ReturnShared();
    std::uint32_t BytesForRows(std::uint32_t n) const;

    // State for the manager and for diagnostics.
    std::uint16_t OwnerTag() const { return ownerTag_; }
    bool HasResident() const { return block_ != 0; }
    bool IsLocked() const { return lockDepth_ > 0; }
    int Capacity() const { return capacity_; }
    int WindowStart() const { return windowStart_; }
    int WindowEnd() const { return windowEnd_; }
    std::uint8_t RowFlags(int row) const;
    int RowsPerSegment() const { return rowsPerSegment_; }
    // The first file error met while paging or closing since Open (0: none).
    // Paging failures are also reported as "VIMF" 40 (read) and 41 (write).
    int PagingError() const { return pagingError_; }

private:
    void ComputeWindow();
    void PageIn(int row);
    void WriteBackAll();
    bool LoadRows(int first, int n, int slot);
    // The pieces of file bytes for up to n rows from window slot `slot`, up
    // to one batch of whole segments. Returns the rows it covers.
    int CollectBatch(std::uint8_t* base, int slot, int n, FilePiece* pieces, int& count) const;
    void WidenPieces(const FilePiece* pieces, int count) const;
    void MarkTouchedRowsNotResident();
    int WriteRows(std::uint8_t* base, int first, int n, bool widenBack);
    std::uint8_t* RowAddress(std::uint8_t* base, int slot) const;
    std::uint8_t* Scratch();
    std::uint8_t* ResidentRow(int row);
    void SetBlock(win::HGLOBAL block);
    void DropBlock();
    void NotePagingError(int code, int number);
    void FreeFlags();

    CImageMemory& memory_;
    int width_ = 0;
    int height_ = 0;
    int type_ = 0;
    std::uint32_t memoryRowBytes_ = 0;
    std::uint32_t fileRowBytes_ = 0;
    std::uint8_t headerTail_[8] = {};
    ImageRect selection_;
    bool fresh_ = false;  // created and not yet closed: no row was ever written

    win::HGLOBAL block_ = 0;
    std::uint8_t* base_ = nullptr;  // the block's address while locked
    win::HGLOBAL flagsBlock_ = 0;
    std::uint8_t* flags_ = nullptr;
    int windowStart_ = 0;
    int windowEnd_ = -1;
    int capacity_ = 0;
    int backStep_ = 0;
    // Every row outside [touchedFirst_, touchedEnd_) is flagged not in
    // memory and unchanged, so the flag scans skip it.
    int touchedFirst_ = 0;
    int touchedEnd_ = 0;
    int lockDepth_ = 0;
    bool borrowed_ = false;
    std::uint16_t ownerTag_ = kTagNone;
    int rowsPerSegment_ = 0;
    int pagingError_ = 0;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace orv::imagemem
